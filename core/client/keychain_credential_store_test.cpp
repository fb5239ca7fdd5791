#include "core/client/keychain_credential_store.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace cvn::client {
namespace {

using api::ASCError;
using platform::InMemoryKeychain;
using platform::KeychainItem;
using platform::KeychainStatus;
using Operation = InMemoryKeychain::Operation;
using Code = KeychainStatus::Code;

constexpr const char* kAccounts = "com.brindlemoor.Corvane.ascKey";
constexpr const char* kPreferences = "com.brindlemoor.Corvane.preferences";

Account account(const std::string& name, const std::string& keyID) {
  return {name, {"ISSUER", keyID, "-----BEGIN PRIVATE KEY-----\nSECRET-" + keyID + "\n-----END PRIVATE KEY-----\n"},
          std::nullopt};
}

std::vector<std::string> namesOf(const std::vector<Account>& accounts) {
  std::vector<std::string> names;
  for (const auto& a : accounts) names.push_back(a.name);
  return names;
}

class KeychainCredentialStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
  KeychainCredentialStore store_{keychain_};

  std::vector<KeychainItem> itemsOf(const std::string& service) const {
    std::vector<KeychainItem> found;
    for (const auto& item : keychain_->items()) {
      if (item.service == service) found.push_back(item);
    }
    return found;
  }
};

TEST_F(KeychainCredentialStoreTest, EmptyKeychainHasNoAccountsAndNoDefault) {
  EXPECT_TRUE(store_.accounts().empty());
  EXPECT_EQ(store_.defaultKeyID(), std::nullopt);
  EXPECT_EQ(store_.readAccount("K1"), std::nullopt);
}

TEST_F(KeychainCredentialStoreTest, SaveWritesOneItemAndReplacesItUnderTheSameKeyID) {
  Account main = account("Main", "K1");
  main.reportsCredentials = ASCCredentials{"ISSUER2", "K2", "PEM2"};
  store_.save(main);
  auto items = itemsOf(kAccounts);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].account, "K1");
  EXPECT_EQ(items[0].label, "Corvane: Main");
  EXPECT_EQ(items[0].data, main.toJSONText());
  EXPECT_EQ(store_.readAccount("K1"), main);

  store_.save(account("Renamed", "K1"));
  items = itemsOf(kAccounts);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Corvane: Renamed");
  EXPECT_EQ(store_.accounts(), std::vector<Account>{account("Renamed", "K1")});
}

TEST_F(KeychainCredentialStoreTest, ListingSortsByNameIgnoringCaseAndKeepsTheKeychainOrderForTies) {
  for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
           {"beta", "K1"}, {"alpha", "K2"}, {"Gamma", "K3"}, {"Alpha", "K4"}}) {
    store_.save(account(name, key));
  }
  EXPECT_EQ(namesOf(store_.accounts()), (std::vector<std::string>{"alpha", "Alpha", "beta", "Gamma"}));
}

TEST_F(KeychainCredentialStoreTest, UnreadableItemsAreSkipped) {
  store_.save(account("Good", "K1"));
  ASSERT_TRUE(keychain_->add({kAccounts, "K2", "Corvane: junk", std::string("not json")}).ok());
  ASSERT_TRUE(keychain_->add({kAccounts, "K3", "Corvane: x", std::string("removed")}).ok());
  ASSERT_TRUE(keychain_->add({kAccounts, "", "no account", account("Nameless", "K4").toJSONText()}).ok());
  EXPECT_EQ(namesOf(store_.accounts()), std::vector<std::string>{"Good"});
}

TEST_F(KeychainCredentialStoreTest, RefusedDeletionLeavesAMarkerThatASaveBringsBack) {
  store_.save(account("Main", "K1"));
  keychain_->refuseDeletion(true);
  store_.remove("K1");
  auto items = itemsOf(kAccounts);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, "removed");
  EXPECT_EQ(items[0].label, "Corvane: removed account");
  EXPECT_TRUE(store_.accounts().empty());

  store_.save(account("Main", "K1"));
  EXPECT_EQ(namesOf(store_.accounts()), std::vector<std::string>{"Main"});
}

TEST_F(KeychainCredentialStoreTest, RemovingTheDefaultAccountClearsTheDefault) {
  store_.save(account("A", "K1"));
  store_.save(account("B", "K2"));
  store_.setDefaultKeyID(std::string("K1"));
  store_.remove("K2");
  EXPECT_EQ(store_.defaultKeyID(), "K1");
  store_.remove("K1");
  EXPECT_EQ(store_.defaultKeyID(), std::nullopt);
  EXPECT_TRUE(itemsOf(kPreferences).empty());

  // Removing an account that does not exist still clears a default naming it.
  store_.setDefaultKeyID(std::string("GONE"));
  store_.remove("GONE");
  EXPECT_EQ(store_.defaultKeyID(), std::nullopt);
}

TEST_F(KeychainCredentialStoreTest, DefaultItemIsAddedUpdatedAndClearedOrEmptied) {
  store_.setDefaultKeyID(std::string("K1"));
  store_.setDefaultKeyID(std::string("K2"));
  auto items = itemsOf(kPreferences);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].account, "default-account");
  EXPECT_EQ(items[0].data, "K2");
  EXPECT_EQ(store_.defaultKeyID(), "K2");

  keychain_->refuseDeletion(true);
  store_.setDefaultKeyID(std::nullopt);
  items = itemsOf(kPreferences);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, "") << "a refused deletion empties the item";
  EXPECT_EQ(store_.defaultKeyID(), std::nullopt);
  keychain_->refuseDeletion(false);
  store_.setDefaultKeyID(std::nullopt);
  store_.setDefaultKeyID(std::nullopt);  // nothing to clear: no error
  EXPECT_TRUE(itemsOf(kPreferences).empty());
}

TEST_F(KeychainCredentialStoreTest, DefaultKeyIDIsReadAsLossyUTF8WithoutTrimming) {
  ASSERT_TRUE(keychain_->add({kPreferences, "default-account", std::nullopt, std::string(" K\xFF" "1\xE2\x82")}).ok());
  EXPECT_EQ(store_.defaultKeyID(), " K\xEF\xBF\xBD" "1\xEF\xBF\xBD");
}

TEST_F(KeychainCredentialStoreTest, KeychainFailuresNameTheAction) {
  store_.save(account("Main", "K1"));
  const KeychainStatus broken{Code::failure, -25293, "The user name or passphrase you entered is not correct."};
  struct Case {
    Operation failing;
    std::function<void(KeychainCredentialStore&)> call;
    std::string action;
  };
  const std::vector<Case> cases = {
      {Operation::searchAll, [](auto& s) { s.accounts(); }, "list accounts"},
      {Operation::find, [](auto& s) { s.accounts(); }, "read account K1"},
      {Operation::update, [](auto& s) { s.save(account("Main", "K1")); }, "update account"},
      {Operation::add, [](auto& s) { s.save(account("New", "K9")); }, "save account"},
      {Operation::remove, [](auto& s) { s.remove("K1"); }, "remove account"},
      {Operation::find, [](auto& s) { s.defaultKeyID(); }, "read default account"},
      {Operation::update, [](auto& s) { s.setDefaultKeyID(std::string("K1")); }, "update default account"},
      {Operation::add, [](auto& s) { s.setDefaultKeyID(std::string("K1")); }, "save default account"},
      {Operation::remove, [](auto& s) { s.setDefaultKeyID(std::nullopt); }, "clear default account"},
  };
  for (const auto& c : cases) {
    keychain_->failWith(c.failing, broken);
    try {
      c.call(store_);
      ADD_FAILURE() << "expected a failure to " << c.action;
    } catch (const ASCError& e) {
      EXPECT_EQ(e.kind(), ASCError::Kind::invalidCredentials);
      EXPECT_EQ(e.message(), "Keychain could not " + c.action + ": " + broken.message);
    }
    keychain_->failWith(c.failing, std::nullopt);
  }
}

TEST_F(KeychainCredentialStoreTest, StatusWithoutMessageShowsItsNumberAndNoSecretLeaks) {
  store_.save(account("Main", "K1"));
  keychain_->failWith(Operation::update, KeychainStatus{Code::failure, -67671, {}});
  try {
    store_.save(account("Main", "K1"));
    FAIL();
  } catch (const ASCError& e) {
    EXPECT_EQ(e.message(), "Keychain could not update account: OSStatus -67671");
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
  }
}

// The store over a real Secret Service (scripts/with-secret-service.sh starts a throw-away one and
// sets CVN_TEST_SECRET_SERVICE=required, under which a missing one fails); elsewhere skipped,
// naming the reason, when none is usable.
TEST(KeychainCredentialStoreOverSecretService, KeepsAccountsAndTheDefault) {
  auto keychain = std::make_shared<platform::SecretServiceKeychain>();
  if (auto status = keychain->availability(); !status.ok()) {
    const char* required = std::getenv("CVN_TEST_SECRET_SERVICE");
    if (required && std::string_view(required) == "required") {
      FAIL() << "no usable Secret Service: " << keychain->statusText(status);
    }
    GTEST_SKIP() << "no usable Secret Service: " << keychain->statusText(status);
  }
  const std::string prefix = "com.brindlemoor.Corvane.test." + std::to_string(::getpid()) + ".store";
  KeychainCredentialStore store(keychain, {prefix + ".ascKey", prefix + ".preferences"});

  EXPECT_TRUE(store.accounts().empty());
  store.save(account("zeta", "K1"));
  store.save(account("Alpha", "K2"));
  store.save(account("Beta", "K1"));  // renames the first
  EXPECT_EQ(namesOf(store.accounts()), (std::vector<std::string>{"Alpha", "Beta"}));
  store.setDefaultKeyID(std::string("K2"));
  EXPECT_EQ(store.defaultKeyID(), "K2");
  EXPECT_EQ(AccountSummary::list(store)[0].isDefault, true);

  store.remove("K2");
  EXPECT_EQ(store.defaultKeyID(), std::nullopt);
  store.remove("K1");
  EXPECT_TRUE(store.accounts().empty());
}

}  // namespace
}  // namespace cvn::client
