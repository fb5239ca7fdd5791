// `cvn` in demo mode: the demo account instead of the keychain's, answered by the demo server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/client/keychain_credential_store.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::cli::test {
namespace {

using ::testing::HasSubstr;

class DemoCommandsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo::testing::seededDemo().server;
  }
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

  environment.erase("CVN_DEMO");
  EXPECT_EQ(run({"demo", "reset"}), 2);
  EXPECT_EQ(err, "cvn: cvn demo reset works in demo mode only; run it as CVN_DEMO=1 cvn demo reset\n");
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "Icons"));
}

TEST_F(DemoCommandsTest, WalkThroughStartsWithoutAccounts) {
  environment["CVN_DEMO_ONBOARDING"] = "1";
  ASSERT_EQ(run({"account", "list"}), 0) << err;
  EXPECT_EQ(out, "No accounts; run `cvn account add`\n");
}

}  // namespace
}  // namespace cvn::cli::test
