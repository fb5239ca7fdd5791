/*
 * Drives the catalogue model through a whole AppModel on a demo fixture whose transport gives
 * scripted answers per path, and checks both the fields left behind and the requests sent. The
 * first half covers the app list, platforms and store facts, the second the status rows and
 * downloads. Loads are asynchronous: await runs one to its end, while the tests about stale
 * results hold a request at a gate, change something, and then wait for that load's own done
 * callback before looking at the fields. Without that last wait, a late wrong write could come
 * after the checks.
 */
#include "app/model/catalogue_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app/model/accounts_model.h"
#include "app/model/app_model.h"
#include "app/testing/qt_printers.h"
#include "app/testing/routed_demo_model.h"
#include "core/api/json_value.h"
#include "core/reports/error_reporter.h"
#include "core/reports/testing/report_sink.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using cvn::testing::ScriptedAnswer;
using testing::await;
using State = Loadable<CatalogueModel::Apps>::State;

// A one-page "/v1/apps" answer listing (id, name) pairs.
ScriptedAnswer appsPage(const std::vector<std::pair<std::string, std::string>>& apps) {
  api::JSONValue::Array data;
  for (const auto& [id, name] : apps) {
    data.push_back(api::JSONValue::object(
        {{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", name}, {"bundleId", "b." + id}})}}));
  }
  // With no apps the data array is still sent, so the result is an empty page rather than an
  // error; the probes that find nothing rely on this.
  return ScriptedAnswer::status(200, api::JSONValue::object({{"data", api::JSONValue(std::move(data))}}).serialized());
}

std::vector<std::string> namesOf(const AppModel& model) {
  std::vector<std::string> names;
  // Apps without a value give an empty list, so a failed load shows up as a mismatch of names
  // instead of a null dereference.
  if (const CatalogueModel::Apps* apps = model.catalogue().apps().value()) {
    for (const client::AppRef& app : *apps) names.push_back(app.name);
  }
  return names;
}

class AppModelAppsTest : public ::testing::Test {
 protected:
  // Every platform probe ("/v1/apps?filter[appStoreVersions.platform]=...&limit=1") finds an app
  // only on macOS; the list itself is the plain "/v1/apps" read.
  void onlyOnMac() {
    // The three answers are built here and captured by value, because the handler runs long after
    // this function has returned. The list is served out of order on purpose, so the sorting must
    // come from the load.
    fixture.onPath("/v1/apps", ScriptedAnswer([list = appsPage({{demo::testing::kQuillnote, "Zeta"},
                                                               {demo::testing::kTidewatch, "app 10"},
                                                               {demo::testing::kFernly, "App 9"},
                                                               {demo::testing::kTempotap, "alpha"}}),
                                               mac = appsPage({{demo::testing::kQuillnote, "Zeta"}}),
                                               none = appsPage({})](const client::HTTPRequest& request,
                                                                   std::stop_token stop) {
      const std::string& url = request.url;
      // This test has to come first: the plain list read has no MAC_OS in its URL either and would
      // otherwise get the empty page.
      if (url.find("platform") == std::string::npos) return list(request, stop);
      return url.find("MAC_OS") != std::string::npos ? mac(request, stop) : none(request, stop);
    }));
  }

  testing::DemoModelFixture fixture;
};

TEST_F(AppModelAppsTest, LoadsTheSortedListThenPlatformsKeyAccessAndStoreFacts) {
  onlyOnMac();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadApps(false, done); });

  // The order ignores case and compares numbers by value: 9 goes before 10. Plain byte order would
  // give App 9, Zeta, alpha, app 10.
  EXPECT_THAT(namesOf(*model), ElementsAre("alpha", "App 9", "app 10", "Zeta"));
  EXPECT_THAT(model->catalogue().platforms(), ElementsAre(api::Platform::macOS));
  // iOS, the field's initial value, found no app, so the load had to move the shown platform to
  // the one still in use.
  EXPECT_EQ(model->catalogue().platform(), api::Platform::macOS);
  EXPECT_TRUE(model->accounts().keyAccess().contains(demo::demoAccount().credentials.keyID));
  EXPECT_EQ(model->catalogue().listings().size(), 4u);
  // The four apps share a single lookup request; one request per app would count 4 here.
  EXPECT_EQ(fixture.countPath("/lookup"), 1);
  EXPECT_EQ(model->catalogue().appWithID(demo::testing::kFernly), "App 9");
  EXPECT_EQ(model->catalogue().appWithID("42"), "App 42");
  model->catalogue().setSelection(SidebarItem::app(demo::testing::kTempotap));
  EXPECT_EQ(model->catalogue().selectedApp()->name, "alpha");
  // An ID that the loaded list does not hold can still be selected, but it resolves to no app.
  model->catalogue().setSelection(SidebarItem::app("42"));
  EXPECT_EQ(model->catalogue().selectedApp(), std::nullopt);
  model->catalogue().setSelection(SidebarItem::inbox());
  EXPECT_EQ(model->catalogue().selectedApp(), std::nullopt);

  // Loaded: an unforced load reads nothing at all.
  const std::size_t sent = fixture.transport->requests().size();
  await<void>([&](Done<> done) { model->catalogue().loadApps(false, done); });
  EXPECT_EQ(fixture.transport->requests().size(), sent);

  // Forced: the list again, statuses reset once, every app's store facts again.
  const int resets = model->catalogue().statusesResets();
  await<void>([&](Done<> done) { model->catalogue().loadApps(true, done); });
  EXPECT_EQ(model->catalogue().apps().state(), State::loaded);
  EXPECT_EQ(model->catalogue().statusesResets(), resets + 1);
  // The listings were already complete, so an unforced pass would have had nothing to fetch; the
  // second lookup is due to force alone.
  EXPECT_EQ(fixture.countPath("/lookup"), 2);
}

// The switch happens while the list request is in flight, so the old answer arrives at a model
// that already shows another account.
TEST_F(AppModelAppsTest, AnAccountSwitchedMidLoadNeverSeesTheOldList) {
  fixture.store->save(testing::account("Other", "K2"));
  testing::Gate gate;
  fixture.onPath("/v1/apps", gate.hold(appsPage({{"1", "Old"}})));
  auto model = fixture.makeModel();

  // A plain callback is used instead of await, since the test has to act while the load is still
  // running.
  std::optional<Outcome<void>> ended;
  model->catalogue().loadApps(false, [&](const Outcome<void>& outcome) { ended = outcome; });
  // Waiting for the request to reach the gate makes sure the switch hits a load under way.
  // qWaitFor keeps the event loop running meanwhile, which results delivered to the GUI thread
  // need.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000));
  model->accounts().setSelectedKeyID("K2");
  gate.open();
  // The load reports its end even though its result is dropped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  EXPECT_EQ(model->catalogue().apps().state(), State::idle);
  // The later steps are dropped along with the list: no store facts are fetched for the old
  // account's apps.
  EXPECT_EQ(fixture.countPath("/lookup"), 0);
}

TEST_F(AppModelAppsTest, WithoutAnAccountTheLoadFails) {
  // The empty store has to be in place before makeModel, so that the model starts without an
  // account.
  fixture.store = std::make_shared<client::InMemoryCredentialStore>();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadApps(false, done); });
  ASSERT_EQ(model->catalogue().apps().state(), State::failed);
  EXPECT_EQ(*model->catalogue().apps().failure(), "No App Store Connect account; add one in Settings");

  // Failed is not loaded: the next unforced load runs again.
  fixture.store->save(demo::demoAccount());
  model->accounts().reloadAccounts();
  await<void>([&](Done<> done) { model->catalogue().loadApps(false, done); });
  EXPECT_EQ(model->catalogue().apps().state(), State::loaded);
}

TEST_F(AppModelAppsTest, APlatformProbeThatFailsOrFindsNothingKeepsThePlatforms) {
  const ScriptedAnswer answers[] = {ScriptedAnswer::apiError(403, "FORBIDDEN", "no"), appsPage({})};
  for (const ScriptedAnswer& probe : answers) {
    fixture.onPath("/v1/apps", probe);
    auto model = fixture.makeModel();
    // tvOS differs from the initial iOS, so a probe that wrongly reset the platform to its default
    // would be noticed.
    model->catalogue().setPlatform(api::Platform::tvOS);
    await<void>([&](Done<> done) { model->catalogue().refreshPlatforms(done); });
    EXPECT_EQ(model->catalogue().platforms().size(), 4u);
    EXPECT_EQ(model->catalogue().platform(), api::Platform::tvOS);
  }
}

}  // namespace
}  // namespace cvn::app

namespace cvn::app {
namespace {

using cvn::testing::ScriptedAnswer;
using testing::await;
using StatusState = Loadable<CatalogueModel::Statuses>::State;
using DownloadState = Loadable<CatalogueModel::Downloads>::State;

// Nothing was filed once the reports under way are sent.
void expectNoReport(const reports::testing::ReportSink& sink) {
  // Reports are sent in the background; reading the sink before they are through could miss one
  // still on its way.
  ASSERT_TRUE(reports::ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_TRUE(sink.lines().empty());
}

class AppModelStatusesTest : public ::testing::Test {
 protected:
  // The first request of `path` waits at the gate and then gets `first`; later ones reach the demo.
  void holdFirst(const std::string& path, ScriptedAnswer first) {
    // The counter is shared and atomic because the handler may be copied and called from
    // background threads. Copies with a counter of their own would each treat their first call as
    // the first request.
    fixture.onPath(path, ScriptedAnswer([held = gate.hold(std::move(first)), server = fixture.server,
                                         calls = std::make_shared<std::atomic<int>>(0)](
                                            const client::HTTPRequest& request, std::stop_token stop) {
      // fetch_add returns the value before the addition, so 0 marks the first request; the second
      // sees 1 and goes to the demo server.
      if (calls->fetch_add(1) == 0) return held(request, stop);
      return server->send(request, stop);
    }));
  }

  // Starts `start` and returns a flag that turns true when it reports its end.
  std::shared_ptr<bool> begin(const std::function<void(Done<>)>& start) {
    // The flag is on the heap and co-owned by the callback, so a load that ends after the test has
    // left its scope still writes to live memory.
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
  // Both entries carry the same ID, and Bravo is served first. Sorting by name puts Alpha in
  // front, so keeping the first row per ID leaves Alpha, and the map ends with one row instead of
  // two.
  fixture.onPath("/v1/apps", ScriptedAnswer::status(200, api::JSONValue::object({{"data", api::JSONValue::array({
      api::JSONValue::object({{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", "Bravo"}})}}),
      api::JSONValue::object({{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", "Alpha"}})}}),
  })}}).serialized()));
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadStatuses(done); });
  ASSERT_EQ(model->catalogue().statuses().state(), StatusState::loaded);
  ASSERT_EQ(model->catalogue().statuses().value()->size(), 1u);
  EXPECT_EQ(model->catalogue().statuses().value()->at(id).name, "Alpha");  // rows come in name order
  // The generation counts loads that really start: the second call below finds the statuses
  // loaded, so it stays at 1 and no request is sent.
  EXPECT_EQ(model->catalogue().statusesGeneration(), 1);

  const std::size_t sent = fixture.transport->requests().size();
  await<void>([&](Done<> done) { model->catalogue().loadStatuses(done); });
  EXPECT_EQ(model->catalogue().statusesGeneration(), 1);
  EXPECT_EQ(fixture.transport->requests().size(), sent);
}

TEST_F(AppModelStatusesTest, OfOverlappingLoadsOnlyTheNewestWrites) {
  reports::testing::ReportSink sink;
  // The held answer is a failure, so a stale write would be visible as a failed state, and a stale
  // error as a filed report.
  holdFirst("/v1/apps", ScriptedAnswer::apiError(409, "CONFLICT", "late failure of the first load"));
  auto model = fixture.makeModel();
  const auto first = begin([&](Done<> done) { model->catalogue().loadStatuses(done); });
  waitForGate();
  // This load runs from start to end while the first one is still held at the gate.
  await<void>([&](Done<> done) { model->catalogue().loadStatuses(done); });  // still loading: starts anew
  ASSERT_EQ(model->catalogue().statuses().state(), StatusState::loaded);
  EXPECT_EQ(model->catalogue().statuses().value()->size(), 8u);

  gate.open();
  waitFor(first);
  EXPECT_EQ(model->catalogue().statuses().state(), StatusState::loaded);
  // Two loads were started, hence 2; the late end of the first adds nothing.
  EXPECT_EQ(model->catalogue().statusesGeneration(), 2);
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, ThePlatformSwitchedOrTheTaskCancelledMidLoadWritesNothing) {
  reports::testing::ReportSink sink;
  // The held request gets the real demo answer in the end, so the first load would have had valid
  // iOS rows to write.
  holdFirst("/v1/apps", ScriptedAnswer([server = fixture.server](const client::HTTPRequest& r, std::stop_token s) {
    return server->send(r, s);
  }));
  auto model = fixture.makeModel();
  const auto first = begin([&](Done<> done) { model->catalogue().loadStatuses(done); });
  waitForGate();
  const int resets = model->catalogue().statusesResets();
  model->catalogue().setPlatform(api::Platform::macOS);
  EXPECT_EQ(model->catalogue().statuses().state(), StatusState::idle);
  EXPECT_EQ(model->catalogue().statusesResets(), resets + 1);
  gate.open();
  // Only after the old load has ended does an idle state prove that its rows were dropped.
  waitFor(first);
  EXPECT_EQ(model->catalogue().statuses().state(), StatusState::idle) << "iOS rows must not be shown for macOS";
  await<void>([&](Done<> done) { model->catalogue().loadStatuses(done); });
  EXPECT_EQ(model->catalogue().statuses().state(), StatusState::loaded);
  // The percent-encoded query reads filter[platform]=MAC_OS, which shows that the new load asked
  // for the platform now shown.
  EXPECT_GT(fixture.transport->count("GET /v1/apps/" + std::string(demo::testing::kQuillnote) +
                                     "/appStoreVersions?filter%5Bplatform%5D=MAC_OS&limit=10&fields%5BappStoreVersions%"
                                     "5D=versionString%2CappStoreState%2CappVersionState%2CcreatedDate"),
            0u);

  // A cancelled task: its request ends in a cancellation that is neither written nor reported.
  testing::Gate second;
  fixture.onPath("/v1/apps", second.hold(ScriptedAnswer::status(200, R"({"data":[]})")));
  // Going back to iOS sets the statuses idle again; while they were loaded for macOS, the next
  // load would return without a request and never reach the gate.
  model->catalogue().setPlatform(api::Platform::iOS);
  std::stop_source task;
  const auto cancelled = begin([&](Done<> done) { model->catalogue().loadStatuses(done, task.get_token()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.arrived() == 1; }, 10'000));
  // The second gate is never opened, so the stop request is what ends the held request.
  task.request_stop();
  waitFor(cancelled);
  // The load set this state when it started, and the cancellation writes nothing over it: neither
  // failed nor idle.
  EXPECT_EQ(model->catalogue().statuses().state(), StatusState::loading);
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, WithoutAnAccountStatusesAndDownloadsFail) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadStatuses(done); });
  ASSERT_EQ(model->catalogue().statuses().state(), StatusState::failed);
  EXPECT_EQ(*model->catalogue().statuses().failure(), "No App Store Connect account; add one in Settings");
  // Without an account there is no vendor number either.
  await<void>([&](Done<> done) { model->catalogue().loadDownloads(done); });
  // The missing vendor number is what gets named here, not the missing account as for the statuses
  // above.
  EXPECT_EQ(*model->catalogue().downloads().failure(), "Add your vendor number in Settings > Accounts to sort by downloads");
}

TEST_F(AppModelStatusesTest, DownloadsLoadLastMonthsUnitsThroughTheReportsClient) {
  fixture.storeVendorNumber();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadDownloads(done); });
  ASSERT_EQ(model->catalogue().downloads().state(), DownloadState::loaded);
  EXPECT_EQ(model->catalogue().downloads().value()->month, "2023-10");
  EXPECT_FALSE(model->catalogue().downloads().value()->units.empty());

  const std::size_t sent = fixture.transport->requests().size();
  await<void>([&](Done<> done) { model->catalogue().loadDownloads(done); });
  EXPECT_EQ(model->catalogue().downloadsGeneration(), 1);
  EXPECT_EQ(fixture.transport->requests().size(), sent);
}

TEST_F(AppModelStatusesTest, DownloadsWithoutAVendorNumberFailBeforeAnyRequest) {
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->catalogue().loadDownloads(done); });
  ASSERT_EQ(model->catalogue().downloads().state(), DownloadState::failed);
  EXPECT_EQ(*model->catalogue().downloads().failure(), "Add your vendor number in Settings > Accounts to sort by downloads");
  // The attempt counts as a load even though it failed before sending anything.
  EXPECT_EQ(model->catalogue().downloadsGeneration(), 1);
  EXPECT_EQ(fixture.countPath("/v1/salesReports"), 0);
}

// The same 403 answer gives two texts, depending on whether the account has separate reports
// credentials: without them the advice is to add a key, with them it is to correct that key's
// role.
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
    if (c.reportsKey) account.reportsCredentials = testing::credentials("REPORTS1");
    // A fresh store and model in each round keep the first case's account and failed state out of
    // the second.
    fixture.store = std::make_shared<client::InMemoryCredentialStore>(std::vector<client::Account>{account});
    fixture.storeVendorNumber();
    fixture.onPath("/v1/salesReports", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
    auto model = fixture.makeModel();
    await<void>([&](Done<> done) { model->catalogue().loadDownloads(done); });
    ASSERT_EQ(model->catalogue().downloads().state(), DownloadState::failed);
    EXPECT_EQ(*model->catalogue().downloads().failure(), c.text);
  }
  expectNoReport(sink);
}

TEST_F(AppModelStatusesTest, ADownloadsLoadWhoseAccountIsSwitchedWritesNothing) {
  reports::testing::ReportSink sink;
  fixture.store->save(testing::account("Other", "K2"));
  fixture.storeVendorNumber();
  // If the late 409 were taken as current, it would turn the downloads from idle to failed.
  holdFirst("/v1/salesReports", ScriptedAnswer::apiError(409, "CONFLICT", "stale"));
  auto model = fixture.makeModel();
  const auto load = begin([&](Done<> done) { model->catalogue().loadDownloads(done); });
  waitForGate();
  // The switch itself sets the downloads idle; the checks after the gate opens make sure they stay
  // so.
  model->accounts().setSelectedKeyID("K2");
  gate.open();
  waitFor(load);
  EXPECT_EQ(model->catalogue().downloads().state(), DownloadState::idle);
  expectNoReport(sink);
}

}  // namespace
}  // namespace cvn::app
