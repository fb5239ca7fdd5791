#pragma once
// runPlan: the one road of every planning screen (store listing, products, release, subscription
// tools, purchasing-power prices, review replies). It lives in app/model, beside AppModel, because
// it is where plan jobs meet the model: gatherPlanInputs and queuePlan are the only places a plan
// job reads the selected account and its client or hands a plan to the review queue, so a change
// to AppModel's shape is made here and nowhere else.
//
//   runPlan<>(model, {.appID = app.id, .screen = this, .onApplied = reloadWhileOpen},
//             [code](const PlanInputs& inputs, std::stop_token stop) {
//               return PlanResult<>{planSomething(*inputs.client, inputs.accountKeyID, code, inputs.now, stop),
//                                   display};
//             },
//             [this](const Outcome<PlanEnd<>>& end) { showEnd(end); });
//
// On the GUI thread it gathers the PlanInputs; on a worker it runs the planner; back on the GUI
// thread it saves and queues the plan's change set through the plan queue (PlanQueue::present), then reports. A job
// outlives its screen: its plan is saved and queued whether or not the screen still exists; only
// the report is dropped once the screen is gone (a failure is then still filed as an error report).
// What a job alone needs (the texts to write, a product's price, a translator) stays the job's own
// argument, bound into its planner. A planner that leaves the change set to its screen (the
// purchasing-power planner shows its plan before the user sends it for review) returns it in its
// Extra and hands it over later with queuePlan. GUI thread only, but for the planner.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/model/background.h"
#include "app/model/outcome.h"
#include "app/sheet/planned_change.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::app {

class AppModel;

// What every planner reads, copied on the GUI thread when its job starts, so that it can run
// anywhere.
struct PlanInputs {
  std::string appID;  // the screen's app; empty for a job about no one app
  std::string accountKeyID;  // the selected account's main key: the key the plan is made with
  std::shared_ptr<client::ASCClient> client;  // that key's client
  api::Platform platform = api::Platform::iOS;  // the platform chosen in the main window
  std::chrono::system_clock::time_point now;  // the plan's creation time: the client's clock
  platform::Folders folders;  // the model's folders (caches, price ladders)
  platform::Environment environment;  // the model's environment
  std::shared_ptr<client::HTTPTransport> transport;  // for services other than App Store Connect
};

// Reads the PlanInputs of a job about `appID` out of `model`. Throws api::ASCError
// invalidCredentials "No App Store Connect account; add one in Settings" without a selected account.
PlanInputs gatherPlanInputs(AppModel& model, std::string appID);

// Saves `changeSet` and queues it for review with `display` (the plan queue (PlanQueue::present)). The store's error
// is thrown; nothing is queued then.
void queuePlan(AppModel& model, changes::ChangeSet changeSet, PlannedChange::Display display);

// What a planner ends in: a change set to save and queue, shown with `display` (its onApplied is
// the job's, see PlanJob); or, without one, the `notice` to give instead ("Nothing to do"), if any.
// `extra` is whatever else the screen wants back from the worker.
template <class Extra = std::monostate>
struct PlanResult {
  std::optional<changes::ChangeSet> changeSet{};
  PlannedChange::Display display{};
  std::optional<QString> notice{};
  Extra extra{};
};

// How a job ended for its screen: whether its plan was queued, the notice when not, and the
// planner's extra.
template <class Extra = std::monostate>
struct PlanEnd {
  bool queued = false;
  std::optional<QString> notice;
  Extra extra{};
};

template <class Extra = std::monostate>
using Planner = std::function<PlanResult<Extra>(const PlanInputs& inputs, std::stop_token stop)>;

// The end of a job: its PlanEnd, or the error of the gathering, the planner or the save
// (platform::CancellationError when `stop` fired; std::bad_alloc when the job could not even
// start). Always called through the event loop, never from within runPlan, which never throws.
template <class Extra = std::monostate>
using OnPlanEnd = std::function<void(const Outcome<PlanEnd<Extra>>& end)>;

// The settings of one job.
struct PlanJob {
  std::string appID{};  // the screen's app, if the job is about one
  // The screen: the report reaches it only while it lives. Null: the report is always made.
  QObject* screen = nullptr;
  // The queued plan's follow-up once applied (it outlives the screen: guard what it touches).
  std::function<void(const changes::ApplyReport&)> onApplied{};
  // Cancels the planner; a plan that arrives after it fired is dropped unqueued, as cancelled.
  std::stop_token stop{};
};

namespace plan_job_detail {
// The model as the owner of a job's outcome: the job ends with the model, not with its screen.
QObject* owner(AppModel& model);
// Files the error report of a failure whose screen is gone (nobody reads its text).
void fileUnseen(const std::exception_ptr& error);
}  // namespace plan_job_detail

// Runs one plan job (see the top of this file). Extra is never deduced: runPlan<>(...) or
// runPlan<MyExtra>(...).
template <class Extra = std::monostate>
void runPlan(AppModel& model, PlanJob job, std::type_identity_t<Planner<Extra>> planner,
             std::type_identity_t<OnPlanEnd<Extra>> report) noexcept {
  using Result = PlanResult<Extra>;
  using End = PlanEnd<Extra>;
  try {
    std::optional<PlanInputs> inputs;
    std::exception_ptr gatherError;
    try {
      inputs = gatherPlanInputs(model, job.appID);
    } catch (...) {
      gatherError = std::current_exception();
    }
    // A failed gathering ends through the worker too, so that every job reports the same way.
    std::stop_token stop = job.stop;
    runInBackground<Result>(
        stop,
        [planner = std::move(planner), inputs = std::move(inputs), gatherError](std::stop_token stop) -> Result {
          if (gatherError) std::rethrow_exception(gatherError);
          return planner(*inputs, stop);
        },
        // `report` is copied, so that it is still at hand should the start fail.
        Done<Result>(plan_job_detail::owner(model),
                     [model = &model, screen = QPointer<QObject>(job.screen), watched = job.screen != nullptr,
                      onApplied = std::move(job.onApplied), stop, report](const Outcome<Result>& outcome) {
                       const Outcome<End> end = Outcome<End>::of([&] {
                         Result result = outcome.value();
                         if (stop.stop_requested()) throw platform::CancellationError();
                         End ending;
                         ending.extra = std::move(result.extra);
                         if (result.changeSet) {
                           result.display.onApplied = onApplied;
                           queuePlan(*model, std::move(*result.changeSet), std::move(result.display));
                           ending.queued = true;
                         } else {
                           ending.notice = std::move(result.notice);
                         }
                         return ending;
                       });
                       if (watched && !screen) {
                         if (!end.ok()) plan_job_detail::fileUnseen(end.error());
                         return;
                       }
                       if (report) report(end);
                     }));
  } catch (...) {
    // A job that could not start (no memory for its inputs or its hand-over) ends as a failed one,
    // later. The guards are made now; should even they fail, the program ends (noexcept).
    tellLater([owner = QPointer<QObject>(plan_job_detail::owner(model)), screen = QPointer<QObject>(job.screen),
               watched = job.screen != nullptr, report = std::move(report), error = std::current_exception()] {
      if (owner.isNull()) return;
      if (watched && !screen) return plan_job_detail::fileUnseen(error);
      if (report) report(Outcome<End>::failure(error));
    });
  }
}

}  // namespace cvn::app
