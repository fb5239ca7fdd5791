// `cvn reviews ...` in-process against the demo server: one app's reviews and the inbox as text
// and JSON, a reply read from standard input planned, applied, replaced and removed with
// `cvn changes apply`; bad filters refused before anything is read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The demo account; the demo server's reviews are dated back from the test's clock (15 January
// 2027, 08:00 UTC).
class ReviewsCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo::testing::seededDemo(clock.function()).server;
  }
  // The id of the plan a --json planner printed.
  std::string plannedID() const { return *JSONValue::parse(out).find("changeset_id")->ifString(); }
  // The ID of the Quillnote review written by `nickname`.
  std::string reviewBy(const std::string& nickname) {
    EXPECT_EQ(run({"reviews", "list", "Quillnote", "--json"}), 0) << err;
    const JSONValue list = JSONValue::parse(out);
    for (const JSONValue& row : *list.find("reviews")->ifArray()) {
      if (*row.find("nickname") == JSONValue(nickname)) return *row.find("id")->ifString();
    }
    ADD_FAILURE() << "no review by " << nickname;
    return {};
  }
};

TEST_F(ReviewsCommandTest, ListsOneAppsReviewsAsTextAndJSON) {
  ASSERT_EQ(run({"reviews", "list", "Quillnote", "--since", "2027-01-10"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Quillnote (6741000101): 3 reviews, 3 unanswered (8 matching in all)\n"),
                         HasSubstr("  5/5  2027-01-14  USA  inkwell_amy\n    Finally a journal I keep\n"),
                         Not(HasSubstr("jmorales_writes"))));

  ASSERT_EQ(run({"reviews", "list", "6741000101", "--json", "--rating", "2", "--limit", "5"}), 0) << err;
  const JSONValue list = JSONValue::parse(out);
  EXPECT_EQ(*list.find("app_id"), JSONValue("6741000101"));
  ASSERT_EQ(list.find("reviews")->ifArray()->size(), 1u);
  const JSONValue& answered = (*list.find("reviews")->ifArray())[0];
  EXPECT_EQ(*answered.find("nickname"), JSONValue("jmorales_writes"));
  EXPECT_EQ(*answered.find("response")->find("state"), JSONValue("PUBLISHED"));
  EXPECT_EQ(*list.find("unanswered"), JSONValue(0));

  ASSERT_EQ(run({"reviews", "list", "Quillnote", "--unanswered"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("6 reviews, 6 unanswered"), Not(HasSubstr("Reply "))));
}

TEST_F(ReviewsCommandTest, TheInboxGathersTheUnansweredReviewsOfEveryApp) {
  ASSERT_EQ(run({"reviews", "inbox", "--json"}), 0) << err;
  const JSONValue inbox = JSONValue::parse(out);
  EXPECT_EQ(*inbox.find("apps_checked"), JSONValue(8));
  EXPECT_EQ(*inbox.find("failed"), JSONValue(JSONValue::Object{}));
  EXPECT_EQ(*inbox.find("unanswered"), JSONValue(static_cast<double>(inbox.find("reviews")->ifArray()->size())));

  ASSERT_EQ(run({"reviews", "inbox", "--since", "2d"}), 0) << err;
  // Written two days ago or since: one review each of Quillnote, Tidewatch and Lanternfish.
  EXPECT_THAT(out, AllOf(HasSubstr("Quillnote (6741000101)\n  "), HasSubstr("5/5  2027-01-14  USA  inkwell_amy\n"),
                         HasSubstr("\n3 unanswered in 8 apps\n"), Not(HasSubstr("MarmaladeMoth"))));
}

// The inbox reads at most 200 reviews of each app; --limit takes what `reviews list` takes, and the
// help says both.
TEST_F(ReviewsCommandTest, TheInboxHelpSaysWhatItsLimitTakes) {
  ASSERT_EQ(run({"help", "reviews", "inbox"}), 0) << err;
  EXPECT_THAT(std::regex_replace(out, std::regex("\\s+"), " "),
              HasSubstr(" --limit caps the reviews of each app (1 to 100000; at most 200 are read, the default)."));
  ASSERT_EQ(run({"reviews", "inbox", "--limit", "201", "--json"}), 0) << err;
  EXPECT_EQ(*JSONValue::parse(out).find("apps_checked"), JSONValue(8));
}

TEST_F(ReviewsCommandTest, AReplyIsPlannedAppliedReplacedAndRemoved) {
  const std::string review = reviewBy("inkwell_amy");
  // Standard input that is not valid UTF-8 is repaired before it is trimmed and saved.
  ASSERT_EQ(run({"reviews", "reply", review, "-", "--json"}, "  Thank you \xff Amy\n"), 0) << err;
  EXPECT_EQ(*JSONValue::parse(out).find("text"), JSONValue("Thank you \xEF\xBF\xBD Amy"));
  ASSERT_EQ(run({"changes", "apply", plannedID()}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("1 applied, 0 skipped, 0 failed"), HasSubstr("Output response_id = ")));

  EXPECT_EQ(run({"reviews", "reply", review, "Thanks again"}), 1);
  EXPECT_THAT(err, HasSubstr("already has a reply (PENDING_PUBLISH). Pass --replace"));
  ASSERT_EQ(run({"reviews", "reply", review, "Thanks again", "--replace"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 2 changes"), HasSubstr("1. request delete reply [DELETE "),
                         HasSubstr("2. request reply [POST /v1/customerReviewResponses]: \"Thank you \xEF\xBF\xBD Amy\" -> "
                                   "\"Thanks again\"")));

  ASSERT_EQ(run({"reviews", "delete-reply", review, "--json"}), 0) << err;
  ASSERT_EQ(run({"changes", "apply", plannedID()}), 0) << err;
  ASSERT_EQ(run({"reviews", "delete-reply", review}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("The review has no reply to remove."), HasSubstr("Nothing to change")));
}

TEST_F(ReviewsCommandTest, BadFiltersAndTextsAreRefusedBeforeAnythingIsRead) {
  auto scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  transport = scripted;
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
  EXPECT_TRUE(scripted->requests().empty());
}

}  // namespace
}  // namespace cvn::cli::test
