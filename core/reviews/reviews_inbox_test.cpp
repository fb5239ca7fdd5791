// The reviews inbox over a scripted App Store Connect: per-app reads and failures, the since and
// reply filters, awaiting moderation, and the order and names of the app groups.

#include "core/reviews/reviews_inbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/reviews/review_list.h"
#include "core/reviews/testing/review_pages.h"
#include "testing/caught_asc_error.h"

namespace cvn::reviews {
namespace {

using api::JSONValue;
using cvn::testing::ScriptedAnswer;
using cvn::testing::caughtASCError;
using testing::getLine;
using testing::page;
using testing::review;
using ::testing::ElementsAre;

// The query of one app's read in the inbox.
ReviewQuery perApp(int limit, std::optional<std::string> since = std::nullopt) {
  return ReviewQuery(limit, std::nullopt, std::nullopt, true, std::move(since));
}

class ReviewsInboxTest : public testing::ScriptedReviewsTest {
 protected:
  const client::Endpoint appsEndpoint{"/v1/apps", {{"limit", "200"}, {"fields[apps]", "name"}}};

  static JSONValue app(const std::string& id, std::optional<std::string> name) {
    JSONValue::Object attributes;
    if (name) attributes.emplace("name", *name);
    return JSONValue::object({{"type", "apps"}, {"id", id}, {"attributes", JSONValue(std::move(attributes))}});
  }
  void apps(std::vector<JSONValue> list) {
    on(appsEndpoint, JSONValue::object({{"data", JSONValue(std::move(list))}}).serialized());
  }
  // The per-app page read of the inbox for `query`.
  void reviewsOf(const std::string& appID, std::string body, const ReviewQuery& query = perApp(200)) {
    on(Reviews::pageRequest(appID, query, query.limit), std::move(body));
  }
  static std::vector<std::string> ids(const ReviewInbox& inbox) {
    std::vector<std::string> result;
    for (const ReviewRow& row : inbox.reviews) result.push_back(row.appID + "/" + row.id + "/" + *row.appName);
    return result;
  }
};

TEST_F(ReviewsInboxTest, GathersEveryAppsUnansweredReviewsAndReportsTheFailedOnes) {
  apps({app("A1", "Tidewatch"), app("A2", "Broken"), app("A3", std::nullopt), app("A4", "Quiet")});
  reviewsOf("A1", page({review("R1", "2024-05-02T08:00:00-07:00"), review("R2", "2024-05-01T00:00:00Z", "P2"),
                        review("R3", "2024-04-01T00:00:00Z")}));
  on(getLine(Reviews::pageRequest("A2", perApp(200), 200)), ScriptedAnswer::apiError(403, "FORBIDDEN", "Nope"));
  reviewsOf("A3", page({review("R4", "2024-05-03T01:00:00-07:00")}));
  reviewsOf("A4", page({}));
  replyCheck("R1", std::nullopt);
  replyCheck("R3", "P3");  // awaiting moderation: App Store Connect has a reply the page did not show
  replyCheck("R4", std::nullopt);

  // The caller's unanswered flag is off; the inbox asks for unanswered reviews anyway.
  const ReviewInbox inbox = Reviews::inbox(*client, ReviewQuery(200), {});
  // A3's newest review is newer, so its group comes first; an app without a name shows "?".
  EXPECT_THAT(ids(inbox), ElementsAre("A3/R4/?", "A1/R1/Tidewatch"));
  EXPECT_EQ(inbox.unanswered, 2);
  EXPECT_EQ(inbox.awaitingModeration, 1);
  EXPECT_EQ(inbox.appsChecked, 4);
  ASSERT_EQ(inbox.failed.size(), 1u);
  EXPECT_THAT(inbox.failed.at("A2"), ::testing::HasSubstr("Nope"));
  EXPECT_EQ(transport->count("GET /v1/customerReviews/R2/relationships/response"), 0u);
}

TEST_F(ReviewsInboxTest, SinceDropsOlderRowsOneByOneAndTheLimitIsClamped) {
  apps({app("A1", "Tidewatch"), app("A1", "Duplicate")});
  const ReviewQuery query(0, std::nullopt, std::nullopt, false, "2024-03-01");
  // A row out of order on the page: each row is tested on its own.
  reviewsOf("A1",
            page({review("R1", "2024-03-02T00:00:00Z"), review("R2", "2024-02-29T00:00:00Z"),
                  review("R3", "2024-03-01T00:00:00Z")},
                 {.next = "https://api.appstoreconnect.apple.com/v1/apps/A1/customerReviews?cursor=Mg"}),
            perApp(1, "2024-03-01"));
  replyCheck("R1", std::nullopt);
  replyCheck("R3", std::nullopt);
  const ReviewInbox inbox = Reviews::inbox(*client, query, {});
  // The app is listed twice: it is read twice, and its first name stays.
  EXPECT_THAT(ids(inbox), ElementsAre("A1/R1/Tidewatch", "A1/R3/Tidewatch", "A1/R1/Tidewatch", "A1/R3/Tidewatch"));
  EXPECT_EQ(inbox.appsChecked, 2);
  EXPECT_EQ(transport->count(getLine(Reviews::pageRequest("A1", perApp(1, "2024-03-01"), 1))), 2u);
  EXPECT_EQ(transport->count("GET /v1/apps/A1/customerReviews?cursor=Mg"), 0u);

  apps({app("A1", "Tidewatch")});
  reviewsOf("A1", page({}), perApp(200));
  Reviews::inbox(*client, ReviewQuery(500), {});
  EXPECT_EQ(transport->count(getLine(Reviews::pageRequest("A1", perApp(200), 200))), 1u);
}

TEST_F(ReviewsInboxTest, GroupsWithEqualNewestDatesGoByAppID) {
  EXPECT_THAT(Reviews::inboxOrder({{"B", "2024-05-01"}, {"A", "2024-05-01"}, {"C", "2024-05-02"}, {"D", ""}}),
              ElementsAre("C", "A", "B", "D"));
}

TEST_F(ReviewsInboxTest, AnEmptyOrFailingAppListFailsTheInbox) {
  apps({});
  EXPECT_EQ(caughtASCError([&] { Reviews::inbox(*client, ReviewQuery(200), {}); }).errorDescription(),
            "Could not retrieve the app list");
  on(getLine(appsEndpoint), ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Expired"));
  EXPECT_EQ(caughtASCError([&] { Reviews::inbox(*client, ReviewQuery(200), {}); }).kind(), api::ASCError::Kind::unauthorized);
}

TEST_F(ReviewsInboxTest, AnAppsFailedReadIsReturnedNotThrown) {
  on(getLine(Reviews::pageRequest("A1", perApp(200), 200)),
     ScriptedAnswer::failure(client::TransportError::Code::timedOut, "timed out"));
  const Reviews::AppInboxRows rows = Reviews::appInboxRows(*client, "A1", perApp(200), {});
  ASSERT_TRUE(rows.error);
  EXPECT_EQ(rows.error->kind(), api::ASCError::Kind::transport);
  EXPECT_TRUE(rows.rows.empty());
}

// Running out of memory is no failed app: the inbox ends with it.
TEST_F(ReviewsInboxTest, RunningOutOfMemoryIsThrownNotReturned) {
  on(getLine(Reviews::pageRequest("A1", perApp(200), 200)),
     ScriptedAnswer([](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse { throw std::bad_alloc(); }));
  EXPECT_THROW(Reviews::appInboxRows(*client, "A1", perApp(200), {}), std::bad_alloc);
}

}  // namespace
}  // namespace cvn::reviews
