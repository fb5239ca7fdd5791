// Review rows and filters: the --rating and --since texts, rows built from review pages with and
// without their replies, and the JSON forms the command-line tool prints.

#include "core/reviews/review_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "core/reviews/testing/review_pages.h"
#include "testing/caught_asc_error.h"

namespace cvn::reviews {
namespace {

using api::JSONValue;
using cvn::testing::caughtASCError;

// Both parameterized suites below share this pair. The "!" marker cannot clash with a real result,
// since ratings come out as digits and commas and days as digits and hyphens.
struct TextCase {
  std::string text;
  std::string expected;  // "!" for a refusal
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failing case would be printed as raw bytes instead of its text.
void PrintTo(const TextCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class RatingTest : public ::testing::TestWithParam<TextCase> {};

// One body covers both outcomes: "!" expects a throw, other values expect the returned text. Every
// refusal carries the same message, so a refused case shows that the text was turned down but not
// for which reason.
TEST_P(RatingTest, GivesTheFilterTextOrRefuses) {
  const TextCase& c = GetParam();
  if (c.expected == "!") {
    EXPECT_EQ(caughtASCError([&] { Reviews::parseRating(c.text); }).message(), Reviews::ratingMessage);
  } else {
    EXPECT_EQ(Reviews::parseRating(c.text), c.expected);
  }
}

// Results are sorted and free of duplicates, so "2,2,1-2" gives "1,2". A missing range end is
// tolerated ("-3" is 3) and so is a doubled hyphen ("1--3" is 1 to 3), but a blank between hyphens
// is refused ("1- -2"). Spaces around numbers are accepted, a newline is not. The twenty-digit
// number exceeds 64 bits and has to end in the same refusal, not wrap into range.
INSTANTIATE_TEST_SUITE_P(Texts, RatingTest,
                         ::testing::Values(TextCase{"4", "4"}, TextCase{"5,1", "1,5"}, TextCase{"3-1", "1,2,3"},
                                           TextCase{" 1 - 2 , 5 ", "1,2,5"}, TextCase{"2,2,1-2", "1,2"},
                                           TextCase{"1--3", "1,2,3"}, TextCase{"-3", "3"}, TextCase{"3-", "3"},
                                           TextCase{"+4", "4"}, TextCase{"", ""}, TextCase{"  ", ""},
                                           TextCase{",,", ""}, TextCase{"0", "!"}, TextCase{"6", "!"},
                                           TextCase{"1-6", "!"}, TextCase{"1-2-3", "!"}, TextCase{"a", "!"},
                                           TextCase{"1,x", "!"}, TextCase{"1- -2", "!"}, TextCase{"++4", "!"},
                                           TextCase{"99999999999999999999", "!"}, TextCase{"1\n", "!"}));

class SinceTest : public ::testing::TestWithParam<TextCase> {};

// At 10:00 UTC on 31 March 2024.
TEST_P(SinceTest, GivesTheDayOrRefuses) {
  // The last day of a 31-day month in a leap year makes month steps hit days that do not exist:
  // one month back would be 31 February, so "1m" gives 2024-02-29. The ten hours check that the
  // time of day does not shift the result.
  const auto now = std::chrono::sys_days(std::chrono::year(2024) / 3 / 31) + std::chrono::hours(10);
  const TextCase& c = GetParam();
  if (c.expected == "!") {
    EXPECT_EQ(caughtASCError([&] { Reviews::parseSince(c.text, now); }).message(), Reviews::sinceMessage);
  } else {
    EXPECT_EQ(Reviews::parseSince(c.text, now), c.expected);
  }
}

// 31 March is day 91 of 2024, so "90d" lands on 1 January. "13M" reaches February 2023, which has
// 28 days. "2025y" would lead to year -1 and is refused, while "2024-13-45" passes because a
// written day is checked for its shape alone. Unit letters work in either case, and a number
// without a unit is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, SinceTest,
    ::testing::Values(TextCase{"2024-01-05", "2024-01-05"}, TextCase{" \t2024-01-05 ", "2024-01-05"},
                      TextCase{"2024-13-45", "2024-13-45"}, TextCase{"7d", "2024-03-24"}, TextCase{"1m", "2024-02-29"},
                      TextCase{"13M", "2023-02-28"}, TextCase{"2Y", "2022-03-31"}, TextCase{"2 y", "2022-03-31"},
                      TextCase{"0d", "2024-03-31"}, TextCase{"90d", "2024-01-01"}, TextCase{"90", "!"},
                      TextCase{"d", "!"}, TextCase{"1w", "!"}, TextCase{"-1d", "!"}, TextCase{"1.5m", "!"},
                      TextCase{"99999999999999999999d", "!"}, TextCase{"9999999y", "!"},
                      TextCase{"2025y", "!"}, TextCase{"2024-1-05", "!"}));

TEST(ReviewRowsTest, RowsTakeTheirReplyFromTheRelationshipAndTheIncludedResources) {
  // P4 is not among the included resources but P1 is, so code that took the second identifier, or
  // the first one it could find, would show "Thanks!" here instead of empty texts.
  JSONValue twoReplies = testing::review("R4", "2024-03-01T00:00:00Z");
  (*twoReplies.ifObject())["relationships"] = JSONValue::object(
      {{"response", JSONValue::object({{"data", JSONValue::array({
                                                    JSONValue::object({{"type", "customerReviewResponses"}, {"id", "P4"}}),
                                                    JSONValue::object({{"type", "customerReviewResponses"}, {"id", "P1"}}),
                                                })}})}});
  // Has neither attributes nor relationships, so its row must fall back to the defaults.
  JSONValue bare = JSONValue::object({{"type", "customerReviews"}, {"id", "R5"}});
  // An empty identifier list means no reply, unlike an identifier whose resource is absent.
  JSONValue emptyList = testing::review("R6", "");
  (*emptyList.ifObject())["relationships"] =
      JSONValue::object({{"response", JSONValue::object({{"data", JSONValue::array({})}})}});
  // The number 3 stands where text is expected, so these attributes cannot be read as a reply's.
  JSONValue oddReply = JSONValue::object(
      {{"type", "customerReviewResponses"}, {"id", "P7"}, {"attributes", JSONValue::object({{"state", 3}})}});
  // Shares the ID P2 with the real reply and comes before it in the included list, so a lookup by
  // ID alone would stop at this one.
  JSONValue otherType = JSONValue::object(
      {{"type", "customerReviews"}, {"id", "P2"}, {"attributes", JSONValue::object({{"title", "not a reply"}})}});

  const ReviewPage page = api::decode<ReviewPage>(testing::page(
      {testing::review("R1", "2024-03-03T08:00:00Z", "P1"), testing::review("R2", "2024-03-02T08:00:00Z", "P2"),
       testing::review("R3", "2024-03-01T08:00:00Z"), twoReplies, bare, emptyList,
       testing::review("R7", "2024-02-01T00:00:00Z", "P7")},
      {.included = {otherType, testing::reply("P1", "Thanks!"), oddReply, testing::reply("P2", "Other")}}));
  // The row indexes used below rely on rows keeping the page order, R1 to R7.
  const std::vector<ReviewRow> rows = Reviews::rows(page, "A1");
  ASSERT_EQ(rows.size(), 7u);

  // The rating, nickname, territory and reply state and date come from the helpers in testing, not
  // from the arguments above. Changing those defaults means changing this expectation too.
  EXPECT_EQ(rows[0], (ReviewRow{"R1", "A1", 4, "Title R1", "Body R1", "nick", "GBR", "2024-03-03T08:00:00Z",
                                ReviewRow::Response{"P1", "PUBLISHED", "Thanks!", "2024-03-02T10:00:00Z"}, std::nullopt}));
  // P2 is found past an included resource of another type with the same ID.
  EXPECT_EQ(rows[1].response->body, "Other");
  EXPECT_FALSE(rows[2].response);
  // The first identifier of a list names the reply.
  EXPECT_EQ(rows[3].response, (ReviewRow::Response{"P4", "", "", ""}));
  EXPECT_EQ(rows[4], (ReviewRow{"R5", "A1", 0, "", "", "", "", "", std::nullopt, std::nullopt}));
  EXPECT_FALSE(rows[5].response);
  // Attributes of another shape keep the reply with its ID alone.
  EXPECT_EQ(rows[6].response, (ReviewRow::Response{"P7", "", "", ""}));

  // A page without included resources still counts the named reply.
  const ReviewPage withoutIncluded = api::decode<ReviewPage>(testing::page({testing::review("R1", "x", "P1")}));
  EXPECT_EQ(Reviews::rows(withoutIncluded, "").front().response, (ReviewRow::Response{"P1", "", "", ""}));
}

// The days are those written in the timestamp, whatever its offset. In UTC the first value is
// already 2 March, the second is still 29 February and the third is already 1 March, so converting
// would reverse the second and third results.
TEST(ReviewRowsTest, CreationDaysCompareAsTextWithoutTimeZones) {
  auto before = [](std::string created, std::string since) {
    ReviewRow row;
    row.created = std::move(created);
    return Reviews::createdBefore(row, since);
  };
  EXPECT_FALSE(before("2024-03-01T23:59:59-08:00", "2024-03-01"));
  EXPECT_FALSE(before("2024-03-01T00:00:00+14:00", "2024-03-01"));
  EXPECT_TRUE(before("2024-02-29T23:59:59-08:00", "2024-03-01"));
  // A review without a date therefore counts as older than any --since day and is filtered out.
  EXPECT_TRUE(before("", "2024-03-01"));
}

TEST(ReviewRowsTest, JSONFormsWriteResponseAlwaysAndAppNameAndTotalOnlyWhenSet) {
  ReviewRow bare{"R1", "A1", 5, "T", "B", "N", "USA", "2024-03-01T00:00:00Z", std::nullopt, std::nullopt};
  // The whole text is compared, so this pins the key order and the null response as well as the
  // values. The app name is left out.
  EXPECT_EQ(bare.toJSON().compact(),
            R"({"id":"R1","app_id":"A1","rating":5,"title":"T","body":"B","nickname":"N","territory":"USA",)"
            R"("created":"2024-03-01T00:00:00Z","response":null})");

  ReviewRow answered = bare;
  answered.response = ReviewRow::Response{"P1", "PENDING_PUBLISH", "Thanks", ""};
  answered.appName = "Tidewatch";
  // The count of 1 is passed by hand and matches the one row without a response.
  const ReviewList list{"A1", {bare, answered}, 1, std::nullopt};
  EXPECT_EQ(list.toJSON().compact().find("\"total\""), std::string::npos);
  // Equality compares all members, so a key that is written but not read back, or the reverse,
  // fails here.
  EXPECT_EQ(api::decode<ReviewList>(list.toJSON().compact()), list);
  ReviewList counted = list;
  counted.total = 250;
  EXPECT_EQ(api::decode<ReviewList>(counted.toJSON().compact()), counted);
  EXPECT_NE(answered.toJSON().compact().find(R"("app_name":"Tidewatch")"), std::string::npos);

  // The three different numbers would expose counters swapped between writing and reading. They
  // need not agree with the single row, which even has a reply.
  const ReviewInbox inbox{{answered}, 1, 2, 3, {{"A2", "Network error: down"}}};
  EXPECT_EQ(api::decode<ReviewInbox>(inbox.toJSON().compact()), inbox);
  EXPECT_NE(inbox.toJSON().compact().find(R"("awaiting_moderation":2,"apps_checked":3,"failed":{"A2":)"),
            std::string::npos);
  // Reading requires the keys the forms always write.
  EXPECT_THROW(api::decode<ReviewRow>(R"({"id":"R1","app_id":"A1","rating":5})"), api::DecodingError);
}

}  // namespace
}  // namespace cvn::reviews
