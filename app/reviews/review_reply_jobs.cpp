#include "app/reviews/review_reply_jobs.h"

#include <utility>

#include <QPointer>
#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/model/plan_job.h"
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

// Runs `plan(inputs, stop)` through runPlan, then hands the change set over with `display` (its
// onApplied the plan's follow-up); a plan without one ends in "That review has no reply to delete."
// Every failure (no account, the core's refusal, a failed save) becomes the report's text, with the
// error report filed from here; the report is always a success.
template <class Planner>
void runPlanning(AppModel& model, Planner plan, PlannedChange::Display display, PlanReport report) {
  auto onApplied = std::move(display.onApplied);
  runPlan<>(
      model, {.onApplied = std::move(onApplied)},
      [plan, display = std::move(display)](const PlanInputs& inputs, std::stop_token stop) {
        Plan planned = plan(inputs, stop);
        PlanResult<> result;
        result.changeSet = std::move(planned.changeSet);
        result.display = display;
        if (!result.changeSet) result.notice = QString::fromLatin1(noReplyToDelete);
        return result;
      },
      [report = std::move(report)](const Outcome<PlanEnd<>>& end) {
        std::optional<QString> error;
        try {
          error = end.value().notice;
        } catch (...) {
          error = errorMessage(std::current_exception());
        }
        report(Outcome<std::optional<QString>>::success(std::move(error)));
      });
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
      [reviewID = row.id, text = text.toStdString(), replace = row.response.has_value()](const PlanInputs& inputs,
                                                                                          std::stop_token stop) {
        return reviews::ReviewReplies::planReply(*inputs.client, inputs.accountKeyID, reviewID, text, replace,
                                                 inputs.now, stop);
      },
      replyDisplay(row, std::move(reload)), std::move(report));
}

void planReviewReplyDeletion(AppModel& model, const reviews::ReviewRow& row, std::function<void()> reload,
                             PlanReport report) {
  runPlanning(
      model,
      [reviewID = row.id](const PlanInputs& inputs, std::stop_token stop) {
        return reviews::ReviewReplies::planDelete(*inputs.client, inputs.accountKeyID, reviewID, inputs.now, stop);
      },
      deleteReplyDisplay(row, std::move(reload)), std::move(report));
}

}  // namespace cvn::app
