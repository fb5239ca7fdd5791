// The review operations end to end against the in-process demo server: one app's reviews and the
// inbox of the demo account read through the real client, and replies posted, replaced and removed
// by the real applier, each read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/reviews/review_list.h"
#include "core/reviews/review_replies.h"
#include "core/reviews/reviews_inbox.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"

namespace cvn::reviews {
namespace {

using ::testing::StartsWith;

using demo::testing::kQuillnote;

// GoogleTest builds a new fixture for each test, so each one calls seededDemo() for itself. The
// members depend on their order: client refers into demo, and keyID is read through client, so
// demo has to stay first.
class ReviewsDemoTest : public ::testing::Test {
 protected:
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  client::ASCClient& client = *demo.client;
  const std::string keyID = client.credentials().keyID;
  // One fixed time serves --since parsing, planning and applying, which keeps the review ages in
  // the tests from drifting with the real clock.
  const std::chrono::system_clock::time_point now = demo::testing::fixedNow;
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;

  ReviewList quillnote(const ReviewQuery& query) { return Reviews::list(client, std::string(kQuillnote), query, {}); }
  // The Quillnote review written by `nickname`.
  ReviewRow reviewBy(const std::string& nickname) {
    // A limit of 100 is well above the 8 reviews of this app, so the search sees them all.
    const ReviewList list = quillnote(ReviewQuery(100));
    auto found = std::find_if(list.reviews.begin(), list.reviews.end(),
                              [&](const ReviewRow& row) { return row.nickname == nickname; });
    // An ASSERT cannot be used in a function that returns a value, so a missing nickname is
    // recorded as a failure and an empty row is returned, without dereferencing the end iterator.
    EXPECT_NE(found, list.reviews.end()) << nickname;
    return found == list.reviews.end() ? ReviewRow{} : *found;
  }
  changes::ApplyReport apply(const changes::ChangeSet& set) {
    // The applier is given just the ID and looks the set up in the store, so saving has to come
    // first.
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, keyID, client, now, sleep.function(), {});
  }
};

// The expected counts belong to the seeded demo data: 8 reviews, 6 of them unanswered. Changing
// that data means changing these numbers.
TEST_F(ReviewsDemoTest, OneAppsReviewsComeNewestFirstWithTheirReplies) {
  const ReviewList all = quillnote(ReviewQuery(100));
  ASSERT_EQ(all.reviews.size(), 8u);
  EXPECT_EQ(all.total, 8);
  EXPECT_EQ(all.unanswered, 6);
  // With "greater than" as the order, is_sorted accepts a falling sequence, and neighbours with
  // equal dates pass too.
  EXPECT_TRUE(std::is_sorted(all.reviews.begin(), all.reviews.end(),
                             [](const ReviewRow& a, const ReviewRow& b) { return a.created > b.created; }));
  const ReviewRow answered = reviewBy("jmorales_writes");
  ASSERT_TRUE(answered.response);
  EXPECT_EQ(answered.response->state, "PUBLISHED");
  EXPECT_THAT(answered.response->body, StartsWith("Sorry about that!"));

  // The same 6 as in the full read: the filter must drop the two answered reviews and nothing
  // else, and the count must then equal the number of rows.
  const ReviewList unanswered = quillnote(ReviewQuery(100, std::nullopt, std::nullopt, true, std::nullopt));
  EXPECT_EQ(unanswered.reviews.size(), 6u);
  EXPECT_EQ(unanswered.unanswered, 6);
  // Written 1, 3, 4 and 6 days ago (a few hours earlier each); the one of 9 days ago ends the read.
  EXPECT_EQ(quillnote(ReviewQuery(100, std::nullopt, std::nullopt, false, Reviews::parseSince("7d", now))).reviews.size(),
            4u);
  // Ratings 2 and 3; of those, one from Brazil.
  EXPECT_EQ(quillnote(ReviewQuery(100, Reviews::parseRating("1-3"), std::nullopt, false, std::nullopt)).reviews.size(),
            2u);
  // The territory is given in lower case on purpose, since the query sends it upper-cased.
  EXPECT_EQ(quillnote(ReviewQuery(100, Reviews::parseRating("1-3"), "bra", false, std::nullopt)).reviews.size(), 1u);
}

// Checks the inbox against separate reads of its apps, so the total is not tied to a fixed number.
// Apps without unanswered reviews add no rows but still count in appsChecked.
TEST_F(ReviewsDemoTest, TheInboxHoldsEveryAppsUnansweredReviewsNewestAppFirst) {
  const ReviewInbox inbox = Reviews::inbox(client, ReviewQuery(200), {});
  EXPECT_EQ(inbox.appsChecked, 8);
  EXPECT_TRUE(inbox.failed.empty());
  EXPECT_EQ(inbox.awaitingModeration, 0);
  EXPECT_EQ(inbox.unanswered, static_cast<int>(inbox.reviews.size()));

  int expected = 0;
  std::vector<std::string> groups;
  for (const ReviewRow& row : inbox.reviews) {
    EXPECT_FALSE(row.response);
    // "?" is the inbox's placeholder for an app without a name, so the demo apps must have real
    // ones.
    EXPECT_TRUE(row.appName && !row.appName->empty() && *row.appName != "?");
    // A new group starts whenever the app ID changes. If an app's rows were not adjacent, its ID
    // would appear twice, its reviews would be added to the expected total twice, and the
    // comparison below would fail.
    if (groups.empty() || groups.back() != row.appID) groups.push_back(row.appID);
  }
  std::vector<std::string> newest;
  for (const std::string& appID : groups) {
    const ReviewList list = Reviews::list(client, appID, ReviewQuery(200, std::nullopt, std::nullopt, true, std::nullopt), {});
    expected += list.unanswered;
    // Taking the front row needs a non-empty list, which holds because each app here already has
    // at least one unanswered row in the inbox.
    newest.push_back(list.reviews.front().created);
  }
  EXPECT_EQ(inbox.unanswered, expected);
  // Reading the dates backwards must give a rising sequence, which means the app with the newest
  // review comes first.
  EXPECT_TRUE(std::is_sorted(newest.rbegin(), newest.rend()));
}

// The steps build on each other for one review: post, refuse a second reply, replace, remove. The
// unanswered count goes from 6 to 5 and back to 6, which shows that lists follow the replies too.
TEST_F(ReviewsDemoTest, AReplyIsPostedReplacedAndRemoved) {
  const std::string reviewID = reviewBy("inkwell_amy").id;
  ASSERT_FALSE(reviewID.empty());

  // The spaces and newline around the text are deliberate. The reply read back below has to come
  // without them.
  const ReviewReplies::Plan first = ReviewReplies::planReply(client, keyID, reviewID, " Thank you, Amy!\n", false, now, {});
  changes::ApplyReport report = apply(*first.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  // Stops the test here when the output is missing, because at() would otherwise throw.
  ASSERT_TRUE(report.outputs.contains("response_id"));
  const std::string firstID = report.outputs.at("response_id");
  ReviewRow read = ReviewReplies::loadReview(client, reviewID, {});
  ASSERT_TRUE(read.response);
  EXPECT_EQ(read.response->id, firstID);
  EXPECT_EQ(read.response->body, "Thank you, Amy!");
  EXPECT_EQ(read.response->state, "PENDING_PUBLISH");
  EXPECT_EQ(quillnote(ReviewQuery(100)).unanswered, 5);

  // The refusal comes at planning, before there is a change set to apply, so the first reply stays
  // in place for the next step.
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              ReviewReplies::planReply(client, keyID, reviewID, "Thanks again", false, now, {});
            }).message(),
            "This review already has a reply (PENDING_PUBLISH). Pass --replace to delete it and post this one");
  const ReviewReplies::Plan second = ReviewReplies::planReply(client, keyID, reviewID, "Thanks again", true, now, {});
  // Replacing takes two items, the removal of the old reply and the posting of the new one.
  ASSERT_EQ(second.changeSet->items.size(), 2u);
  report = apply(*second.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  read = ReviewReplies::loadReview(client, reviewID, {});
  ASSERT_TRUE(read.response);
  EXPECT_EQ(read.response->body, "Thanks again");
  EXPECT_EQ(read.response->id, report.outputs.at("response_id"));
  // A different ID proves that a new reply was created and the old one was not edited in place.
  EXPECT_NE(read.response->id, firstID);

  const ReviewReplies::Plan removal = ReviewReplies::planDelete(client, keyID, reviewID, now, {});
  ASSERT_TRUE(removal.changeSet);
  report = apply(*removal.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_FALSE(ReviewReplies::loadReview(client, reviewID, {}).response);
  // With no reply left there is nothing to delete, and planning reports that by giving no change
  // set instead of throwing.
  EXPECT_FALSE(ReviewReplies::planDelete(client, keyID, reviewID, now, {}).changeSet);
  EXPECT_EQ(quillnote(ReviewQuery(100)).unanswered, 6);
}

TEST_F(ReviewsDemoTest, AReplyPostedMeanwhileStopsThePlannedOne) {
  const std::string reviewID = reviewBy("MarmaladeMoth").id;
  // Planned while the review has no reply, so the check at planning passes and the conflict can
  // show only when the plan is applied.
  const ReviewReplies::Plan plan = ReviewReplies::planReply(client, keyID, reviewID, "Mine", false, now, {});

  // Someone answers in App Store Connect between planning and applying.
  using api::JSONValue;
  // Written directly through the client, so neither the stored plan nor the applier knows of this
  // reply beforehand.
  client.write("POST", client::Endpoint("/v1/customerReviewResponses"),
               JSONValue::object({{"data", JSONValue::object({
                                               {"type", "customerReviewResponses"},
                                               {"attributes", JSONValue::object({{"responseBody", "Theirs"}})},
                                               {"relationships",
                                                JSONValue::parse(R"({"review": {"data": {"type": "customerReviews", "id": ")" +
                                                                 reviewID + R"("}}})")},
                                           })}}),
               30, {});

  // The conflict counts as a skipped item, and the reply that got there first must keep its text.
  const changes::ApplyReport report = apply(*plan.changeSet);
  EXPECT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(ReviewReplies::loadReview(client, reviewID, {}).response->body, "Theirs");
}

}  // namespace
}  // namespace cvn::reviews
