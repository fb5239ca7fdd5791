/*
 * Turns the core's review values into the texts and yes/no answers the review widgets show. The
 * functions share no state and can be called in any order; replyCounterText expects the result of
 * replyCount, and the others take core values directly.
 */
#include "app/reviews/review_rules.h"

#include <algorithm>

#include <QTextBoundaryFinder>

#include "app/widgets/display_names.h"
#include "core/platform/text.h"

namespace cvn::app {

QString starsText(std::int64_t rating) {
  // Clamped while still 64 bits wide: narrowing first would turn 4294967299 into 3 and show three
  // stars where five are due.
  const auto filled = static_cast<int>(std::clamp<std::int64_t>(rating, 0, 5));
  return QString(filled, QChar(0x2605)) + QString(5 - filled, QChar(0x2606));
}

QString starsAccessibleName(std::int64_t rating) {
  return QString::number(rating) + QStringLiteral(" out of 5 stars");
}

QString reviewMetaLine(const reviews::ReviewRow& row) {
  const QString created = QString::fromStdString(row.created);
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, created);
  qsizetype end = 0;
  // Stops after ten clusters or at the end of the text: "2024" gives the boundaries 1 to 4 and
  // then ends. toNextBoundary answers -1 when there is no further boundary, which the line below
  // treats as the whole text.
  for (int taken = 0; taken < 10 && end >= 0 && end < created.size(); ++taken) end = clusters.toNextBoundary();
  return QString::fromStdString(row.territory) + QStringLiteral(" · ") + created.left(end < 0 ? created.size() : end);
}

QString replyStateLine(const reviews::ReviewRow::Response& response) {
  return QStringLiteral("Your reply · ") + humanizedState(QString::fromStdString(response.state));
}

QString replyButtonTitle(const reviews::ReviewRow& row) {
  return row.response ? QStringLiteral("Edit Reply…") : QStringLiteral("Reply…");
}

QString replySheetTitle(const reviews::ReviewRow& row) {
  return row.response ? QStringLiteral("Edit Reply") : QStringLiteral("Reply");
}

ReplyCount replyCount(const QString& text) {
  // Counted from UTF-8 because QString::size counts UTF-16 units, in which a flag emoji is 4 long
  // although it is 2 scalars.
  const std::string utf8 = text.toStdString();
  ReplyCount count;
  count.scalars = platform::scalarCount(utf8);
  count.over = count.scalars > replyLimit;
  // Trimming decides only whether the text is blank; the limit applies to the untrimmed length, so
  // 5960 letters and 20 spaces are refused as 5980.
  count.acceptable = !count.over && !platform::trimWhitespace(utf8).empty();
  return count;
}

QString replyCounterText(const ReplyCount& count) {
  return QString::number(count.scalars) + QLatin1Char('/') + QString::number(replyLimit);
}

QString inboxSummary(const reviews::ReviewInbox& inbox) {
  QString text = QString::number(inbox.unanswered) + QStringLiteral(" unanswered across ") +
                 QString::number(inbox.appsChecked) + QStringLiteral(" apps");
  if (inbox.awaitingModeration >= 1) {
    text += QStringLiteral(", ") + QString::number(inbox.awaitingModeration) +
            QStringLiteral(" replies awaiting Apple's moderation");
  }
  return text;
}

// A failed app may hold unanswered reviews, so an empty list alone does not count as an empty
// inbox.
bool inboxIsEmpty(const reviews::ReviewInbox& inbox) { return inbox.reviews.empty() && inbox.failed.empty(); }

QString inboxZeroDescription(const reviews::ReviewInbox& inbox) {
  return QStringLiteral("No unanswered reviews in the last 90 days across ") + QString::number(inbox.appsChecked) +
         QStringLiteral(" apps.");
}

QString failedAppsLabel(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" app") : QStringLiteral(" apps")) +
         QStringLiteral(" could not be checked; this list is incomplete");
}

QStringList failedAppLines(const std::map<std::string, std::string>& failed,
                           const std::function<QString(const std::string&)>& nameOf) {
  QStringList lines;
  // std::map orders its keys as byte strings: the text order of the IDs.
  for (const auto& [appID, error] : failed) lines << nameOf(appID) + QStringLiteral(": ") + QString::fromStdString(error);
  return lines;
}

}  // namespace cvn::app
