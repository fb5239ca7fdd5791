// Reply plans over a scripted App Store Connect: the text checks, the review read with its reply,
// and the items with their checks. Applied end to end in reviews_demo_test.

#include "core/reviews/review_replies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/reviews/testing/review_pages.h"
#include "testing/caught_asc_error.h"

namespace cvn::reviews {
namespace {

using api::JSONValue;
using changes::ChangeRequest;
using cvn::testing::ScriptedAnswer;
using cvn::testing::caughtASCError;
using testing::review;

// The scripted answers are looked up by these request lines, so they must match what loadReview
// builds, including the query include=response.
constexpr std::string_view kReviewLine = "GET /v1/customerReviews/R1?include=response";
constexpr std::string_view kReplyLine = "GET /v1/customerReviews/R1/response";

std::string repeated(std::string_view text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// An item holds its request encoded in the payload; decoding it lets a test compare the whole
// ChangeRequest at once.
ChangeRequest requestOf(const changes::ChangeItem& item) { return item.payload->decode<ChangeRequest>(); }

// Scripts the two reads that planning can make, the review and its reply. A test that leaves the
// second one unscripted expects it not to be made.
class ReplyPlanTest : public testing::ScriptedReviewsTest {
 protected:
  // Review R1 as App Store Connect answers it, with `included` resources.
  void serveReview(JSONValue resource, std::vector<JSONValue> included = {}) {
    JSONValue::Object document{{"data", std::move(resource)}};
    // Left out when empty, so a review can name a reply that the answer does not include.
    if (!included.empty()) document.emplace("included", JSONValue(std::move(included)));
    on(std::string(kReviewLine), ScriptedAnswer::status(200, JSONValue(std::move(document)).serialized()));
  }
  // A successful answer with null data, which is a different path through loadReview from a read
  // that fails.
  void serveNoReply() {
    on(std::string(kReplyLine), ScriptedAnswer::status(200, R"({"data": null})"));
  }
  // The time comes from the fixture's clock, so creation and expiry times can be compared exactly.
  // The empty stop token never asks for a stop.
  ReviewReplies::Plan reply(std::string_view text, bool replace = false) {
    return ReviewReplies::planReply(*client, "KEY1", "R1", text, replace, clock.now(), {});
  }
};

// Covers both sides of the length limit. The refusals come first, while no answer is scripted, so
// that the empty request log proves the text is checked before the review is read.
TEST_F(ReplyPlanTest, TextsAreCheckedInScalarsBeforeTheReviewIsRead) {
  // U+3000, the ideographic space, is trimmed like the ASCII white space, which leaves nothing.
  EXPECT_EQ(caughtASCError([&] { reply(" \n\t\u3000\r\n"); }).message(), ReviewReplies::textRequiredMessage);
  EXPECT_EQ(caughtASCError([&] { reply(repeated("a", 5971)); }).message(),
            "Reply is 5971 characters; App Store Connect allows 5970");
  // A flag is two scalars.
  EXPECT_EQ(caughtASCError([&] { reply(repeated("\U0001F1E9\U0001F1EA", 2986)); }).message(),
            "Reply is 5972 characters; App Store Connect allows 5970");
  // The three refused texts above caused no request at all.
  EXPECT_TRUE(lines().empty());

  serveReview(review("R1", "2024-03-01T00:00:00Z"));
  serveNoReply();
  // Exactly 5970 scalars pass, so the limit is inclusive. Each emoji takes four bytes, hence the
  // factor.
  EXPECT_EQ(reply(repeated("\U0001F600", 5970)).text->size(), 4u * 5970);
  // 2985 flags of two scalars are again 5970. The two spaces and the newline would make 5973, so
  // this passes only if trimming comes before counting. A flag takes eight bytes.
  EXPECT_EQ(reply("  " + repeated("\U0001F1E9\U0001F1EA", 2985) + "\n").text->size(), 8u * 2985);
}

// Pins the whole plan for the simplest case: the change set's header, the one item and the exact
// request with its two checks.
TEST_F(ReplyPlanTest, AReplyToAReviewWithoutReplyIsOnePostWithItsChecks) {
  serveReview(review("R1", "2024-03-01T00:00:00Z"));
  serveNoReply();
  // Invalid UTF-8 becomes U+FFFD before trimming, so the plan is valid JSON.
  const ReviewReplies::Plan plan = reply("  Thanks \xff for the review!\n");
  ASSERT_TRUE(plan.changeSet);
  const changes::ChangeSet& set = *plan.changeSet;
  const std::string text = "Thanks \xEF\xBF\xBD for the review!";
  EXPECT_EQ(plan.text, text);
  EXPECT_FALSE(plan.review.response);
  EXPECT_EQ(plan.review.id, "R1");
  // The row has no app because loadReview passes an empty app ID.
  EXPECT_EQ(plan.review.appID, "");

  EXPECT_EQ(set.command, "reply");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "");
  EXPECT_EQ(set.platform, "");
  EXPECT_FALSE(set.version);
  // The creation time is cut to whole seconds, and the plan expires 1800 seconds, half an hour,
  // after that cut time.
  EXPECT_EQ(set.created, std::chrono::floor<std::chrono::seconds>(clock.now()));
  EXPECT_EQ(set.expires, set.created + std::chrono::seconds(1800));
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  // The ID equals its lowercased form, so it holds no capital letters.
  EXPECT_EQ(set.id, platform::lowercased(set.id));
  EXPECT_TRUE(set.unchanged.empty());

  ASSERT_EQ(set.items.size(), 1u);
  const changes::ChangeItem& item = set.items[0];
  EXPECT_EQ(item.action, "request");
  EXPECT_EQ(item.resourceType, "customerReviewResponses");
  EXPECT_EQ(item.resourceID, "new");
  EXPECT_EQ(item.field, "reply");
  // No old value, since no reply is being replaced.
  EXPECT_FALSE(item.oldValue);
  EXPECT_EQ(item.newValue, text);
  ChangeRequest expected;
  expected.method = "POST";
  expected.path = "/v1/customerReviewResponses";
  expected.body = JSONValue::parse(R"({"data": {"type": "customerReviewResponses",
      "attributes": {"responseBody": "Thanks \ufffd for the review!"},
      "relationships": {"review": {"data": {"type": "customerReviews", "id": "R1"}}}}})");
  // The null JSONValue as the expected data.id stands for a review without a reply.
  expected.precondition = ChangeRequest::Check{"/v1/customerReviews/R1/response", std::nullopt, "data.id", JSONValue(),
                                               std::nullopt};
  expected.verify = ChangeRequest::Check{"/v1/customerReviews/R1/response", std::nullopt,
                                         "data.attributes.responseBody", JSONValue(text), std::nullopt};
  expected.output = "response_id";
  expected.outputPointer = "data.id";
  EXPECT_EQ(requestOf(item), expected);
  EXPECT_NO_THROW(changes::changeSetFileText(set));

  // Two plans within one second: different ids, the same creation time.
  const ReviewReplies::Plan again = reply("Thanks");
  // The clock gives both plans the same creation time, so the ID must differ by something other
  // than that time.
  EXPECT_NE(again.changeSet->id, set.id);
  EXPECT_EQ(again.changeSet->created, set.created);
}

// The same review is planned twice, without and with `replace`, to show that the flag alone
// decides between a refusal and a two-step plan.
TEST_F(ReplyPlanTest, AnExistingReplyIsRefusedWithItsStateOrReplacedAfterItsRemoval) {
  // The third argument makes the review name P1, and the included list carries P1's texts.
  serveReview(review("R1", "2024-03-01T00:00:00Z", "P1"), {testing::reply("P1", "Old thanks", "PENDING_PUBLISH")});
  EXPECT_EQ(caughtASCError([&] { reply("New thanks"); }).message(),
            "This review already has a reply (PENDING_PUBLISH). Pass --replace to delete it and post this one");

  const ReviewReplies::Plan plan = reply("New thanks", true);
  EXPECT_EQ(plan.review.response, (ReviewRow::Response{"P1", "PENDING_PUBLISH", "Old thanks", "2024-03-02T10:00:00Z"}));
  ASSERT_EQ(plan.changeSet->items.size(), 2u);
  const changes::ChangeItem& removal = plan.changeSet->items[0];
  // Comparing with deleteItem shows that the planner passes the right arguments. The checks that
  // follow pin what deleteItem itself builds, which this comparison cannot show.
  EXPECT_EQ(removal, ReviewReplies::deleteItem("R1", "P1", "Old thanks"));
  EXPECT_EQ(removal.field, "delete reply");
  EXPECT_EQ(removal.resourceID, "P1");
  EXPECT_EQ(removal.oldValue, "Old thanks");
  EXPECT_FALSE(removal.newValue);
  ChangeRequest expected;
  expected.method = "DELETE";
  expected.path = "/v1/customerReviewResponses/P1";
  expected.precondition = ChangeRequest::Check{"/v1/customerReviews/R1/response", std::nullopt, "data.id",
                                               JSONValue("P1"), std::nullopt};
  expected.verify =
      ChangeRequest::Check{"/v1/customerReviews/R1/response", std::nullopt, "data.id", JSONValue(), std::nullopt};
  EXPECT_EQ(requestOf(removal), expected);
  // The removed text appears in both items: as the old value of the removal and as the old value
  // of the new reply.
  EXPECT_EQ(plan.changeSet->items[1].oldValue, "Old thanks");
  EXPECT_EQ(plan.changeSet->items[1].newValue, "New thanks");
  // The reply came with the review: it is not read again.
  EXPECT_EQ(transport->count(kReplyLine), 0u);
}

// The review names P1 but nothing is included, so the ID is known and the state and body are
// empty. That is why the message below shows empty parentheses.
TEST_F(ReplyPlanTest, AReplyNamedButNotIncludedCountsWithEmptyTexts) {
  serveReview(review("R1", "2024-03-01T00:00:00Z", "P1"));
  EXPECT_EQ(caughtASCError([&] { reply("Thanks"); }).message(),
            "This review already has a reply (). Pass --replace to delete it and post this one");
  // The ID is enough to plan the removal; the old text is recorded as empty.
  const ReviewReplies::Plan removal = ReviewReplies::planDelete(*client, "KEY1", "R1", clock.now(), {});
  ASSERT_TRUE(removal.changeSet);
  EXPECT_EQ(removal.changeSet->command, "delete-reply");
  EXPECT_EQ(removal.changeSet->items, std::vector{ReviewReplies::deleteItem("R1", "P1", "")});
  EXPECT_FALSE(removal.text);
  // The linkage settles the matter, so loadReview returns before its second read.
  EXPECT_EQ(transport->count(kReplyLine), 0u);
}

TEST_F(ReplyPlanTest, AReplyTheReviewDoesNotNameIsReadSeparatelyAndAFailedReadMeansNone) {
  // Served without a linkage, which is what sends loadReview to the reply path.
  serveReview(review("R1", "2024-03-01T00:00:00Z"));
  on(std::string(kReplyLine),
     ScriptedAnswer::status(200, JSONValue::object({{"data", testing::reply("P9", "Hidden", "PUBLISHED")}}).serialized()));
  EXPECT_EQ(ReviewReplies::loadReview(*client, "R1", {}).response,
            (ReviewRow::Response{"P9", "PUBLISHED", "Hidden", "2024-03-02T10:00:00Z"}));
  EXPECT_EQ(ReviewReplies::currentResponse(*client, "R1", {}).id, "P9");

  // Scripting the same line again replaces its answer. loadReview now takes the 403 for no reply,
  // where the P9 answer gave one.
  on(std::string(kReplyLine), ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "No"));
  EXPECT_FALSE(ReviewReplies::loadReview(*client, "R1", {}).response);
}

// Planning a removal with nothing to remove is a normal result, not an error: the review comes
// back without a change set.
TEST_F(ReplyPlanTest, RemovingWhereThereIsNoReplyPlansNothing) {
  serveReview(review("R1", "2024-03-01T00:00:00Z"));
  serveNoReply();
  const ReviewReplies::Plan plan = ReviewReplies::planDelete(*client, "KEY1", "R1", clock.now(), {});
  EXPECT_FALSE(plan.changeSet);
  EXPECT_EQ(plan.review.id, "R1");
  const ReviewReplies::CurrentResponse current = ReviewReplies::currentResponse(*client, "R1", {});
  EXPECT_FALSE(current.id);
  EXPECT_FALSE(current.state);
}

// Both planners read through loadReview, so both report a missing review in the same way.
TEST_F(ReplyPlanTest, AMissingReviewIsNamedAndOtherErrorsPassThrough) {
  on(std::string(kReviewLine), ScriptedAnswer::apiError(404, "NOT_FOUND", "There is no resource"));
  EXPECT_EQ(caughtASCError([&] { reply("Thanks"); }).message(), "No review with id R1");
  EXPECT_EQ(caughtASCError([&] { ReviewReplies::planDelete(*client, "KEY1", "R1", clock.now(), {}); }).kind(),
            api::ASCError::Kind::notFound);
  // A 401 keeps its own kind, since only a 404 is turned into notFound.
  on(std::string(kReviewLine), ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Expired"));
  EXPECT_EQ(caughtASCError([&] { reply("Thanks"); }).kind(), api::ASCError::Kind::unauthorized);
  // A review ID is one path segment.
  EXPECT_EQ(caughtASCError([&] { ReviewReplies::planReply(*client, "KEY1", "R1/../../apps", "Thanks", false, clock.now(), {}); })
                .kind(),
            api::ASCError::Kind::invalidInput);
}

}  // namespace
}  // namespace cvn::reviews
