#include "app/products/products_jobs.h"

#include <utility>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/model/selected_client.h"
namespace cvn::app {

ProductJob planningJob(AppModel& model, std::string appID, ProductPlanner planner,
                       std::function<void(const changes::ApplyReport&)> onApplied) {
  return [&model, appID = std::move(appID), planner = std::move(planner),
          onApplied = std::move(onApplied)](Done<> finished) mutable {
    // No screen: the runner's `finished` knows whether anyone still listens, and the plan is
    // handed over whether or not the screen still exists.
    runPlan<>(model, {.appID = appID, .onApplied = std::move(onApplied)}, std::move(planner),
              [finished = std::move(finished)](const Outcome<PlanEnd<>>& end) {
                finished(Outcome<void>::of([&] { end.value(); }));
              });
  };
}

}  // namespace cvn::app
