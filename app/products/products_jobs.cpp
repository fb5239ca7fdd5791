#include "app/products/products_jobs.h"

#include <exception>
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
    ProductPlanContext context;
    try {
      SelectedClient selected = selectedClient(model.accounts());
      const auto now = selected.client->now();
      context = ProductPlanContext{appID, selected.account.credentials.keyID, std::move(selected.client), now};
    } catch (...) {
      finished(Outcome<void>::failure(std::current_exception()));
      return;
    }
    // The model is the only receiver: the plan is handed over whether or not the screen still exists.
    runInBackground<ProductPlan>(
        std::stop_token(),
        [planner = std::move(planner), context = std::move(context)](std::stop_token stop) {
          return planner(context, stop);
        },
        Done<ProductPlan>(&model.plans(), [&model, onApplied = std::move(onApplied),
                                   finished = std::move(finished)](const Outcome<ProductPlan>& outcome) {
          finished(Outcome<void>::of([&] {
            ProductPlan plan = outcome.value();
            plan.display.onApplied = onApplied;
            model.plans().present(std::move(plan.changeSet), std::move(plan.display));
          }));
        }));
  };
}

}  // namespace cvn::app
