// The command line, accounts, AI keys and AI-tool connections of `cvn`, run in-process.

#include "cli/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_test_support.h"
#include "core/ai/ai_key_store.h"
#include "core/api/json_value.h"
#include "core/client/keychain_credential_store.h"
#include "core/platform/files.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using cvn::testing::ScriptedAnswer;
using cvn::testing::ScriptedTransport;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string message;
};

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Wrong command lines fail with exit status 2 and one line that names the fix, before anything is
// read from the keychain or the network.
TEST_P(UsageTest, RefusesWithOneLine) {
  auto scripted = std::make_shared<ScriptedTransport>();
  transport = scripted;
  const UsageCase& c = GetParam();
  EXPECT_EQ(run(c.args), c.status);
  EXPECT_THAT(err, HasSubstr(c.message));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_TRUE(scripted->requests().empty());
  EXPECT_TRUE(keychain->items().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        UsageCase{{"bogus"}, 2, "Unknown command \"bogus\"; see `cvn --help`"},
        UsageCase{{"mcp"}, 2, "cvn mcp is not available in this build"},
        UsageCase{{"account"}, 2, "Missing account command"},
        UsageCase{
            {"account", "add", "--name", "Main", "--issuer-id", "I"}, 2, "Missing --key-id; usage: cvn account add"},
        UsageCase{{"account", "add", "--name", "Main", "--key-id", "K", "--issuer-id", "I", "--p8", "k.p8",
                   "--reports-key-id", "R"},
                  2,
                  "add --reports-p8"},
        UsageCase{{"account", "list", "--fields", "x"}, 2, "`cvn account list` takes no option --fields"},
        UsageCase{{"apps", "--account"}, 2, "Option --account needs a value"},
        UsageCase{{"apps", "--colour"}, 2, "Unknown option --colour"},
        UsageCase{{"changes", "show"}, 2, "Missing arguments; usage: cvn changes show <id>"},
        UsageCase{{"changes", "show", "a", "b"}, 2, "Too many arguments; usage: cvn changes show <id>"},
        UsageCase{{"lookup", "12x"}, 2, "\"12x\" is not an app ID"},
        UsageCase{{"ai", "use", "gemini"}, 2, "Unknown provider \"gemini\""},
        UsageCase{{"ai", "set-key", "claude-code"}, 2, "takes no key"},
        UsageCase{{"tools", "connect", "emacs"}, 2, "Unknown AI tool \"emacs\""},
        UsageCase{{"listing", "remove-locales", "1001"}, 2, "pass --all"},
        UsageCase{{"listing", "carry", "1001", "description"}, 2, "whats-new|promo"},
        UsageCase{{"listing", "write", "1001", "de-DE", "--fields", "{not json"}, 2, "--fields is not JSON"},
        UsageCase{{"listing", "audit", "1001", "--platform", "android"}, 2, "Unknown platform \"android\""}));

TEST_F(CliTest, HelpGoesToStandardOutput) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_THAT(out, AllOf(HasSubstr("cvn account add"), HasSubstr("cvn changes apply"), HasSubstr("cvn listing write"),
                         HasSubstr("cvn ai set-key anthropic|openai"), HasSubstr("cvn tools connect")));
  EXPECT_EQ(run({"help", "listing"}), 0);
  EXPECT_THAT(out, HasSubstr("notification-urls set"));
  EXPECT_EQ(run({}), 2);
  EXPECT_THAT(err, HasSubstr("Usage: cvn"));
}

class AccountTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = scripted;
    scripted->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
  }
  std::vector<std::string> addArgs(const std::string& name, const std::string& keyID) {
    return {"account", "add", "--name", name, "--key-id", keyID, "--issuer-id", "ISSUER-1", "--p8", writeKeyFile()};
  }
  // Nothing printed holds the private key.
  void expectNoKeyPrinted() const {
    EXPECT_THAT(out, Not(HasSubstr("PRIVATE KEY")));
    EXPECT_THAT(err, Not(HasSubstr("PRIVATE KEY")));
  }

  std::shared_ptr<ScriptedTransport> scripted = std::make_shared<ScriptedTransport>();
};

TEST_F(AccountTest, AddVerifiesStoresAndListsWithTheFirstAsDefault) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0) << err;
  EXPECT_EQ(out, "Added account \"Main\" (key KEY1), the default account.\n");
  expectNoKeyPrinted();
  ASSERT_EQ(scripted->requestLines().size(), 1u);
  EXPECT_THAT(scripted->requestLines()[0], HasSubstr("GET /v1/apps?limit=1"));

  ASSERT_EQ(run(addArgs("Second", "KEY2")), 0) << err;
  EXPECT_EQ(out, "Added account \"Second\" (key KEY2).\n");

  ASSERT_EQ(run({"account", "list"}), 0);
  EXPECT_EQ(out, "* Main  key KEY1  issuer ISSUER-1\n  Second  key KEY2  issuer ISSUER-1\n");
  ASSERT_EQ(run({"account", "list", "--json"}), 0);
  api::JSONValue json = api::JSONValue::parse(out);
  ASSERT_TRUE(json.isArray());
  EXPECT_EQ(json.ifArray()->size(), 2u);
  EXPECT_EQ(
      (*json.ifArray())[0],
      api::JSONValue::object({{"name", "Main"}, {"key_id", "KEY1"}, {"issuer_id", "ISSUER-1"}, {"default", true}}));
  expectNoKeyPrinted();

  ASSERT_EQ(run({"account", "set-default", "second"}), 0);
  ASSERT_EQ(run({"account", "remove", "key1"}), 0);
  EXPECT_EQ(out, "Removed account \"Main\" (key KEY1).\n");
  ASSERT_EQ(run({"account", "list"}), 0);
  EXPECT_EQ(out, "* Second  key KEY2  issuer ISSUER-1\n");
}

TEST_F(AccountTest, AddWithReportsKeyReadsTheKeyFromStandardInput) {
  std::vector<std::string> args = addArgs("Main", "KEY1");
  args.insert(args.end(), {"--reports-key-id", "RKEY", "--reports-p8", "-"});
  // The reports key may belong to a role that cannot read apps.
  scripted->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
  ASSERT_EQ(run(args, pem()), 0) << err;
  client::KeychainCredentialStore store(keychain);
  std::optional<client::Account> account = store.readAccount("KEY1");
  ASSERT_TRUE(account && account->reportsCredentials);
  EXPECT_EQ(account->reportsCredentials->keyID, "RKEY");
  EXPECT_EQ(account->reportsCredentials->issuerID, "ISSUER-1");
  EXPECT_EQ(account->reportsCredentials->privateKeyPEM, pem());
  ASSERT_EQ(run({"account", "list"}), 0);
  EXPECT_THAT(out, HasSubstr("reports key RKEY"));
  expectNoKeyPrinted();
}

TEST_F(AccountTest, ReportsKeyIsVerifiedThenSavedWithTheAccount) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  // A reports key whose role cannot read apps is accepted; a rejected one is not stored.
  scripted->otherwise(ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "This request is forbidden."));
  ASSERT_EQ(run({"account", "reports-key", "Main", "--key-id", "RKEY", "--p8", writeKeyFile("Reports.p8")}), 0) << err;
  client::KeychainCredentialStore store(keychain);
  ASSERT_TRUE(store.readAccount("KEY1")->reportsCredentials);
  EXPECT_EQ(store.readAccount("KEY1")->reportsCredentials->keyID, "RKEY");

  scripted->otherwise(ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Authentication credentials are invalid."));
  EXPECT_EQ(run({"account", "reports-key", "Main", "--key-id", "OTHER", "--p8", writeKeyFile("Reports.p8")}), 1);
  EXPECT_EQ(store.readAccount("KEY1")->reportsCredentials->keyID, "RKEY");

  ASSERT_EQ(run({"account", "reports-key", "Main", "--clear"}), 0);
  EXPECT_FALSE(store.readAccount("KEY1")->reportsCredentials);
  expectNoKeyPrinted();
}

TEST_F(AccountTest, RefusedKeysAndUnreadableFilesStoreNothing) {
  scripted->otherwise(
      ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Authentication credentials are missing or invalid."));
  EXPECT_EQ(run(addArgs("Main", "KEY1")), 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  expectNoKeyPrinted();
  EXPECT_TRUE(keychain->items().empty());

  std::size_t before = scripted->requests().size();
  EXPECT_EQ(run({"account", "add", "--name", "Main", "--key-id", "KEY1", "--issuer-id", "I", "--p8",
                 (home / "missing.p8").string()}),
            1);
  EXPECT_THAT(err, HasSubstr("No file at"));
  EXPECT_EQ(scripted->requests().size(), before);

  platform::writeFileAtomically(home / "bad.p8", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
  EXPECT_EQ(run({"account", "add", "--name", "Main", "--key-id", "KEY1", "--issuer-id", "I", "--p8",
                 (home / "bad.p8").string()}),
            1);
  EXPECT_THAT(err, HasSubstr("The .p8 private key could not be read"));
  EXPECT_THAT(err, Not(HasSubstr("not a key")));
  EXPECT_EQ(scripted->requests().size(), before);
  EXPECT_TRUE(keychain->items().empty());
}

TEST_F(AccountTest, AccountChoiceNamesTheFix) {
  EXPECT_EQ(run({"apps"}), 1);
  EXPECT_EQ(err, "cvn: No App Store Connect account; run `cvn account add`\n");
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  EXPECT_EQ(run({"--account", "Other", "apps"}), 1);
  EXPECT_EQ(err, "cvn: No account named \"Other\"; run `cvn account list`\n");
  // A second account under the same name would make --account ambiguous.
  EXPECT_EQ(run(addArgs("main", "KEY2")), 2);
  EXPECT_THAT(err, HasSubstr("already exists (key KEY1)"));
}

TEST_F(AccountTest, VendorNumberIsKeptPerKey) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  ASSERT_EQ(run({"vendor-number"}), 0);
  EXPECT_THAT(out, HasSubstr("No vendor number for \"Main\"; set it with `cvn vendor-number <number>`"));
  ASSERT_EQ(run({"vendor-number", " 89012345\t"}), 0);
  EXPECT_EQ(out, "Vendor number of \"Main\": 89012345\n");
  ASSERT_EQ(run({"vendor-number", "--json"}), 0);
  EXPECT_EQ(api::JSONValue::parse(out),
            api::JSONValue::object({{"account", "Main"}, {"key_id", "KEY1"}, {"vendor_number", "89012345"}}));
  // Removing the account forgets its vendor number.
  ASSERT_EQ(run({"account", "remove", "Main"}), 0);
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  ASSERT_EQ(run({"vendor-number"}), 0);
  EXPECT_THAT(out, HasSubstr("No vendor number"));
}

TEST_F(AccountTest, CheckNamesWhatTheKeyCannotRead) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  scripted->otherwise(ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "This request is forbidden."));
  ASSERT_EQ(run({"account", "check"}), 0) << err;
  EXPECT_EQ(out,
            "Account \"Main\" (key KEY1)\n"
            "  Apps and metadata: this key cannot read it; it needs an active key. Without it: nothing works.\n");
  ASSERT_EQ(run({"account", "check", "--json"}), 0);
  api::JSONValue json = api::JSONValue::parse(out);
  EXPECT_EQ(*json.find("complete"), api::JSONValue(true));
  EXPECT_EQ(json.find("areas")->ifArray()->size(), 1u);
  EXPECT_EQ(*(*json.find("areas")->ifArray())[0].find("state"), api::JSONValue("unavailable"));
}

TEST_F(AccountTest, AppsAndLookup) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  scripted->otherwise(ScriptedAnswer::status(
      200, R"({"data":[{"type":"apps","id":"2","attributes":{"name":"beta","bundleId":"com.acme.b"}},)"
           R"({"type":"apps","id":"1","attributes":{"name":"Alpha","bundleId":"com.acme.a"}}]})"));
  ASSERT_EQ(run({"apps"}), 0) << err;
  EXPECT_EQ(out, "1  Alpha  com.acme.a\n2  beta  com.acme.b\n");
  ASSERT_EQ(run({"apps", "alp", "--json"}), 0) << err;
  EXPECT_EQ(api::JSONValue::parse(out),
            api::JSONValue::object({{"id", "1"}, {"name", "Alpha"}, {"bundle_id", "com.acme.a"}}));

  scripted->on("GET https://itunes.apple.com/lookup?id=1,2",
               ScriptedAnswer::status(200, R"({"results":[{"trackId":1,"artworkUrl100":"https://img/1.png",)"
                                           R"("currentVersionReleaseDate":"2024-05-01T10:00:00Z"}]})"));
  ASSERT_EQ(run({"lookup", "1", "2"}), 0) << err;
  EXPECT_EQ(out,
            "1  released 2024-05-01T10:00:00Z  icon https://img/1.png\n2  not on the store (or the lookup failed)\n");
}

TEST_F(AccountTest, RecordedExchangesReplayWithoutTheNetwork) {
  ASSERT_EQ(run(addArgs("Main", "KEY1")), 0);
  scripted->otherwise(ScriptedAnswer::status(
      200, R"({"data":[{"type":"apps","id":"1","attributes":{"name":"Alpha","bundleId":"com.acme.a"}}]})"));
  const std::string cassette = (home / "apps.json").string();
  ASSERT_EQ(run({"apps", "--record", cassette}), 0) << err;
  EXPECT_EQ(out, "1  Alpha  com.acme.a\n");
  EXPECT_THAT(err, HasSubstr("recorded 1 exchanges in"));
  std::optional<std::string> recorded = platform::readFile(cassette);
  ASSERT_TRUE(recorded);
  EXPECT_THAT(*recorded, AllOf(Not(HasSubstr("Bearer")), Not(HasSubstr("PRIVATE KEY"))));

  scripted->otherwise(ScriptedAnswer::status(500));
  std::size_t before = scripted->requests().size();
  ASSERT_EQ(run({"--replay", cassette, "apps"}), 0) << err;
  EXPECT_EQ(out, "1  Alpha  com.acme.a\n");
  EXPECT_EQ(scripted->requests().size(), before);
}

class AIKeyTest : public CliTest {};

TEST_F(AIKeyTest, SetKeyReadsStandardInputAndNeverEchoesTheKey) {
  const std::string key = "sk-ant-secret-0123456789";
  ASSERT_EQ(run({"ai", "set-key", "anthropic"}, key + "\n"), 0) << err;
  EXPECT_EQ(out, "Stored the anthropic key in the keychain.\n");
  EXPECT_THAT(out + err, Not(HasSubstr(key)));
  EXPECT_EQ(ai::AIKeyStore::read(ai::AIProvider::anthropic, *keychain), key);

  ASSERT_EQ(run({"ai", "status"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Backend: anthropic"), HasSubstr("Key anthropic: stored in the keychain"),
                         HasSubstr("Key openai: not stored")));
  EXPECT_THAT(out + err, Not(HasSubstr(key)));
  ASSERT_EQ(run({"ai", "status", "--json"}), 0);
  EXPECT_THAT(out, Not(HasSubstr(key)));

  ASSERT_EQ(run({"ai", "remove-key", "anthropic"}), 0);
  EXPECT_EQ(ai::AIKeyStore::read(ai::AIProvider::anthropic, *keychain), std::nullopt);
}

TEST_F(AIKeyTest, AKeyOnTheCommandLineIsRefusedWithoutRepeatingIt) {
  const std::string key = "sk-ant-secret-0123456789";
  EXPECT_EQ(run({"ai", "set-key", "anthropic", key}), 2);
  EXPECT_THAT(err, HasSubstr("reads the key from standard input"));
  EXPECT_THAT(out + err, Not(HasSubstr(key)));
  EXPECT_EQ(run({"ai", "set-key", key}), 2);
  EXPECT_THAT(err, HasSubstr("Unknown provider; usage: cvn ai set-key anthropic|openai"));
  EXPECT_THAT(out + err, Not(HasSubstr(key)));
  EXPECT_TRUE(keychain->items().empty());

  EXPECT_EQ(run({"ai", "set-key", "openai"}, "  \n"), 2);
  EXPECT_THAT(err, HasSubstr("No key on standard input"));
  EXPECT_EQ(run({"ai", "set-key", "openai"}, "sk-one\nsk-two\n"), 2);
  EXPECT_THAT(out + err, Not(HasSubstr("sk-one")));
  EXPECT_TRUE(keychain->items().empty());
}

TEST_F(AIKeyTest, UseSavesTheProviderAndModel) {
  ASSERT_EQ(run({"ai", "use", "openai", "gpt-test"}), 0) << err;
  EXPECT_EQ(out, "AI provider: openai, model gpt-test.\n");
  ASSERT_EQ(run({"ai", "dashes", "on"}), 0);
  std::optional<std::string> file = platform::readFile(home / ".local/share/Corvane/ai.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(api::JSONValue::parse(*file),
            api::JSONValue::object({{"forbidDashes", true},
                                    {"models", api::JSONValue::object({{"openai", "gpt-test"}})},
                                    {"provider", "openai"}}));
  // The chosen provider has no key: the status names the fix.
  ASSERT_EQ(run({"ai", "status"}), 0);
  EXPECT_THAT(out, HasSubstr("no OpenAI key; run `cvn ai set-key openai`"));
  EXPECT_EQ(run({"ai", "use", "auto", "some-model"}), 2);
}

TEST_F(CliTest, ToolsConnectRegistersThisProgramInAnInstalledTool) {
  std::filesystem::create_directories(home / ".cursor");
  ASSERT_EQ(run({"tools", "status"}), 0);
  EXPECT_THAT(out, AllOf(HasSubstr("cursor  Cursor: not connected; run `cvn tools connect cursor`"),
                         HasSubstr("codex  Codex: not installed")));

  ASSERT_EQ(run({"tools", "connect", "Cursor"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Connected Cursor. Restart it to load the cvn tools."));
  std::optional<std::string> config = platform::readFile(home / ".cursor/mcp.json");
  ASSERT_TRUE(config);
  api::JSONValue entry = *api::JSONValue::parse(*config).find("mcpServers")->find("cvn");
  EXPECT_EQ(entry, api::JSONValue::object(
                       {{"command", "/opt/corvane/lib/corvane/cvn"}, {"args", api::JSONValue::array({"mcp"})}}));

  ASSERT_EQ(run({"tools", "status", "--json"}), 0);
  EXPECT_THAT(out, HasSubstr("\"status\": \"connected\""));
  EXPECT_EQ(run({"tools", "connect", "codex"}), 1);
  EXPECT_EQ(err, "cvn: Codex is not installed\n");
  ASSERT_EQ(run({"tools", "snippet"}), 0);
  EXPECT_THAT(out, HasSubstr("\"command\": \"/opt/corvane/lib/corvane/cvn\""));
}

}  // namespace
}  // namespace cvn::cli::test
