// The subscription price tools and price verification through `cvn` on the demo account: plans
// saved and applied with `cvn changes apply`, refusals, and the JSON forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

// Quillnote's Plus Monthly, approved, priced everywhere Apple equalizes its US price of 2.99.
constexpr std::string_view kMonthly = "com.tidepool.quillnote.monthly";

// Each test drives the program with run(), which gives the exit code and leaves the printed text
// in `out` and `err`. The next run() replaces that text, so checks on one command have to come
// before the next command, and savedPlan() carries a plan's id from the command that saved it to
// `changes apply`.
class SubscriptionPricingCommandsTest : public DemoCliTest {
 protected:
  SubscriptionPricingCommandsTest() : DemoCliTest(false) {}

  // The id of the plan that the last command saved.
  std::string savedPlan() {
    // The match results hold iterators into `out`, so the id is copied with str() before another
    // command can change that string.
    std::smatch id;
    EXPECT_TRUE(std::regex_search(out, id, std::regex("as ChangeSet ([0-9a-f-]{36}):"))) << out;
    // Without a match `id` has size 0. The EXPECT above has then already recorded the failure, and
    // an empty string is returned; an ASSERT could not stand here, since it needs a function
    // returning void.
    return id.size() > 1 ? id[1].str() : std::string();
  }
};

TEST_F(SubscriptionPricingCommandsTest, EqualizeAppliesAndPendingPricesAreCountedAndCleared) {
  demo.server->withStore([](demo::DemoStore& store) {
    // Takes the French row away from the monthly subscription, 6741000211, so that exactly one
    // territory has no price. That is why the plan below counts 1 change and shows its old value
    // as (none).
    std::erase_if(store.prices()["6741000211"], [](const auto& row) { return row.territory == "FRA"; });
  });
  ASSERT_EQ(run({"equalize-prices", "Quillnote", std::string(kMonthly)}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Planned 1 change as ChangeSet "));
  EXPECT_THAT(out, HasSubstr("  1. request price (FRA) [POST /v1/subscriptionPrices]: (none) -> \"3.29\"\n"));
  EXPECT_THAT(out, HasSubstr("\n  FRA  (none) -> 3.29\n1 territory change, effective 2027-01-16.\n"));
  // The plan has to be applied before the next command: the French price it schedules is the one
  // pending row that ppp-clear-subs then counts.
  ASSERT_EQ(run({"changes", "apply", savedPlan()}), 0) << err;

  ASSERT_EQ(run({"ppp-clear-subs", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("  1. request clear pending prices com.tidepool.quillnote.monthly "
                             "[DELETE /v1/subscriptions/6741000211/relationships/prices]: \"1 pending\" -> (none)\n"));
  // Both subscriptions are listed, but the yearly one has 0 pending and so adds nothing to the
  // totals: 1 row across 1 subscription.
  EXPECT_THAT(out, HasSubstr("  com.tidepool.quillnote.monthly  1 pending\n"
                             "  com.tidepool.quillnote.yearly  0 pending\n"
                             "1 scheduled price row(s) across 1 subscription(s).\n"));
  // The argument is evaluated before run() starts, so this id comes from the ppp-clear-subs output
  // and not from the price plan applied earlier.
  ASSERT_EQ(run({"changes", "apply", savedPlan()}), 0) << err;

  ASSERT_EQ(run({"--json", "ppp-clear-subs", "Quillnote"}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  // With the pending row cleared there is nothing to plan, so no change set id is given, while
  // both products still appear with a count of 0.
  EXPECT_EQ(json["changeset_id"], JSONValue());
  EXPECT_EQ(json["rows"], JSONValue::parse(R"([{"product_id":"com.tidepool.quillnote.monthly","pending":0},
                                                {"product_id":"com.tidepool.quillnote.yearly","pending":0}])"));
}

TEST_F(SubscriptionPricingCommandsTest, MatchUSPrintsItsPlanAsJSONAndRefusesUnknownProducts) {
  ASSERT_EQ(run({"--json", "match-us-prices", "Quillnote", std::string(kMonthly)}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  EXPECT_TRUE(json["changeset_id"]->isString());
  // This command dates its change 2027-01-17, a day later than the 2027-01-16 that equalize-prices
  // printed in the test above.
  EXPECT_EQ(json["start_date"], JSONValue("2027-01-17"));
  EXPECT_EQ(json["subscription"].value()["product_id"], JSONValue(std::string(kMonthly)));
  // An ASSERT, because at(0) on the next line needs an element to look at.
  ASSERT_GT(json["changes"]->ifArray()->size(), 0u);
  EXPECT_TRUE(json["changes"]->ifArray()->at(0)["from"]->isNumber());
  EXPECT_EQ(json["items"]->ifArray()->at(0)["action"], JSONValue("price-check"));

  // The two refusals differ in their exit code: a product the app does not have gives 1, a missing
  // product operand gives 2.
  EXPECT_EQ(run({"match-us-prices", "Quillnote", "com.tidepool.quillnote.weekly"}), 1);
  EXPECT_EQ(err, "cvn: No subscription with product ID com.tidepool.quillnote.weekly\n");
  EXPECT_EQ(run({"match-us-prices", "Quillnote"}), 2);
  // The option the command documents is one the command line takes.
  EXPECT_EQ(run({"match-us-prices", "Quillnote", std::string(kMonthly), "--allow-increase"}), 0) << err;
}

TEST_F(SubscriptionPricingCommandsTest, VerifyListsEveryProductWithItsFindings) {
  // Fixed rates keep the result independent of real exchange rates. Seven currencies besides USD
  // cover the eight territories checked below, as EUR serves both ITA and DEU.
  platform::writeFileAtomically(home / "rates.json", R"({"rates":{"USD":1,"INR":84,"TRY":34,"BRL":5,"NGN":1500,)"
                                                     R"("JPY":150,"EUR":0.92,"GBP":0.79}})");
  environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
  ASSERT_EQ(run({"verify-prices", "Quillnote"}), 0) << err;
  // No limits were passed, so the 0.25 and 0.6 in this heading are the command's defaults.
  EXPECT_THAT(out, HasSubstr("Quillnote (6741000101): prices in IND, TUR, BRA, NGA, JPN, ITA, GBR, DEU against floor "
                             "0.25 and maximum level 0.6\n"));
  EXPECT_THAT(out, HasSubstr("  subscription  com.tidepool.quillnote.monthly  US 2.99  0 scheduled  IND "));

  ASSERT_EQ(run({"--json", "verify-prices", "Quillnote", "--max-level", "1.2"}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  // `rows` refers into `json`, which must therefore stay alive and unchanged for the rest of the
  // test.
  const JSONValue::Array& rows = *json.ifArray();
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0]["kind"], JSONValue("subscription"));
  EXPECT_EQ(rows[0]["scheduled"], JSONValue(0));
  EXPECT_EQ(rows.back()["kind"], JSONValue("iap"));
  // In-app purchase rows leave the key out altogether, unlike the subscription row above, where 0
  // is a real count.
  EXPECT_EQ(rows.back().find("scheduled"), nullptr);
  // A floor of 2 is refused as a usage error, although a maximum level of 1.2 was accepted above.
  EXPECT_EQ(run({"verify-prices", "Quillnote", "--floor", "2"}), 2);
}

}  // namespace
}  // namespace cvn::cli::test
