/*
 * Runs loadStatuses and loadDownloads against scripted or demo answers, then checks the state, the
 * generation counter and the requests sent. Both loads end with success even when they fail, so
 * results are read from the model, not from the callback. Tests of stale results hold the first
 * request at a gate, change what the load depends on, open the gate and wait for the load's end
 * before checking that nothing was written. Answers, accounts and the vendor number are set up on
 * the fixture before the load that uses them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app/model/app_model.h"
#include "app/testing/routed_demo_model.h"
#include "app/testing/qt_printers.h"
#include "core/api/json_value.h"
#include "core/reports/error_reporter.h"
#include "core/reports/testing/report_sink.h"

namespace cvn::app {
namespace {

using cvn::testing::ScriptedAnswer;
using testing::await;
using StatusState = Loadable<AppModel::Statuses>::State;
using DownloadState = Loadable<AppModel::Downloads>::State;

// Nothing was filed once the reports under way are sent.
void expectNoReport(const reports::testing::ReportSink& sink) {
  // Waits first, because a report still being sent would be missed and the check would pass too
  // early.
  ASSERT_TRUE(reports::ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_TRUE(sink.lines().empty());
}

// A fatal assertion in these helpers leaves only the helper: after a timeout the test body goes
// on, so later failures may just follow from the first.
class AppModelStatusesTest : public ::testing::Test {
 protected:
  // The first request of `path` waits at the gate and then gets `first`; later ones reach the demo.
  void holdFirst(const std::string& path, ScriptedAnswer first) {
    // The counter sits behind a shared_ptr so that copies of the answer count together, and is
    // atomic because requests may come from background threads.
    fixture.onPath(path, ScriptedAnswer([held = gate.hold(std::move(first)), server = fixture.server,
                                         calls = std::make_shared<std::atomic<int>>(0)](
                                            const client::HTTPRequest& request, std::stop_token stop) {
      // fetch_add returns the old value: the first request sees 0 and is held, the second sees 1
      // and goes straight to the server.
      if (calls->fetch_add(1) == 0) return held(request, stop);
      return server->send(request, stop);
    }));
  }

  // Starts `start` and returns a flag that turns true when it reports its end.
  std::shared_ptr<bool> begin(const std::function<void(Done<>)>& start) {
    // The flag is shared with the callback, so it stays valid even if the load ends after the test
    // has stopped looking at it.
    auto ended = std::make_shared<bool>(false);
    start(Done<>([ended](const Outcome<void>&) { *ended = true; }));
    return ended;
  }
  void waitFor(const std::shared_ptr<bool>& ended) { ASSERT_TRUE(QTest::qWaitFor([&] { return *ended; }, 10'000)); }
  void waitForGate() { ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000)); }

  testing::DemoModelFixture fixture;
  testing::Gate gate;
};

TEST_F(AppModelStatusesTest, LoadsEveryRowOnceAndTheFirstRowOfAnIDWins) {
  const std::string id = demo::testing::kQuillnote;
  // One ID under two names, Bravo sent first. Sorted by name, Alpha comes first and emplace keeps
  // it; taking the answer's order, or letting later rows overwrite, would give Bravo.
  fixture.onPath("/v1/apps", ScriptedAnswer::status(200, api::JSONValue::object({{"data", api::JSONValue::array({
      api::JSONValue::object({{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", "Bravo"}})}}),
      api::JSONValue::object({{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", "Alpha"}})}}),
  })}}).serialized()));
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->loadStatuses(done); });
  ASSERT_EQ(model->statuses().state(), StatusState::loaded);
  ASSERT_EQ(model->statuses().value()->size(), 1u);
  EXPECT_EQ(model->statuses().value()->at(id).name, "Alpha");  // rows come in name order
  EXPECT_EQ(model->statusesGeneration(), 1);

  const std::size_t sent = fixture.transport->requests().size();
  // A loaded state returns before the generation is raised, so it stays 1 and no request goes out.
  await<void>([&](Done<> done) { model->loadStatuses(done); });
  EXPECT_EQ(model->statusesGeneration(), 1);
  EXPECT_EQ(fixture.transport->requests().size(), sent);
}

TEST_F(AppModelStatusesTest, OfOverlappingLoadsOnlyTheNewestWrites) {
  reports::testing::ReportSink sink;
  holdFirst("/v1/apps", ScriptedAnswer::apiError(409, "CONFLICT", "late failure of the first load"));
  auto model = fixture.makeModel();
  const auto first = begin([&](Done<> done) { model->loadStatuses(done); });
  waitForGate();
  await<void>([&](Done<> done) { model->loadStatuses(done); });  // still loading: starts anew
  ASSERT_EQ(model->statuses().state(), StatusState::loaded);
  EXPECT_EQ(model->statuses().value()->size(), 8u);

  // Opened only after the second load has finished, so the 409 arrives for generation 1 while the
  // model is at 2. The callback still runs, which is what ends the wait.
  gate.open();
  waitFor(first);
  EXPECT_EQ(model->statuses().state(), StatusState::loaded);
  EXPECT_EQ(model->statusesGeneration(), 2);
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, ThePlatformSwitchedOrTheTaskCancelledMidLoadWritesNothing) {
  reports::testing::ReportSink sink;
  // The held answer is a good one here, so this covers the check before writing rows; the 409 in
  // the overlap test covers the one before writing an error.
  holdFirst("/v1/apps", ScriptedAnswer([server = fixture.server](const client::HTTPRequest& r, std::stop_token s) {
    return server->send(r, s);
  }));
  auto model = fixture.makeModel();
  const auto first = begin([&](Done<> done) { model->loadStatuses(done); });
  waitForGate();
  const int resets = model->statusesResets();
  model->setPlatform(api::Platform::macOS);
  EXPECT_EQ(model->statuses().state(), StatusState::idle);
  EXPECT_EQ(model->statusesResets(), resets + 1);
  gate.open();
  waitFor(first);
  EXPECT_EQ(model->statuses().state(), StatusState::idle) << "iOS rows must not be shown for macOS";
  await<void>([&](Done<> done) { model->loadStatuses(done); });
  EXPECT_EQ(model->statuses().state(), StatusState::loaded);
  // The loaded state alone would not show which platform was asked for; the filter in the query
  // does.
  EXPECT_GT(fixture.transport->count("GET /v1/apps/" + std::string(demo::testing::kQuillnote) +
                                     "/appStoreVersions?filter%5Bplatform%5D=MAC_OS&limit=10&fields%5BappStoreVersions%"
                                     "5D=versionString%2CappStoreState%2CappVersionState%2CcreatedDate"),
            0u);

  // A cancelled task: its request ends in a cancellation that is neither written nor reported.
  testing::Gate second;
  fixture.onPath("/v1/apps", second.hold(ScriptedAnswer::status(200, R"({"data":[]})")));
  // Switching back also returns statuses to idle. Without it the macOS rows would still count as
  // loaded and the next load would send no request.
  model->setPlatform(api::Platform::iOS);
  std::stop_source task;
  const auto cancelled = begin([&](Done<> done) { model->loadStatuses(done, task.get_token()); });
  // Cancelling only once the request has arrived makes sure it is interrupted in flight, not
  // before it starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.arrived() == 1; }, 10'000));
  task.request_stop();
  waitFor(cancelled);
  // Loading was set before the request, and a cancelled load is no longer current, so nothing
  // replaces it.
  EXPECT_EQ(model->statuses().state(), StatusState::loading);
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, WithoutAnAccountStatusesAndDownloadsFail) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->loadStatuses(done); });
  ASSERT_EQ(model->statuses().state(), StatusState::failed);
  EXPECT_EQ(*model->statuses().failure(), "No App Store Connect account; add one in Settings");
  // Without an account there is no vendor number either.
  await<void>([&](Done<> done) { model->loadDownloads(done); });
  EXPECT_EQ(*model->downloads().failure(), "Add your vendor number in Settings > Accounts to sort by downloads");
}

TEST_F(AppModelStatusesTest, DownloadsLoadLastMonthsUnitsThroughTheReportsClient) {
  fixture.storeVendorNumber();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->loadDownloads(done); });
  ASSERT_EQ(model->downloads().state(), DownloadState::loaded);
  // The month follows from the time now_() passes to the reports call; a fixture set to another
  // date needs another value here.
  EXPECT_EQ(model->downloads().value()->month, "2023-10");
  EXPECT_FALSE(model->downloads().value()->units.empty());

  const std::size_t sent = fixture.transport->requests().size();
  await<void>([&](Done<> done) { model->loadDownloads(done); });
  EXPECT_EQ(model->downloadsGeneration(), 1);
  EXPECT_EQ(fixture.transport->requests().size(), sent);
}

TEST_F(AppModelStatusesTest, DownloadsWithoutAVendorNumberFailBeforeAnyRequest) {
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->loadDownloads(done); });
  ASSERT_EQ(model->downloads().state(), DownloadState::failed);
  EXPECT_EQ(*model->downloads().failure(), "Add your vendor number in Settings > Accounts to sort by downloads");
  // The generation rises before the vendor number is checked, so an older load still under way
  // cannot overwrite this failure.
  EXPECT_EQ(model->downloadsGeneration(), 1);
  EXPECT_EQ(fixture.countPath("/v1/salesReports"), 0);
}

TEST_F(AppModelStatusesTest, ARefusedReportNamesTheKeyToFixAndIsNotReported) {
  reports::testing::ReportSink sink;
  struct Case {
    bool reportsKey;
    QString text;
  };
  const Case cases[] = {
      {false, "This API key cannot read sales reports. Add a reports key with the Sales role in Settings > Accounts"},
      {true, "The reports key cannot read sales reports; it needs the Sales, Finance or Admin role"},
  };
  for (const Case& c : cases) {
    client::Account account = demo::demoAccount();
    // Only the presence of reports credentials picks the text; both cases get the same 403.
    if (c.reportsKey) account.reportsCredentials = testing::credentials("REPORTS1");
    fixture.store = std::make_shared<client::InMemoryCredentialStore>(std::vector<client::Account>{account});
    fixture.storeVendorNumber();
    fixture.onPath("/v1/salesReports", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
    auto model = fixture.makeModel();
    await<void>([&](Done<> done) { model->loadDownloads(done); });
    ASSERT_EQ(model->downloads().state(), DownloadState::failed);
    EXPECT_EQ(*model->downloads().failure(), c.text);
  }
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, ADownloadsLoadWhoseAccountIsSwitchedWritesNothing) {
  reports::testing::ReportSink sink;
  fixture.store->save(testing::account("Other", "K2"));
  fixture.storeVendorNumber();
  // A 409 rather than a 403: a refusal is not reported even when current, so it could not show
  // that stale errors stay unreported.
  holdFirst("/v1/salesReports", ScriptedAnswer::apiError(409, "CONFLICT", "stale"));
  auto model = fixture.makeModel();
  const auto load = begin([&](Done<> done) { model->loadDownloads(done); });
  waitForGate();
  // The load captured the first key, so its error no longer matches the selection and downloads
  // stay idle.
  model->setSelectedKeyID("K2");
  gate.open();
  waitFor(load);
  EXPECT_EQ(model->downloads().state(), DownloadState::idle);
  expectNoReport(sink);
}

}  // namespace
}  // namespace cvn::app
