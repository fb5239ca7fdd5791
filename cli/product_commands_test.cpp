// The product commands in demo mode, in-process: `cvn add-product` plans, `cvn changes apply`
// applies with the real applier, and planning again finds nothing left to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/thread_start_internal.h"
#include "core/products/step_registration.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the product commands against demo data as a user would type them, and checks what they
// print and the status they end with. A call of run leaves that command's output in out and its
// errors in err, in place of what the command before it left, so a test reads them before it runs
// the next one. Planning with --json yields a changeset_id, which the tests hand to changes apply;
// a later listing or a second plan then shows that the data really changed. Commands within one
// test build on each other and must keep their order.
class ProductCommandsTest : public DemoCliTest {
 protected:
  ProductCommandsTest() : DemoCliTest(false) {}
  // GoogleTest calls this before every test body, so the steps are registered by the time a plan
  // is applied. In one process the registration runs once per test and has to bear being repeated.
  void SetUp() override {
    DemoCliTest::SetUp();
    products::registerSpecialSteps();
  }
};

TEST_F(ProductCommandsTest, AddProductPlansAppliesAndThenHasNothingLeft) {
  // Kept apart from the --json form below, so that the second planning at the end uses exactly the
  // same arguments and differs in its output form alone.
  const std::vector<std::string> add = {"add-product", "Tempotap", "com.tidepool.tempotap.tip.huge", "--type",
                                        "consumable", "--keep-price"};
  std::vector<std::string> json = add;
  json.insert(json.begin(), "--json");
  ASSERT_EQ(run(json), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(planned["kind"], JSONValue("iap"));
  EXPECT_EQ(planned["iap_type"], JSONValue("CONSUMABLE"));
  // No name was given: it comes from the last part of the product ID, so
  // com.tidepool.tempotap.tip.huge becomes Huge.
  EXPECT_EQ(planned["name"], JSONValue("Huge"));
  // A member that is absent reads as nullopt, which here means that the product was not found and
  // will be created.
  EXPECT_EQ(planned["existing_id"], std::nullopt);
  // An assertion rather than an expectation, because the next line indexes into the list.
  ASSERT_EQ(planned["items"]->arrayValue()->size(), 2u);
  EXPECT_EQ((*planned["items"]->arrayValue())[0]["field"], JSONValue("create CONSUMABLE IAP"));

  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("2 applied, 0 skipped, 0 failed, 0 not attempted."));

  // The product exists now, so the same request is planned as an update, and with the price kept
  // there is nothing to change. That still counts as success, with status 0.
  ASSERT_EQ(run(add), 0) << err;
  EXPECT_THAT(out, ::testing::StartsWith("Updates in-app purchase CONSUMABLE com.tidepool.tempotap.tip.huge ("));
  EXPECT_THAT(out, HasSubstr("MISSING_METADATA)\nNothing to change; no plan was saved.\n"));
}

// Where threads run short, a new subscription's plan applies whole: its runs of steps, its
// equalized prices and its free trials run on the applying thread what they get no thread for.
TEST_F(ProductCommandsTest, AddProductAppliesWholeWhenThreadsCannotBeStarted) {
  // The product ID carries the limit (pro0, then pro1), so the second pass creates a product of
  // its own instead of finding the one from the first pass.
  for (const int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    const std::string product = "com.tidepool.quillnote.pro" + std::to_string(allowed);
    ASSERT_EQ(run({"--json", "add-product", "Quillnote", product, "--type", "subscription", "--period", "monthly",
                   "--price", "4.99", "--trial", "7"}),
              0)
        << err;
    const std::string id = *JSONValue::parse(out)["changeset_id"]->stringValue();
    // Set after planning, so that the apply alone runs short of threads. It lives in the loop body
    // and goes out of scope before the next pass plans its product.
    platform::ThreadStartLimit limit(allowed);
    ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
    // The counts are the same for both limits: a thread that cannot be started must not turn a
    // step into a skipped or failed one.
    EXPECT_THAT(out, HasSubstr("7 applied, 0 skipped, 0 failed, 0 not attempted."));
  }
}

TEST_F(ProductCommandsTest, APriceBetweenPointsIsAppliedAtTheNearestAndTheReportSaysSo) {
  ASSERT_EQ(run({"--json", "add-product", "Quillnote", "com.tidepool.quillnote.tip", "--type", "consumable", "--price",
                 "1.23"}),
            0)
      << err;
  const JSONValue planned = JSONValue::parse(out);
  const std::string id = *planned["changeset_id"]->stringValue();
  ASSERT_EQ(run({"changes", "show", id}), 0) << err;
  // The plan shows the price as it was asked for. The price point's own $1.19 turns up once the
  // plan has been applied.
  EXPECT_THAT(out, HasSubstr("base-price USA price: (none) -> \"$1.23\""));

  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("  Applied USA price: USA price $1.19, the nearest point to $1.23\n"));
  // Showing the ChangeSet again after the apply gives its report, so the note outlives the output
  // of the apply command itself.
  ASSERT_EQ(run({"--json", "changes", "show", id}), 0) << err;
  const JSONValue report = *JSONValue::parse(out)["report"];
  // find gives a null pointer for a missing member; stopping here keeps the dereference below from
  // running without notes.
  ASSERT_NE(report.find("notes"), nullptr) << out;
  const JSONValue::Array notes = *report["notes"]->arrayValue();
  // One note for the whole plan: the steps that did just what was asked leave none.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["note"], JSONValue("USA price $1.19, the nearest point to $1.23"));
  EXPECT_EQ(notes[0]["item"].value()["field"], JSONValue("USA price"));
  // The step's result is still the point's ID, which the later steps were given.
  const std::string point = *report["outputs"].value()["usa_point"]->stringValue();
  EXPECT_THAT(point, Not(HasSubstr("$")));

  // Reads the price back from the product listing, so the test does not rest on the report alone.
  ASSERT_EQ(run({"products", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("  com.tidepool.quillnote.tip  Tip  CONSUMABLE  "));
  EXPECT_THAT(out, HasSubstr("  $1.19\n"));
}

// Distance alone would pick the wrong point here: $0.14 is 14 cents from free but 15 cents from
// $0.29. The free point must be left out of the choice, or a paid product would be given away.
TEST_F(ProductCommandsTest, APriceBelowTheLowestPaidPointIsAppliedAtThatPointNotAtFree) {
  ASSERT_EQ(run({"--json", "add-product", "Quillnote", "com.x.cheap", "--type", "consumable", "--price", "0.14"}), 0)
      << err;
  const std::string id = *JSONValue::parse(out)["changeset_id"]->stringValue();
  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr(" applied, 0 skipped, 0 failed, 0 not attempted."));
  EXPECT_THAT(out, HasSubstr("  Applied USA price: USA price $0.29, the nearest point to $0.14\n"));

  ASSERT_EQ(run({"products", "Quillnote"}), 0) << err;
  // The dots and the dollar sign are escaped to match literally, and the state is left open as any
  // run of capitals and underscores. The newlines at both ends make the pattern cover the whole
  // line.
  EXPECT_THAT(out, ::testing::ContainsRegex("\n  com\\.x\\.cheap  Cheap  CONSUMABLE  [A-Z_]+  \\$0\\.29\n")) << out;
}

// The texts 1e30, inf and nan all read as floating-point numbers, so a check that the price is a
// number at all would let them through. 0.001 is a tenth of a cent and rounds to $0.00, which
// would otherwise ask for a free product.
TEST_F(ProductCommandsTest, PricesThatNoUSAPointHoldsAreRefusedBeforeAnythingIsPlanned) {
  // Shared by 1e30 and 20000. The price in front of it is the parsed number printed again, which
  // is why 1e30 comes back as 1e+30.
  const std::string above = " is above $10000.00, the highest USA price App Store Connect offers; give a lower --price\n";
  for (const auto& [price, error] : std::vector<std::pair<std::string, std::string>>{
           {"1e30", "cvn: Price 1e+30" + above},
           {"inf", "cvn: Price inf is not a number; give --price the USA price in dollars, such as 4.99\n"},
           {"nan", "cvn: Price nan is not a number; give --price the USA price in dollars, such as 4.99\n"},
           {"0.001", "cvn: Price 0.001 is $0.00 in whole cents; give --price 0.01 or more\n"},
           {"20000", "cvn: Price 20000" + above}}) {
    EXPECT_EQ(run({"add-product", "Quillnote", "com.x.y", "--type", "consumable", "--price", price}), 2) << price;
    EXPECT_EQ(err, error);
    EXPECT_TRUE(out.empty()) << out;
  }
  // The empty list shows that none of the refused requests left a saved ChangeSet behind.
  ASSERT_EQ(run({"--json", "changes", "list"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out), JSONValue::array({}));
}

TEST_F(ProductCommandsTest, AddProductShowsItsItemsAndRefusesBadRequests) {
  // Neither type nor period is given: the ending yearly of the product ID supplies the
  // subscription, its ONE_YEAR period and the name Yearly.
  ASSERT_EQ(run({"add-product", "Fernly", "com.tidepool.fernly.plus.yearly", "--price", "19.99"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Planned 9 changes as ChangeSet "));
  EXPECT_THAT(out, HasSubstr("Creates subscription ONE_YEAR com.tidepool.fernly.plus.yearly named \"Yearly\" in Fernly"));

  struct Case {
    std::vector<std::string> args;
    int status;
    // Left empty where a case pins the exit status but not the wording of the message.
    std::string error;
  };
  // com.x.pro says nothing about its type and is refused for that. The cases with com.x.monthly
  // get past this point, so that the bad price or the bad period is what stops them.
  const std::vector<Case> cases = {
      {{"add-product", "Fernly", "com.x.pro", "--price", "1"},
       2,
       "cvn: Cannot tell the product type from com.x.pro; pass --type consumable, non_consumable or subscription\n"},
      {{"add-product", "Fernly", "com.x.monthly", "--price", "abc"}, 2, ""},
      {{"add-product", "Fernly", "com.x.monthly", "--period", "fortnightly", "--price", "1"},
       2,
       "cvn: Unknown --period fortnightly; use weekly, monthly or yearly\n"},
      {{"add-product", "Fernly"}, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args[2];
    if (!c.error.empty()) {
      EXPECT_EQ(err, c.error);
    }
  }
}

TEST_F(ProductCommandsTest, ProductsAreListedWithPricesAndFoundByProductID) {
  ASSERT_EQ(run({"products", "Quillnote"}), 0) << err;
  EXPECT_EQ(out,
            "Quillnote (6741000101)\n"
            "In-app purchases: 1\n"
            "  com.tidepool.quillnote.lifetime  Quillnote Plus Lifetime  NON_CONSUMABLE  APPROVED  $49.99\n"
            "Subscriptions: 2\n"
            "  com.tidepool.quillnote.monthly  Quillnote Plus Monthly  ONE_MONTH  APPROVED  $2.99\n"
            "  com.tidepool.quillnote.yearly  Quillnote Plus Yearly  ONE_YEAR  APPROVED  $19.99\n");
  ASSERT_EQ(run({"--json", "products", "Fernly"}), 0) << err;
  // Both sides are parsed, so spacing and line breaks do not count. The price is a string in this
  // listing.
  EXPECT_EQ(JSONValue::parse(out), JSONValue::parse(R"({"app_id":"6741000103","iaps":[{"product_id":
      "com.tidepool.fernly.pro","name":"Fernly Pro","kind":"NON_CONSUMABLE","state":"APPROVED","price":"9.99"}],
      "subscriptions":[]})"));

  ASSERT_EQ(run({"--json", "product", "com.tidepool.quillnote.monthly"}), 0) << err;
  // Compared as text, not parsed, which also pins the indentation, the order of the members and
  // the final newline.
  EXPECT_EQ(out, "{\n  \"kind\": \"subscription\",\n  \"id\": \"6741000211\",\n  \"productID\": "
                 "\"com.tidepool.quillnote.monthly\",\n  \"state\": \"APPROVED\"\n}\n");
  // A well-formed request that finds nothing ends with status 1, while wrong usage ends with 2.
  // The command names no app; the message shows that it searched 6741000101, which is Quillnote.
  EXPECT_EQ(run({"product", "com.tidepool.quillnote.weekly"}), 1);
  EXPECT_EQ(err, "cvn: No subscription or IAP with product ID com.tidepool.quillnote.weekly on app 6741000101\n");
}

TEST_F(ProductCommandsTest, SubmittingAProductAndWithdrawingReviewSubmissions) {
  // Having nothing to submit is not an error: the command explains why, saves no plan and ends
  // with status 0.
  ASSERT_EQ(run({"submit-product", "Quillnote", "com.tidepool.quillnote.monthly"}), 0) << err;
  EXPECT_EQ(out, "com.tidepool.quillnote.monthly is APPROVED, not READY_TO_SUBMIT; only a product ready to submit is "
                 "submitted\nNothing to change; no plan was saved.\n");

  ASSERT_EQ(run({"--json", "cancel-submission", "Lanternfish"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(planned["withdrawable"], JSONValue(1));
  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  // The one submission that could be withdrawn is gone after the apply, so planning again counts 0
  // where it counted 1 before.
  ASSERT_EQ(run({"cancel-submission", "Lanternfish"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("0 review submissions of Lanternfish on IOS can be withdrawn"));
}

TEST_F(ProductCommandsTest, OfferCodesAndWinBackOffersFromPlanToReadBack) {
  // The offer is named after the code: SPRING24 on a subscription gives FreeTrial-SPRING24. The
  // codes must not repeat within the test, since later steps look the offer up by its code.
  ASSERT_EQ(run({"--json", "offer-codes", "add", "Quillnote", "com.tidepool.quillnote.monthly", "SPRING24"}), 0) << err;
  JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(planned["offer_name"], JSONValue("FreeTrial-SPRING24"));
  // The product is printed in its record's own form, as `cvn product --json` prints it.
  const JSONValue product = JSONValue::parse(R"({"kind":"subscription","id":"6741000211",
      "productID":"com.tidepool.quillnote.monthly","state":"APPROVED"})");
  EXPECT_EQ(planned["product"], product);
  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  ASSERT_EQ(run({"offer-codes", "list", "Quillnote", "com.tidepool.quillnote.monthly"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("  FreeTrial-SPRING24  active  production codes 0, sandbox codes 0  ("));
  // No number of uses was given, so the 500 is the command's default. The expiry date is left
  // unchecked.
  EXPECT_THAT(out, HasSubstr("    SPRING24  active  x500  expires "));
  EXPECT_THAT(out, HasSubstr("  https://apps.apple.com/redeem?ctx=offercodes&id=6741000101&code=SPRING24\n"));
  // The code just made is active, so it can be deactivated; then it lists inactive and holds nothing.
  ASSERT_EQ(run({"--json", "offer-codes", "deactivate", "Quillnote", "com.tidepool.quillnote.monthly", "SPRING24"}), 0)
      << err;
  planned = JSONValue::parse(out);
  ASSERT_EQ(planned["items"]->arrayValue()->size(), 1u) << out;
  EXPECT_EQ(planned["product"], product);
  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 0 failed, 0 not attempted."));
  ASSERT_EQ(run({"offer-codes", "list", "Quillnote", "com.tidepool.quillnote.monthly"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("  FreeTrial-SPRING24  inactive  production codes 0, sandbox codes 0  ("));
  // Deactivating a second time finds no active offer with this code and still ends with status 0,
  // as there is just nothing left to do.
  ASSERT_EQ(run({"offer-codes", "deactivate", "Quillnote", "com.tidepool.quillnote.monthly", "SPRING24"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("No active offer code of com.tidepool.quillnote.monthly holds SPRING24"));
  // The hyphen makes this a usage error with status 2, unlike the refusals that depend on what the
  // product is, which end with 1.
  EXPECT_EQ(run({"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.monthly", "SPRING-24"}), 2);
  EXPECT_EQ(err, "cvn: Offer code must be letters and digits only\n");

  ASSERT_EQ(run({"--json", "win-back", "add", "Quillnote", "com.tidepool.quillnote.monthly", "--price", "2.99",
                 "--offer-id", "back1", "--name", "Come back"}),
            0)
      << err;
  planned = JSONValue::parse(out);
  // Here the price is a JSON number, not a string as in the product listing.
  EXPECT_EQ(planned["usa_price"], JSONValue(2.99));
  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  ASSERT_EQ(run({"--json", "win-back", "list", "Quillnote", "com.tidepool.quillnote.monthly"}), 0) << err;
  const JSONValue offers = JSONValue::parse(out);
  ASSERT_EQ(offers.arrayValue()->size(), 1u);
  EXPECT_EQ((*offers.arrayValue())[0]["reference_name"], JSONValue("Come back"));
  // This plans the deletion without applying it. The ID comes from the listing, as the command
  // takes the offer's ID and not the name Come back.
  ASSERT_EQ(run({"win-back", "delete", *(*offers.arrayValue())[0]["id"]->stringValue()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Planned 1 change as ChangeSet "));
  // The lifetime product is a NON_CONSUMABLE in-app purchase. That is known only after it has been
  // looked up, hence status 1 and not 2.
  EXPECT_EQ(run({"win-back", "list", "Quillnote", "com.tidepool.quillnote.lifetime"}), 1);
  EXPECT_EQ(err, "cvn: com.tidepool.quillnote.lifetime is not a subscription\n");
}

// An offer code's duration is a subscription's free trial: the planner judges it once the product
// is known, as written by App Store Connect; an in-app purchase's free offer has none, and the
// duration given is not looked at.
TEST_F(ProductCommandsTest, AnOfferCodesDurationIsJudgedForASubscriptionOnly) {
  // One text for both output forms: the plain one puts cvn: in front of it, the JSON one wraps it
  // in an error object.
  const std::string refusal =
      "Invalid duration FOREVER; use THREE_DAYS, ONE_WEEK, TWO_WEEKS, ONE_MONTH, TWO_MONTHS, THREE_MONTHS, "
      "SIX_MONTHS, ONE_YEAR";
  ASSERT_EQ(run({"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.lifetime", "SPRING", "--duration",
                 "FOREVER"}),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("Planned 2 changes as ChangeSet "));
  EXPECT_THAT(out, Not(HasSubstr("FOREVER")));
  ASSERT_EQ(run({"--json", "offer-codes", "add", "Quillnote", "com.tidepool.quillnote.lifetime", "SPRING",
                 "--duration", "FOREVER"}),
            0)
      << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(planned["offer_name"], JSONValue("FreeOffer-SPRING"));
  // The offer of an in-app purchase is described as free, with no duration in it, though FOREVER
  // was passed.
  EXPECT_THAT(*(*planned["items"]->arrayValue())[0]["new"]->stringValue(), ::testing::StartsWith("free, "));

  // The same duration on a subscription is refused. The status is 1 because the planner refuses it
  // after the look-up, not the reading of the arguments.
  EXPECT_EQ(run({"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING", "--duration",
                 "FOREVER"}),
            1);
  EXPECT_EQ(err, "cvn: " + refusal + "\n");
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_EQ(run({"--json", "offer-codes", "add", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING",
                 "--duration", "FOREVER"}),
            1);
  // With --json the error is an object on a single line, and it still goes to the error output.
  EXPECT_EQ(err, R"({"error":{"message":")" + refusal + R"(","kind":"invalidInput"}})" "\n");
  // Durations are written as App Store Connect writes them.
  EXPECT_EQ(run({"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING", "--duration",
                 "one_week"}),
            1);
  EXPECT_THAT(err, HasSubstr("cvn: Invalid duration one_week; use THREE_DAYS, "));
}

}  // namespace
}  // namespace cvn::cli::test
