#include "core/client/account.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/api/asc_error.h"
#include "core/client/account_selection.h"
#include "core/client/credential_store.h"
#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::client {
namespace {
namespace fs = std::filesystem;
using api::ASCError;

// Stand-in key texts: these tests never sign, so the keys need not be real.
ASCCredentials credentials(const std::string& keyID, const std::string& issuer = "ISSUER") {
  return {issuer, keyID, "-----BEGIN PRIVATE KEY-----\nSECRET-" + keyID + "\n-----END PRIVATE KEY-----\n"};
}
Account account(const std::string& name, const std::string& keyID) { return {name, credentials(keyID), std::nullopt}; }

std::vector<std::string> namesOf(const std::vector<Account>& accounts) {
  std::vector<std::string> names;
  for (const auto& a : accounts) names.push_back(a.name);
  return names;
}

TEST(Account, JSONFormKeepsMemberOrderAndLeavesOutAbsentReportsKey) {
  const Account plain{"Main", {"I1", "K1", "PEM1"}, std::nullopt};
  EXPECT_EQ(plain.toJSONText(),
            R"({"name":"Main","credentials":{"issuerID":"I1","keyID":"K1","privateKeyPEM":"PEM1"}})");
  const Account withReports{"Main", {"I1", "K1", "PEM1"}, ASCCredentials{"I2", "K2", "PEM2"}};
  EXPECT_EQ(withReports.toJSONText(),
            R"({"name":"Main","credentials":{"issuerID":"I1","keyID":"K1","privateKeyPEM":"PEM1"},)"
            R"("reportsCredentials":{"issuerID":"I2","keyID":"K2","privateKeyPEM":"PEM2"}})");
  EXPECT_EQ(Account::fromJSONText(withReports.toJSONText()), withReports);
  EXPECT_EQ(Account::fromJSONText(plain.toJSONText()), plain);
}

TEST(Account, ReadsNullReportsKeyAndIgnoresOtherMembersButNeedsNameAndCredentials) {
  const auto read = Account::fromJSONText(
      R"({"extra":1,"name":"A","credentials":{"issuerID":"I","keyID":"K","privateKeyPEM":"P"},"reportsCredentials":null})");
  EXPECT_EQ(read, (Account{"A", {"I", "K", "P"}, std::nullopt}));
  EXPECT_THROW(Account::fromJSONText(R"({"name":"A"})"), api::DecodingError);
  EXPECT_THROW(Account::fromJSONText(R"({"credentials":{"issuerID":"I","keyID":"K","privateKeyPEM":"P"}})"),
               api::DecodingError);
  EXPECT_THROW(Account::fromJSONText(R"({"name":"A","credentials":{"issuerID":"I","keyID":"K"}})"),
               api::DecodingError);
  EXPECT_THROW(Account::fromJSONText("removed"), api::DecodingError);
}

TEST(Account, EffectiveReportsKeySummaryAndPrintingWithoutKeys) {
  Account a{"Main", credentials("K1"), std::nullopt};
  EXPECT_EQ(a.effectiveReportsCredentials(), a.credentials);
  a.reportsCredentials = credentials("K2", "I2");
  EXPECT_EQ(a.effectiveReportsCredentials().keyID, "K2");
  EXPECT_EQ(a.summary(), (AccountSummary{"Main", "K1", "ISSUER", false, std::string("K2")}));

  std::ostringstream printed;
  printed << a;
  EXPECT_EQ(printed.str().find("SECRET"), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("K2"), std::string::npos);
  EXPECT_EQ(a.summary().toJSONText().find("SECRET"), std::string::npos);
}

TEST(AccountSummary, JSONForm) {
  const AccountSummary without{"Main", "K1", "I1", true, std::nullopt};
  EXPECT_EQ(without.toJSONText(), R"({"name":"Main","key_id":"K1","issuer_id":"I1","default":true})");
  const AccountSummary with{"Main", "K1", "I1", false, std::string("K2")};
  EXPECT_EQ(with.toJSONText(),
            R"({"name":"Main","key_id":"K1","issuer_id":"I1","default":false,"reports_key_id":"K2"})");
  EXPECT_EQ(AccountSummary::fromJSONText(with.toJSONText()), with);
  EXPECT_EQ(AccountSummary::fromJSONText(
                R"({"name":"Main","key_id":"K1","issuer_id":"I1","default":true,"reports_key_id":null})"),
            without);
  EXPECT_THROW(AccountSummary::fromJSONText(R"({"name":"Main","key_id":"K1","issuer_id":"I1"})"), api::DecodingError);
}

TEST(AccountSummary, ListMarksOnlyTheExactDefault) {
  InMemoryCredentialStore store({account("A", "KEYA"), account("B", "KEYB")}, std::string("KEYB"));
  auto summaries = AccountSummary::list(store);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_FALSE(summaries[0].isDefault);
  EXPECT_TRUE(summaries[1].isDefault);

  store.setDefaultKeyID(std::string("keyb"));
  for (const auto& s : AccountSummary::list(store)) EXPECT_FALSE(s.isDefault) << s;
}

TEST(InMemoryCredentialStore, SaveReplacesByExactKeyIDAndMovesToTheEnd) {
  InMemoryCredentialStore store({account("A", "KEYA"), account("B", "KEYB")}, std::nullopt);
  store.save(account("A renamed", "KEYA"));
  EXPECT_EQ(namesOf(store.accounts()), (std::vector<std::string>{"B", "A renamed"}));
  store.save(account("lower", "keya"));
  EXPECT_EQ(namesOf(store.accounts()), (std::vector<std::string>{"B", "A renamed", "lower"}));
}

TEST(InMemoryCredentialStore, RemovingTheDefaultLeavesTheDefaultKeyID) {
  InMemoryCredentialStore store({account("A", "KEYA")}, std::string("KEYA"));
  store.remove("KEYA");
  store.remove("MISSING");
  EXPECT_TRUE(store.accounts().empty());
  EXPECT_EQ(store.defaultKeyID(), "KEYA");
  store.setDefaultKeyID(std::nullopt);
  EXPECT_EQ(store.defaultKeyID(), std::nullopt);
}

class AccountSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temporary_.path();
    fs::create_directories(home_ / "keys");
    platform::writeFileAtomically(home_ / "keys" / "AuthKey.p8", "ENV-PEM", fs::perms(0600));
  }

  platform::Environment fullEnvironment() const {
    return {{"HOME", home_.string()},
            {"CVN_KEY_ID", "ENVKEY"},
            {"CVN_ISSUER_ID", "ENVISSUER"},
            {"CVN_P8_PATH", "~/keys/AuthKey.p8"}};
  }

  cvn::testing::TemporaryFolder temporary_;
  fs::path home_;
};

TEST_F(AccountSelectionTest, SelectorMatchesNameOrKeyIDIgnoringCaseAndIgnoresTheEnvironment) {
  InMemoryCredentialStore store({account("Work", "KEYW"), account("keyh", "KEYX"), account("Home", "KEYH")},
                                std::nullopt);
  const auto env = fullEnvironment();
  EXPECT_EQ(AccountSelection::resolve(std::string("wORK"), store, env).name, "Work");
  EXPECT_EQ(AccountSelection::resolve(std::string("keyw"), store, env).name, "Work");
  // "KEYH" is the name of the second account and the key ID of the third: the store's order wins.
  EXPECT_EQ(AccountSelection::resolve(std::string("KEYH"), store, env).name, "keyh");
  // Canonically equivalent names match: "é" precomposed and decomposed.
  store.save(account("Caf\xC3\xA9", "KEYC"));
  EXPECT_EQ(AccountSelection::resolve(std::string("CAFE\xCC\x81"), store, env).credentials.keyID, "KEYC");

  try {
    AccountSelection::resolve(std::string("Nope"), store, env);
    FAIL() << "expected notFound";
  } catch (const ASCError& e) {
    EXPECT_EQ(e.kind(), ASCError::Kind::notFound);
    EXPECT_STREQ(e.what(), "No account named \"Nope\"; run `cvn account list`");
  }
}

TEST_F(AccountSelectionTest, EnvironmentAccountWinsOverTheDefault) {
  InMemoryCredentialStore store({account("Work", "KEYW")}, std::string("KEYW"));
  const auto chosen = AccountSelection::resolve(std::nullopt, store, fullEnvironment());
  EXPECT_EQ(chosen, (Account{"environment", {"ENVISSUER", "ENVKEY", "ENV-PEM"}, std::nullopt}));
}

TEST_F(AccountSelectionTest, EnvironmentTakesTheFirstNonEmptyNameInOrder) {
  platform::Environment env{{"HOME", home_.string()},
                            {"CVN_KEY_ID", ""},
                            {"APPSTORE_KEY_ID", "APPKEY"},
                            {"CVN_ISSUER_ID", "CVNISSUER"},
                            {"APPSTORE_ISSUER_ID", "APPISSUER"},
                            {"APPSTORE_P8_KEY_PATH", (home_ / "keys" / "AuthKey.p8").string()}};
  auto account = AccountSelection::environmentAccount(env);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->credentials, (ASCCredentials{"CVNISSUER", "APPKEY", "ENV-PEM"}));
  EXPECT_EQ(AccountSelection::environmentValue({"CVN_KEY_ID"}, env), std::nullopt);
  EXPECT_EQ(AccountSelection::environmentValue({"MISSING", "CVN_ISSUER_ID"}, {{"CVN_ISSUER_ID", " x "}}), " x ");
}

TEST_F(AccountSelectionTest, IncompleteEnvironmentLeavesTheChoiceToTheStore) {
  auto env = fullEnvironment();
  env.erase("CVN_P8_PATH");
  EXPECT_EQ(AccountSelection::environmentAccount(env), std::nullopt);
  InMemoryCredentialStore store({account("Only", "KEYO")}, std::nullopt);
  EXPECT_EQ(AccountSelection::resolve(std::nullopt, store, env).name, "Only");
}

TEST_F(AccountSelectionTest, UnreadableEnvironmentKeyFileFailsEvenWithStoredAccounts) {
  auto env = fullEnvironment();
  env["CVN_P8_PATH"] = "~/keys/missing.p8";
  InMemoryCredentialStore store({account("Only", "KEYO")}, std::string("KEYO"));
  EXPECT_THROW(AccountSelection::resolve(std::nullopt, store, env), std::system_error);
  platform::writeFileAtomically(home_ / "keys" / "bad.p8", "\xFF\xFE", fs::perms(0600));
  env["CVN_P8_PATH"] = "~/keys/bad.p8";
  EXPECT_THROW(AccountSelection::resolve(std::nullopt, store, env), std::system_error);
}

TEST_F(AccountSelectionTest, DefaultThenOnlyAccountThenErrors) {
  const platform::Environment env{{"HOME", home_.string()}};
  InMemoryCredentialStore two({account("A", "KEYA"), account("B", "KEYB")}, std::string("KEYB"));
  EXPECT_EQ(AccountSelection::resolve(std::nullopt, two, env).name, "B");

  // A default that names no stored account: one account is still chosen, two are ambiguous.
  InMemoryCredentialStore one({account("A", "KEYA")}, std::string("GONE"));
  EXPECT_EQ(AccountSelection::resolve(std::nullopt, one, env).name, "A");
  two.setDefaultKeyID(std::string("GONE"));
  try {
    AccountSelection::resolve(std::nullopt, two, env);
    FAIL() << "expected ambiguous";
  } catch (const ASCError& e) {
    EXPECT_EQ(e.kind(), ASCError::Kind::ambiguous);
    EXPECT_EQ(e.message(), "No default account and several exist");
    EXPECT_EQ(e.candidates(), (std::vector<std::string>{"A", "B"}));
  }

  InMemoryCredentialStore none;
  try {
    AccountSelection::resolve(std::nullopt, none, env);
    FAIL() << "expected invalidCredentials";
  } catch (const ASCError& e) {
    EXPECT_EQ(e.kind(), ASCError::Kind::invalidCredentials);
    EXPECT_STREQ(e.what(), "No App Store Connect account; run `cvn account add`");
  }
}

}  // namespace
}  // namespace cvn::client
