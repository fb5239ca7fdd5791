#pragma once
// The texts of the reviews screens, as pure functions of the core's review values: a row's stars
// and their spoken form, its territory and day, its reply line, the reply sheet's counter and
// when a reply may be planned, and the inbox's summary, failure label and failure lines. Pure
// functions over values; thread-safe; nothing throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QString>
#include <QStringList>

#include "core/reviews/review_replies.h"
#include "core/reviews/review_rows.h"

namespace cvn::app {

// The longest reply App Store Connect takes, in Unicode scalars (the planner's own limit).
inline constexpr std::size_t replyLimit = reviews::ReviewReplies::maxReplyLength;

// "★" for each point of the rating and "☆" up to five, the rating first kept within 0...5 (a
// rating from outside can be any integer): 3 gives "★★★☆☆", 9 "★★★★★", -2 "☆☆☆☆☆".
QString starsText(std::int64_t rating);
// The spoken form of the stars, with the rating as given: "3 out of 5 stars".
QString starsAccessibleName(std::int64_t rating);
// The territory, " · " and the first ten characters (grapheme clusters) of `created`: for the
// API's date-times, its day ("USA · 2024-03-01").
QString reviewMetaLine(const reviews::ReviewRow& row);
// "Your reply · " and the reply's state in display words ("Your reply · Pending Publish").
QString replyStateLine(const reviews::ReviewRow::Response& response);
// The row's first button: "Edit Reply…" with a reply, else "Reply…".
QString replyButtonTitle(const reviews::ReviewRow& row);
// The reply sheet's title: "Edit Reply" with a reply, else "Reply".
QString replySheetTitle(const reviews::ReviewRow& row);

// What the reply sheet shows of a typed reply: its length in Unicode scalars as typed (blanks
// and line breaks included), whether that is over the limit, and whether it may be planned (not
// blank after trimming white space and line breaks, and not over the limit).
struct ReplyCount {
  std::size_t scalars = 0;
  bool over = false;
  bool acceptable = false;
};
ReplyCount replyCount(const QString& text);
// "<scalars>/5970", digits without grouping.
QString replyCounterText(const ReplyCount& count);

// "N unanswered across M apps" and, with replies awaiting moderation, ", K replies awaiting
// Apple's moderation"; the nouns stay plural for every count.
QString inboxSummary(const reviews::ReviewInbox& inbox);
// Whether the inbox is "Inbox zero": no review listed and no app failed.
bool inboxIsEmpty(const reviews::ReviewInbox& inbox);
// "No unanswered reviews in the last 90 days across M apps."
QString inboxZeroDescription(const reviews::ReviewInbox& inbox);
// "1 app could not be checked; this list is incomplete", "2 apps could not …".
QString failedAppsLabel(std::size_t count);
// One "<name>: <error>" line per failed app, by app ID in text order ("100" before "99"); the
// name is what `nameOf` gives for the ID.
QStringList failedAppLines(const std::map<std::string, std::string>& failed,
                           const std::function<QString(const std::string&)>& nameOf);

}  // namespace cvn::app
