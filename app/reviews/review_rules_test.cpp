/*
 * Pins the exact wording and the edge cases of the review text functions. The tests build review
 * values by hand, without a client or widgets, and compare whole strings, so a changed word or
 * separator fails here. Tables of cases cover the stars, the date and the reply counter; the other
 * tests change one value step by step.
 */
#include "app/reviews/review_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

// Checks both forms side by side, since they differ on purpose: for 9 the stars stop at five while
// the spoken text still says 9.
TEST(ReviewTextsTest, StarsClampTheRatingButTheSpokenFormKeepsIt) {
  struct Case {
    std::int64_t rating;
    const char* stars;
    const char* spoken;
  };
  const Case cases[] = {
      {5, "★★★★★", "5 out of 5 stars"},
      {1, "★☆☆☆☆", "1 out of 5 stars"},
      {0, "☆☆☆☆☆", "0 out of 5 stars"},
      {9, "★★★★★", "9 out of 5 stars"},
      {-2, "☆☆☆☆☆", "-2 out of 5 stars"},
      // Any integer the API sends arrives here; a huge one must not build gigabytes of stars.
      {std::numeric_limits<std::int64_t>::max(), "★★★★★", "9223372036854775807 out of 5 stars"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starsText(c.rating), QString::fromUtf8(c.stars)) << c.rating;
    EXPECT_EQ(starsAccessibleName(c.rating), QString::fromUtf8(c.spoken)) << c.rating;
  }
}

// The accented case holds ten clusters in 20 UTF-16 units, so cutting at ten units would keep just
// five of them. The short and the empty date check that the cut stops at the end of the text.
TEST(ReviewTextsTest, MetaLineShowsTheTerritoryAndTheFirstTenCharactersOfTheDate) {
  struct Case {
    const char* created;
    const char* line;
  };
  const Case cases[] = {
      {"2024-03-01T09:15:00-07:00", "USA · 2024-03-01"},
      {"2024", "USA · 2024"},
      {"", "USA · "},
      // Ten user-perceived characters: "e" with a combining accent counts once and stays whole.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301xyz",
       "USA · e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
  };
  for (const Case& c : cases) {
    reviews::ReviewRow row;
    row.territory = "USA";
    row.created = c.created;
    EXPECT_EQ(reviewMetaLine(row), QString::fromUtf8(c.line)) << c.created;
  }
}

TEST(ReviewTextsTest, ReplyTextsFollowWhetherTheRowHasAReply) {
  reviews::ReviewRow row;
  EXPECT_EQ(replyButtonTitle(row), "Reply…");
  EXPECT_EQ(replySheetTitle(row), "Reply");
  // The second value is the state, which replyStateLine below turns from PENDING_PUBLISH into
  // "Pending Publish".
  row.response = reviews::ReviewRow::Response{"r1", "PENDING_PUBLISH", "Thanks", ""};
  EXPECT_EQ(replyButtonTitle(row), "Edit Reply…");
  EXPECT_EQ(replySheetTitle(row), "Edit Reply");
  EXPECT_EQ(replyStateLine(*row.response), "Your reply · Pending Publish");
}

// The limit is written out as 5970 instead of replyLimit, so a change of the core's limit shows up
// here. The cases at 5970 and 5971 fix the boundary as inclusive, and the one with trailing
// blanks, 5960 + 20 = 5980, shows that length is measured before trimming.
TEST(ReviewTextsTest, CounterCountsScalarsAsTypedAndRefusesBlankOrLongReplies) {
  struct Case {
    const char* name;
    QString text;
    std::size_t scalars;
    bool over;
    bool acceptable;
  };
  const Case cases[] = {
      {"empty", QString(), 0, false, false},
      {"blanks and line breaks only", QStringLiteral(" \n\t\u2028 "), 5, false, false},
      {"a flag is two scalars", QStringLiteral("\U0001F1E9\U0001F1EA"), 2, false, true},
      {"a combining accent counts apart", QStringLiteral("e\u0301"), 2, false, true},
      {"exactly the limit", QString(5970, QLatin1Char('a')), 5970, false, true},
      {"one over the limit", QString(5971, QLatin1Char('a')), 5971, true, false},
      {"trailing blanks count", QString(5960, QLatin1Char('a')) + QString(20, QLatin1Char(' ')), 5980, true, false},
  };
  for (const Case& c : cases) {
    const ReplyCount count = replyCount(c.text);
    // The case name is streamed into each check because the texts themselves are blank or
    // thousands of characters long and would not tell which case failed.
    EXPECT_EQ(count.scalars, c.scalars) << c.name;
    EXPECT_EQ(count.over, c.over) << c.name;
    EXPECT_EQ(count.acceptable, c.acceptable) << c.name;
    EXPECT_EQ(replyCounterText(count), QString::number(c.scalars) + "/5970") << c.name;
  }
}

TEST(ReviewTextsTest, InboxSummaryStaysPluralAndAddsModerationOnlyWhenCounted) {
  reviews::ReviewInbox inbox;
  inbox.unanswered = 1;
  inbox.appsChecked = 1;
  EXPECT_EQ(inboxSummary(inbox), "1 unanswered across 1 apps");
  inbox.awaitingModeration = 1;
  EXPECT_EQ(inboxSummary(inbox), "1 unanswered across 1 apps, 1 replies awaiting Apple's moderation");
  inbox.unanswered = 16;
  inbox.appsChecked = 8;
  // Back to zero after the step above, to see the moderation clause disappear again and not merely
  // be absent by default.
  inbox.awaitingModeration = 0;
  EXPECT_EQ(inboxSummary(inbox), "16 unanswered across 8 apps");
}

TEST(ReviewTextsTest, InboxZeroOnlyWithoutReviewsAndWithoutFailedApps) {
  reviews::ReviewInbox inbox;
  inbox.appsChecked = 6;
  EXPECT_TRUE(inboxIsEmpty(inbox));
  EXPECT_EQ(inboxZeroDescription(inbox), "No unanswered reviews in the last 90 days across 6 apps.");
  // One failure is enough to end "Inbox zero", although the list of reviews is still empty.
  inbox.failed["42"] = "Forbidden";
  EXPECT_FALSE(inboxIsEmpty(inbox));
}

TEST(ReviewTextsTest, FailedAppsAreCountedAndListedByIDAsText) {
  EXPECT_EQ(failedAppsLabel(1), "1 app could not be checked; this list is incomplete");
  EXPECT_EQ(failedAppsLabel(2), "2 apps could not be checked; this list is incomplete");
  // Written with "99" first, yet "100" is expected first: the keys are strings, and '1' sorts
  // before '9'. The name lookup knows one ID, so the other line shows the caller's fallback name
  // passed through unchanged.
  const std::map<std::string, std::string> failed = {{"99", "Timed out"}, {"100", "Forbidden"}};
  const QStringList lines = failedAppLines(failed, [](const std::string& id) {
    return id == "99" ? QStringLiteral("Quillnote") : "App " + QString::fromStdString(id);
  });
  EXPECT_EQ(lines, QStringList({"App 100: Forbidden", "Quillnote: Timed out"}));
}

}  // namespace
}  // namespace cvn::app
