#include "app/shell/signal_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include "app/shell/app_entry.h"
#include "app/widgets/app_icon_view.h"
#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/shell/corvane_app.h"
#include "app/shell/screen_registry.h"
#include "app/testing/demo_model.h"
#include "app/testing/shell_fixture.h"
#include "core/changes/change_set.h"
#include "core/demo/demo_account.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The signal that the first SignalStop request of a test carried, and the thread it arrived on.
struct Received {
  std::optional<int> signal;
  std::thread::id thread;
};

void receive(SignalStop& stop, Received& received) {
  QObject::connect(&stop, &SignalStop::stopRequested, &stop, [&received](int signal) {
    EXPECT_FALSE(received.signal) << "one request, however many signals";
    received.signal = signal;
    received.thread = std::this_thread::get_id();
  });
}

TEST(SignalStopTest, EachSignalBecomesOneRequestOnTheGUIThread) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SignalStop stop;
    Received received;
    receive(stop, received);
    ASSERT_EQ(::raise(signal), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.signal.has_value(); }, 10'000)) << "no request for " << signal;
    EXPECT_EQ(received.signal, signal);
    EXPECT_EQ(received.thread, std::this_thread::get_id());
  }
}

TEST(SignalStopTest, ASignalFromAnotherThreadStillReachesTheGUIThread) {
  SignalStop stop;
  Received received;
  receive(stop, received);
  // The handler may run on any thread of the process; a worker that gets it only writes the pipe.
  std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.signal.has_value(); }, 10'000));
  EXPECT_EQ(received.signal, SIGTERM);
  EXPECT_EQ(received.thread, std::this_thread::get_id());
}

TEST(SignalStopTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SignalStop stop;
        ::raise(SIGTERM);
        ::raise(SIGTERM);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(SignalStopTest, TheEarlierDispositionsComeBackAndOnlyOneWatchesAtATime) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &original), 0);
  {
    SignalStop stop;
    EXPECT_THROW(SignalStop(), std::logic_error);
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_IGN);
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGINT, &original, nullptr);
  SignalStop again;  // the next one may watch
}

TEST(SignalStopTest, TheProgramsWatchAsksToQuitWithTheSignalsStatus) {
  for (const int signal : {SIGTERM, SIGINT}) {
    std::vector<int> statuses;
    const std::unique_ptr<SignalStop> stop = quitOnStopSignals([&statuses](int status) { statuses.push_back(status); });
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(::raise(signal), 0);
    const bool asked = QTest::qWaitFor([&] { return !statuses.empty(); }, 10'000);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(asked);
    EXPECT_THAT(statuses, ElementsAre(128 + signal));
    EXPECT_THAT(said, HasSubstr(signal == SIGTERM ? "corvane: stopping on SIGTERM" : "corvane: stopping on SIGINT"));
  }
}

// The version ids of the demo account, in the store's order.
std::vector<std::string> demoVersionIDs(demo::DemoServer& server) {
  return server.withStore([](demo::DemoStore& store) {
    std::vector<std::string> ids;
    for (const demo::DemoStore::Stored* version : store.list("appStoreVersions")) ids.push_back(version->id);
    return ids;
  });
}

std::optional<std::string> copyrightOf(demo::DemoServer& server, const std::string& id) {
  return server.withStore([&id](demo::DemoStore& store) -> std::optional<std::string> {
    const demo::DemoStore::Stored* version = store.find("appStoreVersions", id);
    if (version == nullptr) return std::nullopt;
    const auto it = version->attributes.find("copyright");
    if (it == version->attributes.end() || it->second.ifString() == nullptr) return std::nullopt;
    return *it->second.ifString();
  });
}

changes::ChangeItem copyrightWrite(const std::string& versionID) {
  changes::ChangeRequest request;
  request.method = "PATCH";
  request.path = "/v1/appStoreVersions/" + versionID;
  request.body = api::JSONValue::object(
      {{"data", api::JSONValue::object({{"type", "appStoreVersions"},
                                        {"id", versionID},
                                        {"attributes", api::JSONValue::object({{"copyright", "2031 Stopped"}})}})}});
  return changes::ChangeItem::request("appStoreVersions", versionID, "copyright", std::nullopt, std::nullopt,
                                      "2031 Stopped", request);
}

// SIGTERM while the program applies a plan on the demo account: the program's watch asks to quit,
// and the application taken down as the program then does leaves the plan's report saved: the item
// written, the one in flight cancelled (its outcome unknown), the rest not attempted.
TEST(SignalStopTest, ASignalWhileApplyingLeavesTheReportSaved) {
  testing::DemoModel demo;
  const std::vector<std::string> versions = demoVersionIDs(*demo.server);
  ASSERT_GE(versions.size(), 3u);
  CorvaneApp::Options options = testing::demoAppOptions(demo);
  auto app = std::make_unique<CorvaneApp>(ScreenRegistry(), std::move(options));
  AppModel& model = app->model();

  changes::ChangeSet::Draft draft;
  draft.command = "test";
  draft.accountKeyID = demo::demoAccount().credentials.keyID;
  draft.appID = demo::testing::kQuillnote;
  draft.items = {copyrightWrite(versions[0]), copyrightWrite(versions[1]), copyrightWrite(versions[2])};
  draft.now = demo.base.clock.now();
  const changes::ChangeSet plan = changes::ChangeSet::create(std::move(draft));
  model.plans().present(plan, PlannedChange::Display{});
  ASSERT_TRUE(model.plans().review());

  std::vector<int> statuses;
  const std::unique_ptr<SignalStop> stop = quitOnStopSignals([&statuses](int status) { statuses.push_back(status); });
  demo.gate->close(versions[1]);  // the second write stays in flight
  bool reported = false;
  model.plans().apply(*model.plans().review(), [&reported](const Outcome<changes::ApplyReport>&) { reported = true; });
  ASSERT_TRUE(demo.gate->waitForWaiting(1));

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(::raise(SIGTERM), 0);
  const bool asked = QTest::qWaitFor([&] { return !statuses.empty(); }, 10'000);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked);
  EXPECT_THAT(statuses, ElementsAre(143));
  app.reset();  // what the program does once its event loop has ended
  // Then the Qt application goes, waiting for the work of Qt's pool (the cancelled apply) to end.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(cvn::testing::kWaitMilliseconds));
  QCoreApplication::processEvents();
  EXPECT_FALSE(reported) << "the application is gone: nobody is told";

  const std::optional<changes::ApplyReport> report = demo.base.changeSets->loadReport(plan.id);
  ASSERT_TRUE(report) << "the report is saved";
  ASSERT_EQ(report->applied.size(), 1u);
  EXPECT_EQ(report->applied[0].resourceID, versions[0]);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].item.resourceID, versions[1]);
  // The write in flight may have reached App Store Connect: its outcome is unknown, and said so.
  EXPECT_THAT(report->failed[0].error, HasSubstr("Outcome unknown"));
  EXPECT_THAT(report->reconciled, ElementsAre(HasSubstr("cancelled before an answer arrived")));
  ASSERT_EQ(report->notAttempted.size(), 1u);
  EXPECT_EQ(report->notAttempted[0].resourceID, versions[2]);
  EXPECT_EQ(copyrightOf(*demo.server, versions[0]), "2031 Stopped");
  EXPECT_NE(copyrightOf(*demo.server, versions[2]), "2031 Stopped");
}

}  // namespace
}  // namespace cvn::app
