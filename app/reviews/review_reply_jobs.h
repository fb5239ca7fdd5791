#pragma once
// Reply plans from the review list: a reply to a review (replacing its reply when it has one) or
// the removal of its reply, planned by the core off the GUI thread with the selected account,
// saved and handed to AppModel for review. A planning job outlives the list that started it: the
// plan is handed over whenever the core answers (so plans queue in the order they finish), and only
// the report back to the list is dropped once the list is gone. GUI thread only.

#include <functional>
#include <optional>

#include <QString>

#include "app/model/outcome.h"
#include "app/sheet/planned_change.h"
#include "core/reviews/review_rows.h"

namespace cvn::app {

class AppModel;

inline constexpr char replyNote[] = "Replies are public and moderated by Apple before they appear.";
inline constexpr char noReplyToDelete[] = "That review has no reply to delete.";

// What the plan sheet shows of a reply plan ("Reply to <nickname>" with the moderation note) and of
// a removal ("Delete reply to <nickname>", nothing more); `reload` runs once the plan is applied.
PlannedChange::Display replyDisplay(const reviews::ReviewRow& row, std::function<void()> reload);
PlannedChange::Display deleteReplyDisplay(const reviews::ReviewRow& row, std::function<void()> reload);

// How a planning job ends for the list: none when the plan was handed over, else the error line's
// text (the error already reported). Always a success outcome.
using PlanReport = Done<std::optional<QString>>;

// Plans `text` (as typed; the core trims it) as the reply to `row`, replacing the row's reply when
// it has one.
void planReviewReply(AppModel& model, const reviews::ReviewRow& row, const QString& text,
                     std::function<void()> reload, PlanReport report);
// Plans the removal of `row`'s reply; "That review has no reply to delete." when the review, read
// afresh, has none.
void planReviewReplyDeletion(AppModel& model, const reviews::ReviewRow& row, std::function<void()> reload,
                             PlanReport report);

}  // namespace cvn::app
