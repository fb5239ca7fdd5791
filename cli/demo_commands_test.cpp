// `cvn` in demo mode: the demo account instead of the keychain's, answered by the demo server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli_test_support.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"
#include "core/client/keychain_credential_store.h"
#include "core/demo/demo_folder.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/price_state.h"
#include "core/products/step_registration.h"

namespace cvn::cli::test {
namespace {

using ::testing::HasSubstr;

class DemoCommandsTest : public DemoCliTest {
 protected:
  DemoCommandsTest() : DemoCliTest(false) {}
};

TEST_F(DemoCommandsTest, UsesTheDemoAccountAndLeavesTheKeychainAlone) {
  ASSERT_EQ(run({"account", "list"}), 0) << err;
  EXPECT_EQ(out, "* Tidepool Software  key DEMO7K2Q9P  issuer 00000000-0000-4000-8000-000000000000\n");
  ASSERT_EQ(run({"apps"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("6741000101  Quillnote  com.tidepool.quillnote\n"));

  for (std::vector<std::string> args : {std::vector<std::string>{"account", "remove", "DEMO7K2Q9P"},
                                        {"account", "set-default", "Tidepool Software"},
                                        {"account", "add", "--name", "Work", "--key-id", "K1", "--issuer-id", "I",
                                         "--p8", writeKeyFile()}}) {
    EXPECT_EQ(run(args), 1) << args[1];
    EXPECT_EQ(err, "cvn: Demo mode has only the demo account; unset CVN_DEMO to manage your own accounts\n");
  }
  std::vector<platform::KeychainItem> items;
  keychain->searchAll(std::string(client::KeychainCredentialStore::service), items);
  EXPECT_TRUE(items.empty());
}

TEST_F(DemoCommandsTest, ResetRebuildsTheDemoFolderOnlyWhenAsked) {
  const std::filesystem::path demoFolder = home / ".cache" / "Corvane" / "Demo";
  std::filesystem::create_directories(demoFolder / "ChangeSets");
  platform::writeFileAtomically(demoFolder / "ChangeSets" / "earlier.json", "{}");
  ASSERT_EQ(run({"apps"}), 0) << err;
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "ChangeSets" / "earlier.json"));

  ASSERT_EQ(run({"demo", "reset"}), 0) << err;
  EXPECT_EQ(out, "Rebuilt the demo folder " + demoFolder.string() +
                     ": the demo history and the apps' icons; earlier demo plans and caches are gone\n");
  EXPECT_FALSE(std::filesystem::exists(demoFolder / "ChangeSets" / "earlier.json"));
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "Icons" / "quillnote.png"));
  ASSERT_EQ(run({"--json", "demo", "reset"}), 0) << err;
  EXPECT_EQ(out, "{\n  \"demo_folder\": \"" + demoFolder.string() + "\"\n}\n");

  // Another process at work in the folder: the reset says so and leaves everything.
  platform::Folders folders;
  folders.cacheHome = home / ".cache";
  platform::writeFileAtomically(demoFolder / "ChangeSets" / "earlier.json", "{}");
  {
    const auto other = demo::DemoMode::FolderLock::shared(folders, {});
    ASSERT_TRUE(other);
    EXPECT_EQ(run({"demo", "reset"}), 1);
    EXPECT_EQ(err, "cvn: The demo folder " + demoFolder.string() +
                       " is in use by another Corvane process (the desktop program, or a plan or sales sync under "
                       "way); close it or let it finish, then run cvn demo reset again\n");
    EXPECT_TRUE(std::filesystem::exists(demoFolder / "ChangeSets" / "earlier.json"));
  }

  environment.erase("CVN_DEMO");
  EXPECT_EQ(run({"demo", "reset"}), 2);
  EXPECT_EQ(err, "cvn: cvn demo reset works in demo mode only; run it as CVN_DEMO=1 cvn demo reset\n");
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "Icons"));
}

// The demo's history (claimed, no items, no report) is applied history on its own day, and is
// refused as applied rather than with a hint to plan it again.
TEST_F(DemoCommandsTest, TheSeededHistoryListsAsApplied) {
  ASSERT_EQ(run({"demo", "reset"}), 0) << err;
  ASSERT_EQ(run({"changes", "list"}), 0) << err;
  // The fixture's clock stands at 2027-01-15T08:00:00Z; the events are 35 and 42 days old.
  EXPECT_THAT(out, ::testing::MatchesRegex("[0-9a-f-]{36}  2026-12-11T08:00:00Z  ppp-prices  app 6741000106  0 items  "
                                           "applied 2026-12-11T08:00:00Z\n"
                                           "[0-9a-f-]{36}  2026-12-04T08:00:00Z  add-all  app 6741000101  0 items  "
                                           "applied 2026-12-04T08:00:00Z\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("claimed")));

  ASSERT_EQ(run({"changes", "list", "--json"}), 0) << err;
  const api::JSONValue list = api::JSONValue::parse(out);
  ASSERT_EQ(list.ifArray()->size(), 2u);
  const std::string id = *(*list.ifArray())[0].find("changeset_id")->ifString();
  EXPECT_EQ(*(*list.ifArray())[0].find("state"), api::JSONValue("applied"));
  EXPECT_EQ(run({"changes", "apply", id}), 1);
  EXPECT_EQ(err, "cvn: ChangeSet " + id + " was already applied\n");
}

TEST_F(DemoCommandsTest, HelpSaysWhatTheDemoKeeps) {
  ASSERT_EQ(run({"help", "demo"}), 0) << err;
  // What it keeps is a list, as in docs/cli.md.
  EXPECT_THAT(out, ::testing::AllOf(HasSubstr("cvn demo reset"), HasSubstr("\n- Writes live in the process"),
                                    HasSubstr("\n  stays until `cvn demo reset`, or until the desktop program starts"),
                                    HasSubstr("\n- Translation needs a real AI service (`cvn ai set-key"),
                                    HasSubstr("\n- Exchange rates come from the public rate service"),
                                    HasSubstr("unless EXCHANGE_RATES_PATH\n  names a rate file")));
  ASSERT_EQ(run({"--help"}), 0) << err;
  EXPECT_THAT(out, ::testing::Not(HasSubstr("nothing reaches the network")));
}

TEST_F(DemoCommandsTest, WalkThroughStartsWithoutAccounts) {
  environment["CVN_DEMO_ONBOARDING"] = "1";
  ASSERT_EQ(run({"account", "list"}), 0) << err;
  EXPECT_EQ(out, "No accounts; run `cvn account add`\n");
}

TEST_F(DemoCommandsTest, AppliesTheProductStepsOfASavedPlan) {
  products::registerSpecialSteps();
  changes::ChangeItem basePrice;
  basePrice.action = "base-price";
  basePrice.resourceType = "inAppPurchasePriceSchedules";
  basePrice.resourceID = "6741000201";
  basePrice.field = "USA price";
  basePrice.newValue = "$19.99";
  basePrice.payload =
      api::JSONValue::parse(R"({"kind":"iap","product":"6741000201","price":"19.99","output":"usa_point"})");
  const changes::ChangeSet plan = changes::ChangeSet::create({.command = "add-product",
                                                              .accountKeyID = demo.client->credentials().keyID,
                                                              .appID = "6741000101",
                                                              .items = {basePrice},
                                                              .now = clock.now()});
  changes::FileChangeSetStore(
      changes::FileChangeSetStore::defaultDirectory(platform::Folders::fromEnvironment(environment), true))
      .save(plan);

  ASSERT_EQ(run({"changes", "apply", plan.id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1 applied, 0 skipped, 0 failed, 0 not attempted."));
  // Said after every demo apply: what the next command will and will not see of it.
  EXPECT_THAT(out, ::testing::EndsWith("\nDemo: these writes live only in this process, so the next cvn command "
                                       "starts again from the demo account; plans and reports stay in the demo "
                                       "folder until `cvn demo reset`.\n"));
  const pricing::PriceState state = pricing::PriceState::load(
      {pricing::PriceKind::iap, "6741000201", "", "", std::nullopt}, *demo.client, "2023-11-14", {});
  EXPECT_EQ(state.usaPrice(), 19.99);
}

TEST_F(DemoCommandsTest, ReadsTheDemoSalesReports) {
  // The server's reports end yesterday by the program's own clock (2027-01-15 in Los Angeles).
  transport = demo::testing::seededDemo(clock.function()).server;
  ASSERT_EQ(run({"sales", "units"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Downloads in 2026-12 (vendor 89012345):\n"));
  EXPECT_THAT(out, HasSubstr("  6741000101  Quillnote\n"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);  // the heading and the eight demo apps

  ASSERT_EQ(run({"sales", "sync", "--days", "5"}), 0) << err;
  EXPECT_EQ(out, "Sales of vendor 89012345, last 5 days: 5 fetched, 0 pending, 0 failed.\nCache: " +
                     (home / ".cache/Corvane/Demo/sales.sqlite").string() + "\n");
}

}  // namespace
}  // namespace cvn::cli::test
