#pragma once
// The planning jobs of the products screen and its detail pane, and the runner that shows them.
// A job starts its work at once and reports its end, once, on the GUI thread, through the `Done`
// the runner hands it. A planning job asks the core for a plan off the GUI thread with the
// selected account's client, then, on the GUI thread, saves the plan and hands it to AppModel for
// review. Once started it needs neither the screen nor the pane: a plan still reaches the review
// queue after both are gone. GUI thread only.

#include <functional>
#include <string>

#include <QString>

#include "app/model/outcome.h"
#include "app/model/plan_job.h"
#include "core/changes/change_set.h"

namespace cvn::app {

class AppModel;

// A job of the products screen's runner: starts its work and calls `finished` when it ends.
using ProductJob = std::function<void(Done<> finished)>;
// The products screen's runner (ProductsView::run): shows `label` while `job` runs and the job's
// failure text when it fails.
using ProductRunner = std::function<void(const QString& label, ProductJob job)>;

// A planner of the products screen: reads the PlanInputs gathered when the job starts and always
// ends in a change set, with what the plan sheet shows of it (its follow-up aside).
using ProductPlanner = Planner<>;

// A job that runs `planner` for the app through runPlan, then saves and presents its plan with
// `onApplied` as the plan's follow-up (none when empty). Fails, handing nothing to the model, with
// ASCError invalidCredentials "No App Store Connect account; add one in Settings" when no account
// is selected, with the planner's error, or with the store's error when the plan cannot be saved.
ProductJob planningJob(AppModel& model, std::string appID, ProductPlanner planner,
                       std::function<void(const changes::ApplyReport&)> onApplied = {});

}  // namespace cvn::app
