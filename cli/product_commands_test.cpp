// The product commands in demo mode, in-process: `cvn add-product` plans, `cvn changes apply`
// applies with the real applier, and planning again finds nothing left to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

class ProductCommandsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo.server;
    registerSpecialSteps();
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
};

TEST_F(ProductCommandsTest, AddProductPlansAppliesAndThenHasNothingLeft) {
  const std::vector<std::string> add = {"add-product", "Tempotap", "com.tidepool.tempotap.tip.huge", "--type",
                                        "consumable", "--keep-price"};
  std::vector<std::string> json = add;
  json.insert(json.begin(), "--json");
  ASSERT_EQ(run(json), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(planned["kind"], JSONValue("iap"));
  EXPECT_EQ(planned["iap_type"], JSONValue("CONSUMABLE"));
  EXPECT_EQ(planned["name"], JSONValue("Huge"));
  EXPECT_EQ(planned["existing_id"], std::nullopt);
  ASSERT_EQ(planned["items"]->arrayValue()->size(), 2u);
  EXPECT_EQ((*planned["items"]->arrayValue())[0]["field"], JSONValue("create CONSUMABLE IAP"));

  ASSERT_EQ(run({"changes", "apply", *planned["changeset_id"]->stringValue()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("2 applied, 0 skipped, 0 failed, 0 not attempted."));

  ASSERT_EQ(run(add), 0) << err;
  EXPECT_THAT(out, ::testing::StartsWith("Updates in-app purchase CONSUMABLE com.tidepool.tempotap.tip.huge ("));
  EXPECT_THAT(out, HasSubstr("MISSING_METADATA)\nNothing to change; no plan was saved.\n"));
}

TEST_F(ProductCommandsTest, AddProductShowsItsItemsAndRefusesBadRequests) {
  ASSERT_EQ(run({"add-product", "Fernly", "com.tidepool.fernly.plus.yearly", "--price", "19.99"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Planned 9 changes as ChangeSet "));
  EXPECT_THAT(out, HasSubstr("Creates subscription ONE_YEAR com.tidepool.fernly.plus.yearly named \"Yearly\" in Fernly"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"add-product", "Fernly", "com.x.pro", "--price", "1"},
       1,
       "cvn: Cannot tell the product type from com.x.pro; pass --type consumable, non_consumable or subscription\n"},
      {{"add-product", "Fernly", "com.x.monthly", "--price", "abc"}, 2, ""},
      {{"add-product", "Fernly", "com.x.monthly", "--period", "fortnightly", "--price", "1"},
       1,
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

}  // namespace
}  // namespace cvn::cli::test
