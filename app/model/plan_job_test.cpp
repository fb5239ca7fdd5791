/*
 * Runs planning jobs through runPlan against a real AppModel with fake planners, and checks what a
 * planner is given, how its plan is saved and queued, and how each kind of end reaches the done
 * callback. PlanJobFixture holds the shared machinery: run() waits for a job's end, while held(),
 * waitUntilStarted() and release() stop a planner midway so that a test can close the screen or
 * cancel before letting it finish. Results written by callbacks are read only after run() has
 * returned or settle() has turned the event loop until no background work is left.
 */
#include "app/model/plan_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <QObject>
#include <QTest>

#include "app/model/app_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/failing_starts.h"
#include "app/testing/qt_printers.h"
#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"
#include "core/reports/error_reporter.h"
#include "core/reports/testing/report_sink.h"

namespace cvn::app {
namespace {

using ::testing::IsEmpty;
using testing::account;
using testing::ModelFixture;

// The account key, app ID and time are copied from the inputs, so the change set belongs to
// whatever the job gathered. Nothing in these tests applies it, so the DELETE is never sent.
changes::ChangeSet changeSetFor(const PlanInputs& inputs) {
  changes::ChangeRequest request;
  request.method = "DELETE";
  request.path = "/v1/things/1";
  changes::ChangeSet::Draft draft;
  draft.command = "test";
  draft.accountKeyID = inputs.accountKeyID;
  draft.appID = inputs.appID;
  draft.items = {changes::ChangeItem::request("things", "1", "thing", std::nullopt, "1", std::nullopt, request)};
  draft.now = inputs.now;
  return changes::ChangeSet::create(std::move(draft));
}

PlanResult<> titledPlan(const PlanInputs& inputs, std::string title) {
  PlanResult<> result;
  result.changeSet = changeSetFor(inputs);
  result.display.title = std::move(title);
  return result;
}

// The only way to read a message out of an exception_ptr is to rethrow it. The pointer must not be
// null, and something not derived from std::exception would pass through to the caller. In the
// assertions that stream this text, the call runs only when the assertion has failed, so an
// outcome that is ok is never asked for its error.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A model with one account (key "KA") over an in-memory store, a manual clock and no network: the
// planners here are fakes that build their change set from the inputs they are given.
struct PlanJobFixture {
  // A store passed in replaces the one in `base` for the model, so `base.changeSets` then says
  // nothing about what the model saved.
  explicit PlanJobFixture(bool withAccount = true,
                          std::shared_ptr<changes::ChangeSetStore> changeSets = nullptr) {
    if (withAccount) base.store->save(account("Alpha", "KA"));
    AppModel::Dependencies dependencies = base.dependencies();
    if (changeSets) dependencies.changeSets = std::move(changeSets);
    model = std::make_unique<AppModel>(std::move(dependencies));
  }
  // The order matters: settling first would wait out the whole timeout on a planner still blocked
  // at the gate. Both calls are harmless after a test that has already released and settled.
  ~PlanJobFixture() {
    release();  // a planner still waiting must not outlive the test
    settle();
  }

  // type_identity_t keeps the planner out of template deduction, so a plain lambda converts to
  // Planner<Extra> and Extra comes from the explicit argument or its default. This call waits for
  // the job to end, so a held() planner passed here would have nobody to release it.
  template <class Extra = std::monostate>
  Outcome<PlanEnd<Extra>> run(PlanJob job, std::type_identity_t<Planner<Extra>> planner) {
    return testing::await<PlanEnd<Extra>>([&](Done<PlanEnd<Extra>> done) {
      runPlan<Extra>(*model, std::move(job), std::move(planner), std::move(done));
    });
  }
  // A planner that ends in `title`'s plan once released, after saying it started.
  Planner<> held(std::string title) {
    // The stop token is left unnamed and ignored on purpose: the planner returns its plan even
    // after a cancel, which the cancellation test relies on. It captures the fixture, so it must
    // finish before the fixture goes.
    return [this, title = std::move(title)](const PlanInputs& inputs, std::stop_token) {
      started = true;
      gate.wait();
      return titledPlan(inputs, title);
    };
  }
  void release() {
    // A promise can be set only once and a second set_value throws, so the exchange lets just the
    // first call through. The destructor calls this again after tests that released by themselves.
    if (!released.exchange(true)) opened.set_value();
  }
  bool waitUntilStarted() const {
    // Turns the event loop while it waits, and returns false if the planner has not started within
    // the time limit.
    return QTest::qWaitFor([this] { return started.load(); }, cvn::testing::kWaitMilliseconds);
  }
  static bool settle() {
    return QTest::qWaitFor([] { return backgroundWorkInFlight() == 0; }, cvn::testing::kWaitMilliseconds);
  }
  // Counts the plan under review and those behind it: one shown and two waiting give 3, and 0
  // means that nothing was queued anywhere.
  std::size_t queued() const { return (model->plans().review() ? 1u : 0u) + model->plans().waitingReviews().size(); }

  ModelFixture base;
  // Members are destroyed in reverse order, so `gate` and `started` go before the model does. The
  // destructor's body therefore has to drain the planners that use them.
  std::unique_ptr<AppModel> model;
  std::promise<void> opened;
  // Must stay declared after `opened`, whose future its initialiser takes.
  std::shared_future<void> gate = opened.get_future().share();
  std::atomic<bool> released = false;
  std::atomic<bool> started = false;
};

TEST(RunPlan, PlansFromTheGatheredInputsThenSavesQueuesAndFollowsUp) {
  PlanJobFixture f;
  f.model->catalogue().setPlatform(api::Platform::macOS);
  std::optional<PlanInputs> seen;
  int applied = 0;
  const auto ended = f.run<std::string>(
      {.appID = "6400", .onApplied = [&applied](const changes::ApplyReport&) { ++applied; }},
      [&seen](const PlanInputs& inputs, std::stop_token) {
        seen = inputs;
        PlanResult<std::string> result;
        result.changeSet = changeSetFor(inputs);
        result.display.title = "Delete the thing";
        result.display.notes = {"A note."};
        // Fails the test if it is ever called. The call to onApplied at the end must reach the
        // job's own follow-up instead and raise `applied` to 1.
        result.display.onApplied = [](const changes::ApplyReport&) { FAIL() << "the job's follow-up is the one kept"; };
        result.notice = QStringLiteral("ignored beside a plan");
        result.extra = "for the screen";
        return result;
      });
  ASSERT_TRUE(ended.ok()) << errorText(ended.error());
  EXPECT_TRUE(ended.value().queued);
  EXPECT_EQ(ended.value().notice, std::nullopt);
  EXPECT_EQ(ended.value().extra, "for the screen");

  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->appID, "6400");
  EXPECT_EQ(seen->accountKeyID, "KA");
  // The planner gets the very client that the accounts model hands out for the selected account,
  // not another one for the same key.
  EXPECT_EQ(seen->client, f.model->accounts().client(*f.model->accounts().selectedAccount()));
  EXPECT_EQ(seen->platform, api::Platform::macOS);
  EXPECT_EQ(seen->now, f.base.clock.now());
  EXPECT_EQ(seen->folders.cacheHome, f.model->folders().cacheHome);
  EXPECT_EQ(seen->transport, f.model->transport());

  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Delete the thing");
  EXPECT_THAT(f.model->plans().review()->notes, ::testing::ElementsAre("A note."));
  EXPECT_NO_THROW(f.base.changeSets->load(f.model->plans().review()->id())) << "saved before it is queued";
  // An empty report stands in for applying, since only the wiring of the follow-up matters here.
  f.model->plans().review()->onApplied(changes::ApplyReport{});
  EXPECT_EQ(applied, 1);
}

TEST(RunPlan, NothingToDoGivesTheNoticeAndQueuesNothing) {
  PlanJobFixture f;
  // A planner that returns no change set ends well with or without a notice, and the notice comes
  // back just as it was given, including none.
  for (const std::optional<QString>& notice : {std::optional<QString>(QStringLiteral("Nothing to do.")),
                                               std::optional<QString>()}) {
    const auto ended = f.run<>({}, [notice](const PlanInputs&, std::stop_token) {
      PlanResult<> result;
      result.notice = notice;
      return result;
    });
    ASSERT_TRUE(ended.ok()) << errorText(ended.error());
    EXPECT_FALSE(ended.value().queued);
    EXPECT_EQ(ended.value().notice, notice);
  }
  EXPECT_EQ(f.queued(), 0u);
}

TEST(RunPlan, FailuresAreReportedThroughTheEventLoopAndQueueNothing) {
  struct Case {
    const char* name;
    bool withAccount;
    bool failingStore;
    bool plannerThrows;
    const char* error;
  };
  // In the first case the job ends before planning, in the second the planner throws, and in the
  // third it returns a plan that the store then refuses. So `planned` is false only for the first,
  // which is what comparing it with `withAccount` checks.
  for (const Case& c : {
           Case{"no account", false, false, false, "No App Store Connect account; add one in Settings"},
           Case{"planner refuses", true, false, true, "no such thing"},
           Case{"save fails", true, true, false, "The disk is full"},
       }) {
    SCOPED_TRACE(c.name);
    PlanJobFixture f(c.withAccount,
                     c.failingStore ? std::make_shared<testing::FailingChangeSetStore>() : nullptr);
    bool planned = false;
    std::optional<Outcome<PlanEnd<>>> ended;
    runPlan<>(*f.model, {.appID = "6400"},
              [&planned, throws = c.plannerThrows](const PlanInputs& inputs, std::stop_token) {
                planned = true;
                if (throws) throw api::ASCError::notFound("no such thing");
                return titledPlan(inputs, "Doomed");
              },
              [&ended](const Outcome<PlanEnd<>>& end) { ended = end; });
    // The event loop has not turned since runPlan returned, so a set value here would mean that
    // the callback ran inside the call.
    EXPECT_FALSE(ended) << "told now";
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(ended);
    ASSERT_FALSE(ended->ok());
    EXPECT_THAT(errorText(ended->error()), ::testing::HasSubstr(c.error));
    EXPECT_EQ(planned, c.withAccount) << "a job without an account never plans";
    EXPECT_EQ(f.queued(), 0u);
  }
}

// A planning screen's job (Plan Prices, say) with each allocation of its start failing in turn: a
// job that cannot start reports the line to its screen, later, and the program goes on.
TEST(RunPlan, AJobThatCannotStartReportsThatMemoryRanOut) {
  PlanJobFixture f;
  QObject screen;
  // Planner and report are built here and moved into the returned start, so their own allocations
  // are over before it runs. Moving them out again makes each start good for one call.
  const auto runs = testing::startWithEachAllocationFailing<PlanEnd<>>([&](Done<PlanEnd<>> done) {
    Planner<> planner = [](const PlanInputs&, std::stop_token) {
      // Without a change set even a start that succeeds queues nothing, so the count of 0 at the
      // end holds for all runs.
      return PlanResult<>{.notice = QStringLiteral("Nothing to do")};
    };
    OnPlanEnd<> report = std::move(done);
    return [&f, &screen, planner = std::move(planner), report = std::move(report)]() mutable {
      runPlan<>(*f.model, {.appID = "6400", .screen = &screen}, std::move(planner), std::move(report));
    };
  });
  testing::expectEachFailedStartSaidSo(runs, "ok");
  EXPECT_EQ(f.queued(), 0u);
}

TEST(RunPlan, AJobOutlivesItsScreen) {
  PlanJobFixture f;
  auto screen = std::make_unique<QObject>();
  bool told = false;
  int applied = 0;
  runPlan<>(*f.model,
            {.appID = "6400", .screen = screen.get(), .onApplied = [&applied](const changes::ApplyReport&) { ++applied; }},
            f.held("Made after the screen closed"), [&told](const Outcome<PlanEnd<>>&) { told = true; });
  // Waits until the planner is really running, so that the screen goes in the middle of the job
  // and not before it.
  ASSERT_TRUE(f.waitUntilStarted());
  screen.reset();  // the user went to another section
  f.release();
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(told) << "nobody left to tell";
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Made after the screen closed");
  f.model->plans().review()->onApplied(changes::ApplyReport{});
  EXPECT_EQ(applied, 1) << "the follow-up is the job's, guarded by whoever made it";
}

TEST(RunPlan, AFailureWhoseScreenIsGoneIsStillFiled) {
  // Declared before the fixture so that it is destroyed after it and is still there while the
  // fixture's destructor drains the work.
  reports::testing::ReportSink sink;
  PlanJobFixture f;
  auto screen = std::make_unique<QObject>();
  bool told = false;
  // Repeats the steps of held() by hand, because this planner has to throw after its release
  // instead of returning a plan.
  runPlan<>(*f.model, {.appID = "6400", .screen = screen.get()},
            [&f](const PlanInputs&, std::stop_token) -> PlanResult<> {
              f.started = true;
              f.gate.wait();
              api::ASCAPIError conflict;
              conflict.code = "STATE_ERROR";
              conflict.detail = "The version is not editable";
              throw api::ASCError::api(409, {conflict});
            },
            [&told](const Outcome<PlanEnd<>>&) { told = true; });
  ASSERT_TRUE(f.waitUntilStarted());
  screen.reset();
  f.release();
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(told);
  // The reporter has its own wait, besides settle(), before the sink's bodies are read.
  ASSERT_TRUE(reports::ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
  ASSERT_EQ(sink.bodies().size(), 1u);
  EXPECT_THAT(sink.bodies()[0], ::testing::HasSubstr("\"kind\":\"ASCError.api 409 STATE_ERROR\""));
  EXPECT_EQ(f.queued(), 0u);
}

TEST(RunPlan, APlanArrivingAfterCancelIsDroppedAsCancelled) {
  PlanJobFixture f;
  std::stop_source cancel;
  std::optional<Outcome<PlanEnd<>>> ended;
  runPlan<>(*f.model, {.appID = "6400", .stop = cancel.get_token()}, f.held("Cancelled"),
            [&ended](const Outcome<PlanEnd<>>& end) { ended = end; });
  ASSERT_TRUE(f.waitUntilStarted());
  // The stop comes while the planner is at the gate, so the plan it returns afterwards arrives at
  // a job already cancelled.
  cancel.request_stop();
  f.release();  // the planner ends with its plan anyway
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(ended);
  // Reading the value of a failed outcome rethrows its error, which shows its type.
  EXPECT_THROW(ended->value(), platform::CancellationError);
  EXPECT_EQ(f.queued(), 0u);
}

}  // namespace
}  // namespace cvn::app
