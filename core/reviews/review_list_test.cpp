// One app's reviews read through a real client over a scripted transport: the page request, page
// size and paging budget, the since and unanswered filters, the reply check and the counts.

#include "core/reviews/review_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Builds consecutive IDs that share one date: reviewsFrom(200, 200) gives R200 to R399. With no
// reply set, the rows count as unanswered.
std::vector<JSONValue> reviewsFrom(int first, int count, const std::string& created = "2024-03-03T00:00:00Z") {
  std::vector<JSONValue> result;
  for (int i = first; i < first + count; ++i) result.push_back(review("R" + std::to_string(i), created));
  return result;
}

// Reduces rows to their IDs so that a test can compare membership and order at once.
std::vector<std::string> ids(const std::vector<ReviewRow>& rows) {
  std::vector<std::string> result;
  for (const ReviewRow& row : rows) result.push_back(row.id);
  return result;
}

// Adds a next-page link on the API host to the scripted fixture. next stands before nextEndpoint
// because members are initialised in order of declaration and the endpoint is parsed from the
// link.
class ReviewListTest : public testing::ScriptedReviewsTest {
 protected:
  const std::string next = "https://api.appstoreconnect.apple.com/v1/apps/A1/customerReviews?cursor=Mg&limit=200";
  const client::Endpoint nextEndpoint = client::Endpoint::fromLink(next);
};

TEST_F(ReviewListTest, PageRequestSendsTheFiltersInOrder) {
  EXPECT_EQ(getLine(Reviews::pageRequest("A1", ReviewQuery(100, "1,2", "gb", true, "2024-03-01"), 100)),
            "GET /v1/apps/A1/customerReviews?limit=100&sort=-createdDate&include=response&filter%5Brating%5D=1%2C2"
            "&filter%5Bterritory%5D=GB&exists%5BpublishedResponse%5D=false");
  // The page size comes from the last argument, so the query's limit of 0 has no effect here;
  // empty filter texts send nothing.
  EXPECT_EQ(getLine(Reviews::pageRequest("A1", ReviewQuery(0, "", "", false, std::nullopt), 1)),
            "GET /v1/apps/A1/customerReviews?limit=1&sort=-createdDate&include=response");
  // An app ID that is not one path segment never reaches a path.
  EXPECT_EQ(caughtASCError([] { Reviews::pageRequest("../v1/users", ReviewQuery(1), 1); }).kind(),
            api::ASCError::Kind::invalidInput);
}

TEST_F(ReviewListTest, ALimitWithinOnePageReadsOnePageAndKeepsTheTotal) {
  // The first page fills the limit of 100, so the next link is present but not requested, which
  // the single recorded line confirms.
  on(Reviews::pageRequest("A1", ReviewQuery(100), 100), page(reviewsFrom(0, 100), {.next = next, .total = 250}));
  const ReviewList list = Reviews::list(*client, "A1", ReviewQuery(100), {});
  EXPECT_EQ(list.reviews.size(), 100u);
  EXPECT_EQ(list.total, 250);
  EXPECT_EQ(list.unanswered, 100);
  EXPECT_EQ(list.appID, "A1");
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(ReviewListTest, ALargerLimitFollowsNextLinksAndCutsToTheLimit) {
  // A limit of 250 is above the page maximum, so the request asks for 200. Two pages give 400
  // rows, and the cut leaves R0 to R249.
  on(Reviews::pageRequest("A1", ReviewQuery(250), 200), page(reviewsFrom(0, 200), {.next = next}));
  on(nextEndpoint, page(reviewsFrom(200, 200), {.total = 40}));
  const ReviewList list = Reviews::list(*client, "A1", ReviewQuery(250), {});
  ASSERT_EQ(list.reviews.size(), 250u);
  EXPECT_EQ(list.reviews.back().id, "R249");
  // The total of a later page counts when the first had none.
  EXPECT_EQ(list.total, 40);
  EXPECT_EQ(lines(), (std::vector<std::string>{getLine(Reviews::pageRequest("A1", ReviewQuery(250), 200)),
                                               getLine(nextEndpoint)}));
}

TEST_F(ReviewListTest, TheReadEndsAfterTwentyFiveNextPages) {
  // The second page links to itself, so neither the end of the pages nor the limit of 5000 can
  // stop the read. One row per page makes the budget visible: the first page plus 24 followed
  // links gives 25 rows and 25 requests.
  on(Reviews::pageRequest("A1", ReviewQuery(5000), 200), page(reviewsFrom(0, 1), {.next = next}));
  on(nextEndpoint, page(reviewsFrom(1, 1), {.next = next}));
  const ReviewList list = Reviews::list(*client, "A1", ReviewQuery(5000), {});
  EXPECT_EQ(list.reviews.size(), 25u);
  EXPECT_EQ(lines().size(), 25u);
  EXPECT_FALSE(list.total);
}

TEST_F(ReviewListTest, TheFirstRowBeforeSinceEndsTheRead) {
  const ReviewQuery query(100, std::nullopt, std::nullopt, false, "2024-03-01");
  // R3 is the first row before 2024-03-01 and ends the read. R4 is newer but comes after R3, so
  // its absence shows that the read stops there rather than skipping single rows. R2 is on the
  // since day itself and stays.
  on(Reviews::pageRequest("A1", query, 100),
     page({review("R1", "2024-03-03T00:00:00Z"), review("R2", "2024-03-01T23:59:59-08:00"),
           review("R3", "2024-02-28T00:00:00Z"), review("R4", "2024-03-02T00:00:00Z")},
          {.next = next}));
  const ReviewList list = Reviews::list(*client, "A1", query, {});
  EXPECT_THAT(ids(list.reviews), ElementsAre("R1", "R2"));
  EXPECT_EQ(lines().size(), 1u);

  // A review without a creation date sorts before every day.
  on(Reviews::pageRequest("A1", query, 100), page({review("R1", "2024-03-03T00:00:00Z"), review("R2", "")}, {.next = next}));
  EXPECT_THAT(ids(Reviews::list(*client, "A1", query, {}).reviews), ElementsAre("R1"));
}

TEST_F(ReviewListTest, ForeignNextLinksFailTheReadEvenWhenTheLimitIsReached) {
  // One link has another host, the other the right host over plain http; both count as foreign.
  for (const std::string link : {"https://evil.example/v1/apps/A1/customerReviews?cursor=Mg",
                                 "http://api.appstoreconnect.apple.com/v1/apps/A1/customerReviews?cursor=Mg"}) {
    on(Reviews::pageRequest("A1", ReviewQuery(1), 1), page(reviewsFrom(0, 1), {.next = link}));
    const api::ASCError error = caughtASCError([&] { Reviews::list(*client, "A1", ReviewQuery(1), {}); });
    EXPECT_EQ(error.kind(), api::ASCError::Kind::foreignLink);
    EXPECT_EQ(error.errorDescription(), "Refused to follow a pagination link outside the ASC API: " + link);
  }
  // Two reads, one request each: the foreign links were refused before anything was sent to them.
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(ReviewListTest, UnansweredOnlyDropsRowsWithAReplyOnThePageOrFoundByTheCheck) {
  const ReviewQuery query(100, std::nullopt, std::nullopt, true, std::nullopt);
  on(Reviews::pageRequest("A1", query, 100),
     page({review("R1", "2024-03-03T00:00:00Z", "P1"), review("R2", "2024-03-02T00:00:00Z"),
           review("R3", "2024-03-01T00:00:00Z"), review("R4", "2024-02-01T00:00:00Z")}));
  // R1 falls to the reply on its page, R2 to the check that finds P2. R3 has no reply, so it
  // stays.
  replyCheck("R2", "P2");
  replyCheck("R3", std::nullopt);
  on("GET /v1/customerReviews/R4/relationships/response", ScriptedAnswer::status(500));
  const ReviewList list = Reviews::list(*client, "A1", query, {});
  // The failing check keeps R4; R1's reply on the page needs no check.
  EXPECT_THAT(ids(list.reviews), ElementsAre("R3", "R4"));
  EXPECT_EQ(list.unanswered, 2);
  EXPECT_EQ(transport->count("GET /v1/customerReviews/R1/relationships/response"), 0u);
}

TEST_F(ReviewListTest, UnansweredCountsTheRowsWithoutReplyOfAnyList) {
  // Without the unanswered filter the answered R1 stays in the list and no reply check is sent, so
  // one request suffices and the count is 2 rows minus 1.
  on(Reviews::pageRequest("A1", ReviewQuery(10), 10),
     page({review("R1", "2024-03-03T00:00:00Z", "P1"), review("R2", "2024-03-02T00:00:00Z")},
          {.included = {testing::reply("P1", "Thanks")}}));
  const ReviewList list = Reviews::list(*client, "A1", ReviewQuery(10), {});
  EXPECT_EQ(list.reviews.size(), 2u);
  EXPECT_EQ(list.unanswered, 1);
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(ReviewListTest, PageErrorsEndTheRead) {
  // The limit of 300 needs a second page. Its 403 makes list() throw, so the 200 rows already read
  // are not returned as a partial list.
  on(Reviews::pageRequest("A1", ReviewQuery(300), 200), page(reviewsFrom(0, 200), {.next = next}));
  on(getLine(nextEndpoint), ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "No access"));
  EXPECT_EQ(caughtASCError([&] { Reviews::list(*client, "A1", ReviewQuery(300), {}); }).kind(), api::ASCError::Kind::api);
}

}  // namespace
}  // namespace cvn::reviews
