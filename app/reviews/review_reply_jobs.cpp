#include "app/reviews/review_reply_jobs.h"

#include <exception>
#include <memory>
#include <utility>

#include <QPointer>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/model/selected_client.h"
#include "core/reviews/review_replies.h"

namespace cvn::app {

namespace {

using reviews::ReviewReplies::Plan;

// The applied plan's follow-up: the host's reload, whatever the report says.
std::function<void(const changes::ApplyReport&)> reloading(std::function<void()> reload) {
  return [reload = std::move(reload)](const changes::ApplyReport&) {
    if (reload) reload();
  };
}

// Runs `plan(client, keyID, now, stop)` off the GUI thread, then hands the change set over with
// `display`; every failure (no account, the core's refusal, a failed save) becomes the report's
// text, with the error report filed from here.
template <class Planner>
void runPlanning(AppModel& model, Planner plan, PlannedChange::Display display, PlanReport report) {
  SelectedClient selected;
  try {
    selected = selectedClient(model.accounts());
  } catch (...) {
    report(Outcome<std::optional<QString>>::success(errorMessage(std::current_exception())));
    return;
  }
  QPointer<PlanQueue> guarded(&model.plans());
  runInBackground<Plan>(
      {},
      [client = selected.client, keyID = selected.account.credentials.keyID, plan](std::stop_token stop) {
        return plan(*client, keyID, client->now(), stop);
      },
      Done<Plan>([guarded, display = std::move(display), report = std::move(report)](const Outcome<Plan>& outcome) {
        std::optional<QString> error;
        try {
          const Plan& planned = outcome.value();
          if (!planned.changeSet) {
            error = QString::fromLatin1(noReplyToDelete);
          } else if (guarded) {
            guarded->present(*planned.changeSet, display);
          }
        } catch (...) {
          error = errorMessage(std::current_exception());
        }
        report(Outcome<std::optional<QString>>::success(std::move(error)));
      }));
}

}  // namespace

PlannedChange::Display replyDisplay(const reviews::ReviewRow& row, std::function<void()> reload) {
  PlannedChange::Display display;
  display.title = "Reply to " + row.nickname;
  display.notes = {replyNote};
  display.onApplied = reloading(std::move(reload));
  return display;
}

PlannedChange::Display deleteReplyDisplay(const reviews::ReviewRow& row, std::function<void()> reload) {
  PlannedChange::Display display;
  display.title = "Delete reply to " + row.nickname;
  display.onApplied = reloading(std::move(reload));
  return display;
}

void planReviewReply(AppModel& model, const reviews::ReviewRow& row, const QString& text,
                     std::function<void()> reload, PlanReport report) {
  runPlanning(
      model,
      [reviewID = row.id, text = text.toStdString(), replace = row.response.has_value()](
          client::ASCClient& client, const std::string& keyID, auto now, std::stop_token stop) {
        return reviews::ReviewReplies::planReply(client, keyID, reviewID, text, replace, now, stop);
      },
      replyDisplay(row, std::move(reload)), std::move(report));
}

void planReviewReplyDeletion(AppModel& model, const reviews::ReviewRow& row, std::function<void()> reload,
                             PlanReport report) {
  runPlanning(
      model,
      [reviewID = row.id](client::ASCClient& client, const std::string& keyID, auto now, std::stop_token stop) {
        return reviews::ReviewReplies::planDelete(client, keyID, reviewID, now, stop);
      },
      deleteReplyDisplay(row, std::move(reload)), std::move(report));
}

}  // namespace cvn::app
