/*
 * Holds the steps of a plan job that need AppModel's full definition, which the header with the
 * runPlan template only forward-declares: reading the inputs, queueing the plan, naming the job's
 * owner and filing unseen failures.
 */
#include "app/model/plan_job.h"

#include "app/model/accounts_model.h"
#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/error_message.h"
#include "app/model/plan_queue.h"
#include "app/model/selected_client.h"

namespace cvn::app {

PlanInputs gatherPlanInputs(AppModel& model, std::string appID) {
  SelectedClient selected = selectedClient(model.accounts());
  PlanInputs inputs;
  inputs.appID = std::move(appID);
  inputs.accountKeyID = selected.account.credentials.keyID;
  inputs.now = selected.client->now();
  // Moved only after the clock was read through it on the line above.
  inputs.client = std::move(selected.client);
  inputs.platform = model.catalogue().platform();
  inputs.folders = model.folders();
  inputs.environment = model.environment();
  inputs.transport = model.transport();
  return inputs;
}

void queuePlan(AppModel& model, changes::ChangeSet changeSet, PlannedChange::Display display) {
  model.plans().present(std::move(changeSet), std::move(display));
}

namespace plan_job_detail {

QObject* owner(AppModel& model) { return &model.plans(); }

// The text is dropped; the call is made for the report, whose context names this line.
void fileUnseen(const std::exception_ptr& error) { errorMessage(error); }

}  // namespace plan_job_detail
}  // namespace cvn::app
