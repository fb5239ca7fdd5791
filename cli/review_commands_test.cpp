// `cvn reviews ...` in-process against the stateful fake App Store Connect: one app's reviews and
// the inbox as text and JSON, a reply read from standard input planned, applied, replaced and
// removed with `cvn changes apply`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "testing/fake_asc.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class ReviewsCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = fake;
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", pem()}, std::nullopt});
    fake->put("/v1/apps/1001", JSONValue::object({{"type", "apps"},
                                                  {"id", "1001"},
                                                  {"attributes", JSONValue::object({{"name", "Tidewatch"}})}}));
    addReview("R1", "2024-03-03T08:00:00Z", "Crashes\x1b[2J at launch");
    addReview("R2", "2024-02-01T08:00:00Z", "Lovely");
    fake->relateOne("/v1/customerReviews/R1/response", "/v1/customerReviews/R1/customerReviewResponses");
  }
  void addReview(const std::string& id, const std::string& created, const std::string& body) {
    fake->addToList("/v1/apps/1001/customerReviews",
                    fake->putResource("customerReviews", id,
                                      {{"rating", 2}, {"title", "Title " + id}, {"body", body},
                                       {"reviewerNickname", "sam"}, {"createdDate", created}, {"territory", "GBR"}}));
  }
  // The id of the plan a --json planner printed.
  std::string plannedID() const { return *JSONValue::parse(out).find("changeset_id")->ifString(); }

  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
};

TEST_F(ReviewsCommandTest, ListsOneAppsReviewsAsTextAndJSON) {
  ASSERT_EQ(run({"reviews", "list", "1001", "--since", "2024-03-01"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Tidewatch (1001): 1 review, 1 unanswered"),
                         HasSubstr("R1  2/5  2024-03-03  GBR  sam"), HasSubstr("Crashes\\x1b[2J at launch"),
                         Not(HasSubstr("\x1b")), Not(HasSubstr("R2"))));

  ASSERT_EQ(run({"reviews", "list", "1001", "--json", "--rating", "1-2", "--limit", "5"}), 0) << err;
  const JSONValue list = JSONValue::parse(out);
  EXPECT_EQ(*list.find("app_id"), JSONValue("1001"));
  EXPECT_EQ(list.find("reviews")->ifArray()->size(), 2u);
  EXPECT_EQ(*(*list.find("reviews")->ifArray())[0].find("response"), JSONValue());
  EXPECT_EQ(list.find("total"), nullptr);
  EXPECT_EQ(fake->requestLines().back(), "GET /v1/apps/1001/customerReviews");
  EXPECT_THAT(fake->requests().back().url, HasSubstr("limit=5&sort=-createdDate&include=response&filter%5Brating%5D=1%2C2"));
}

TEST_F(ReviewsCommandTest, TheInboxGathersTheUnansweredReviewsOfEveryApp) {
  fake->addToList("/v1/apps", "/v1/apps/1001");
  ASSERT_EQ(run({"reviews", "inbox", "--json"}), 0) << err;
  const JSONValue inbox = JSONValue::parse(out);
  EXPECT_EQ(*inbox.find("unanswered"), JSONValue(2));
  EXPECT_EQ(*inbox.find("apps_checked"), JSONValue(1));
  EXPECT_EQ(*(*inbox.find("reviews")->ifArray())[0].find("app_name"), JSONValue("Tidewatch"));

  ASSERT_EQ(run({"reviews", "inbox", "--since", "2024-03-01"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Tidewatch (1001)\n  R1"), HasSubstr("1 unanswered in 1 app\n"), Not(HasSubstr("R2"))));
}

TEST_F(ReviewsCommandTest, AReplyIsPlannedAppliedReplacedAndRemoved) {
  // Standard input that is not valid UTF-8 is repaired before it is trimmed and saved.
  ASSERT_EQ(run({"reviews", "reply", "R1", "-", "--json"}, "  Fixed in 2.1 \xff\n"), 0) << err;
  const std::string first = plannedID();
  EXPECT_EQ(*JSONValue::parse(out).find("text"), JSONValue("Fixed in 2.1 \xEF\xBF\xBD"));
  EXPECT_TRUE(fake->writes().empty());
  ASSERT_EQ(run({"changes", "apply", first}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 0 failed"));

  EXPECT_EQ(run({"reviews", "reply", "R1", "Fixed in 2.2"}), 1);
  EXPECT_THAT(err, HasSubstr("already has a reply (). Pass --replace"));
  ASSERT_EQ(run({"reviews", "reply", "R1", "Fixed in 2.2", "--replace"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 2 changes"), HasSubstr("1. request delete reply [DELETE "),
                         HasSubstr("2. request reply [POST /v1/customerReviewResponses]: \"Fixed in 2.1 \xEF\xBF\xBD\" -> "
                                   "\"Fixed in 2.2\"")));

  ASSERT_EQ(run({"reviews", "delete-reply", "R1"}), 0) << err;
  ASSERT_EQ(run({"changes", "apply", out.substr(out.find("cvn changes apply ") + 18, 36)}), 0) << err;
  ASSERT_EQ(run({"reviews", "delete-reply", "R1"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("The review has no reply to remove."), HasSubstr("Nothing to change")));
}

TEST_F(ReviewsCommandTest, BadFiltersAndTextsAreRefusedBeforeAnythingIsRead) {
  EXPECT_EQ(run({"reviews", "list", "1001", "--rating", "7"}), 2);
  EXPECT_EQ(err, "cvn: --rating takes 1-5, a list (1,2) or a range (1-3)\n");
  EXPECT_EQ(run({"reviews", "inbox", "--since", "1w"}), 2);
  EXPECT_EQ(err, "cvn: --since takes YYYY-MM-DD or a span like 90d, 6m, 2y\n");
  EXPECT_EQ(run({"reviews", "list", "1001", "--limit", "0"}), 2);
  EXPECT_THAT(err, HasSubstr("--limit takes a number of reviews from 1 to 100000"));
  EXPECT_EQ(run({"reviews", "reply", "R1"}), 1);
  EXPECT_EQ(err, "cvn: Reply text required (pass it as an argument, or - to read stdin)\n");
  EXPECT_EQ(run({"reviews", "reply", "R1", "-"}, " \n"), 1);
  EXPECT_EQ(run({"reviews", "inbox", "--unanswered"}), 2);
  EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace cvn::cli::test
