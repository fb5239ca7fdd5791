/*
 * Runs one lifecycle of add, find, list, update and remove through the Keychain interface, on the
 * in-memory keychain and on a real Secret Service, so the two must agree. Further tests cover what
 * only the in-memory keychain offers, such as forced failures, and the mapping of libsecret
 * messages, which needs no running service. The fixture for the real service decides between
 * running, skipping and failing, and afterwards removes the items left under its own service name.
 */
#include "core/platform/keychain.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform {
namespace {

using Code = KeychainStatus::Code;

std::vector<std::string> accountsOf(const std::vector<KeychainItem>& items) {
  std::vector<std::string> accounts;
  for (const auto& item : items) accounts.push_back(item.account);
  return accounts;
}

// The behaviour every keychain shares, run against the in-memory keychain here and against a real
// Secret Service below.
void exerciseItemLifecycle(Keychain& keychain, const std::string& service) {
  // The steps build on each other and need a service name that holds no items yet; the last ones
  // empty it again, so nothing stays behind in a real keyring.
  std::vector<KeychainItem> listed;
  EXPECT_EQ(keychain.searchAll(service, listed).code, Code::itemNotFound);

  ASSERT_TRUE(keychain.add({service, "KEY1", "Corvane: One", std::string(R"({"name":"One"})")}).ok());
  ASSERT_TRUE(keychain.add({service, "KEY2", "Corvane: Two", std::string("second")}).ok());
  // The refused add must also leave the stored item alone: the find below still expects the first
  // label and data, not "again" and "x".
  EXPECT_EQ(keychain.add({service, "KEY1", "again", std::string("x")}).code, Code::duplicateItem);

  KeychainItem found;
  ASSERT_TRUE(keychain.find(service, "KEY1", found).ok());
  EXPECT_EQ(found.data, R"({"name":"One"})");
  EXPECT_EQ(found.label, "Corvane: One");
  EXPECT_EQ(keychain.find(service, "KEY3", found).code, Code::itemNotFound);
  // The service has to match as a whole; a name that merely starts the same is a different
  // service.
  EXPECT_EQ(keychain.find(service + ".other", "KEY1", found).code, Code::itemNotFound);

  ASSERT_TRUE(keychain.searchAll(service, listed).ok());
  auto accounts = accountsOf(listed);
  // Sorted because the interface promises no particular order, only the keychain's own.
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"KEY1", "KEY2"}));
  for (const auto& item : listed) EXPECT_FALSE(item.data) << "a listing returns attributes only";

  ASSERT_TRUE(keychain.update(service, "KEY1", {std::string("removed"), std::string("Corvane: removed account")}).ok());
  ASSERT_TRUE(keychain.find(service, "KEY1", found).ok());
  EXPECT_EQ(found.data, "removed");
  EXPECT_EQ(found.label, "Corvane: removed account");
  // Changing only the data keeps the label; empty data is a value of its own.
  ASSERT_TRUE(keychain.update(service, "KEY1", {std::string(), std::nullopt}).ok());
  ASSERT_TRUE(keychain.find(service, "KEY1", found).ok());
  EXPECT_EQ(found.data, "");
  EXPECT_EQ(found.label, "Corvane: removed account");
  EXPECT_EQ(keychain.update(service, "KEY3", {std::string("x"), std::nullopt}).code, Code::itemNotFound);

  ASSERT_TRUE(keychain.remove(service, "KEY1").ok());
  EXPECT_EQ(keychain.remove(service, "KEY1").code, Code::itemNotFound);
  EXPECT_EQ(keychain.find(service, "KEY1", found).code, Code::itemNotFound);
  // `listed` still holds two entries from the earlier listing, so this also shows that searchAll
  // replaces the contents instead of appending.
  ASSERT_TRUE(keychain.searchAll(service, listed).ok());
  EXPECT_EQ(accountsOf(listed), (std::vector<std::string>{"KEY2"}));
  ASSERT_TRUE(keychain.remove(service, "KEY2").ok());
  EXPECT_EQ(keychain.searchAll(service, listed).code, Code::itemNotFound);
}

TEST(InMemoryKeychain, StoresFindsListsUpdatesAndDeletesItems) {
  InMemoryKeychain keychain;
  exerciseItemLifecycle(keychain, "com.brindlemoor.Corvane.ascKey");
}

// Z goes in before X, with an item of service b between them, so sorting by account or mixing up
// services would show in the result.
TEST(InMemoryKeychain, ListsInInsertionOrderPerService) {
  InMemoryKeychain keychain;
  ASSERT_TRUE(keychain.add({"a", "Z", std::nullopt, std::string("1")}).ok());
  ASSERT_TRUE(keychain.add({"b", "Y", std::nullopt, std::string("2")}).ok());
  ASSERT_TRUE(keychain.add({"a", "X", std::nullopt, std::nullopt}).ok());
  std::vector<KeychainItem> listed;
  ASSERT_TRUE(keychain.searchAll("a", listed).ok());
  EXPECT_EQ(accountsOf(listed), (std::vector<std::string>{"Z", "X"}));
  KeychainItem found;
  ASSERT_TRUE(keychain.find("a", "X", found).ok());
  EXPECT_EQ(found.data, "") << "an item added without data holds empty data";
}

TEST(InMemoryKeychain, RefusedDeletionKeepsTheItem) {
  InMemoryKeychain keychain;
  ASSERT_TRUE(keychain.add({"s", "K", std::nullopt, std::string("d")}).ok());
  keychain.refuseDeletion(true);
  EXPECT_EQ(keychain.remove("s", "K").code, Code::deletionRefused);
  // Refusal applies only to an item that exists; a missing one keeps its own code.
  EXPECT_EQ(keychain.remove("s", "missing").code, Code::itemNotFound);
  EXPECT_EQ(keychain.items().size(), 1u);
}

TEST(InMemoryKeychain, ForcedFailuresAndStatusText) {
  InMemoryKeychain keychain;
  // Has no message, so its text must come from the number.
  const KeychainStatus noMessage{Code::failure, -67671, {}};
  keychain.failWith(InMemoryKeychain::Operation::add, noMessage);
  EXPECT_EQ(keychain.add({"s", "K", std::nullopt, std::string("d")}), noMessage);
  EXPECT_EQ(keychain.statusText(noMessage), "OSStatus -67671");
  keychain.failWith(InMemoryKeychain::Operation::add, std::nullopt);
  // Adding the same item works here only because the forced failure stored nothing; otherwise this
  // would be a duplicate.
  EXPECT_TRUE(keychain.add({"s", "K", std::nullopt, std::string("d")}).ok());

  EXPECT_TRUE(keychain.availability().ok());
  // A locked keyring has the code unavailable, which availability looks for among the forced
  // failures; a plain failure would not affect it.
  const auto locked = SecretServiceKeychain::statusForError("Cannot create an item in a locked collection", 2);
  keychain.failWith(InMemoryKeychain::Operation::find, locked);
  EXPECT_EQ(keychain.availability(), locked);
  EXPECT_EQ(keychain.statusText(locked), locked.message);
}

// The libsecret messages a user can meet become one line that names the fix.
TEST(SecretServiceKeychain, ErrorMessagesNameTheFix) {
  struct Case {
    const char* libsecretMessage;
    const char* expectedPart;
    bool serviceMissing;  // nothing provides a keychain here, as opposed to one that refuses
  };
  const Case cases[] = {
      {"Cannot autolaunch D-Bus without X11 $DISPLAY", "no D-Bus session bus is running; log in", true},
      {"Could not connect: Connection refused", "no D-Bus session bus is running; log in", true},
      {"The name org.freedesktop.secrets was not provided by any .service files",
       "no Secret Service is running; install and start gnome-keyring", true},
      {"Cannot create an item in a locked collection", "locked; unlock the login keyring", false},
      {"Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d",
       "no default keyring; create a login keyring", false},
  };
  // The number 1 plays no part in the outcome: serviceMissing compares messages rebuilt with the
  // status's own number, and their text does not contain it.
  for (const auto& c : cases) {
    const auto status = SecretServiceKeychain::statusForError(c.libsecretMessage, 1);
    EXPECT_EQ(status.code, Code::unavailable) << c.libsecretMessage;
    EXPECT_NE(status.message.find(c.expectedPart), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos);
    EXPECT_EQ(status.serviceMissing(), c.serviceMissing) << c.libsecretMessage;
  }
  // Unrecognised text keeps its first line behind a prefix; with no text at all, the number is all
  // that is left to show.
  const auto other = SecretServiceKeychain::statusForError("Something odd\nsecond line", 7);
  EXPECT_EQ(other.code, Code::failure);
  EXPECT_EQ(other.message, "Secret Service error: Something odd");
  const auto empty = SecretServiceKeychain::statusForError("", 7);
  EXPECT_EQ(SecretServiceKeychain().statusText(empty), "OSStatus 7");
}

// Runs against the session's Secret Service: scripts/with-secret-service.sh provides a throw-away
// one and sets CVN_TEST_SECRET_SERVICE=required, under which a missing one fails the test. Elsewhere
// these tests are skipped without a usable Secret Service, naming the reason.
class RealSecretService : public ::testing::Test {
 protected:
  // Both FAIL and GTEST_SKIP return from SetUp at once, leaving service_ empty, and the test body
  // does not run.
  void SetUp() override {
    const auto status = keychain_.availability();
    if (!status.ok()) {
      const char* required = std::getenv("CVN_TEST_SECRET_SERVICE");
      if (required && std::string_view(required) == "required") {
        FAIL() << "no usable Secret Service: " << keychain_.statusText(status);
      }
      GTEST_SKIP() << "no usable Secret Service: " << keychain_.statusText(status);
    }
    // Distinct attributes per test and process, so parallel runs never touch each other's items.
    service_ = "com.brindlemoor.Corvane.test." + std::to_string(::getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped or failed SetUp too; an empty name means that no
    // item was created.
    if (service_.empty()) return;
    std::vector<KeychainItem> left;
    if (keychain_.searchAll(service_, left).ok()) {
      // remove takes the same mutex as searchAll, which is free again once the listing has
      // returned.
      for (const auto& item : left) keychain_.remove(service_, item.account);
    }
  }

  SecretServiceKeychain keychain_;
  std::string service_;
};

TEST_F(RealSecretService, StoresFindsListsUpdatesAndDeletesItems) { exerciseItemLifecycle(keychain_, service_); }

TEST_F(RealSecretService, KeepsTheDefaultAccountItemApartFromAccounts) {
  // This name begins with service_, so the listing below holds KEY1 alone only if the attribute is
  // compared in full.
  const std::string preferences = service_ + ".preferences";
  ASSERT_TRUE(keychain_.add({service_, "KEY1", "Corvane: One", std::string("{}")}).ok());
  ASSERT_TRUE(keychain_.add({preferences, "default-account", std::nullopt, std::string("KEY1")}).ok());
  KeychainItem found;
  ASSERT_TRUE(keychain_.find(preferences, "default-account", found).ok());
  EXPECT_EQ(found.data, "KEY1");
  std::vector<KeychainItem> listed;
  ASSERT_TRUE(keychain_.searchAll(service_, listed).ok());
  EXPECT_EQ(accountsOf(listed), (std::vector<std::string>{"KEY1"}));
  // The bytes C3 A9 are one non-ASCII character in UTF-8; they must come back unchanged.
  ASSERT_TRUE(keychain_.update(preferences, "default-account", {std::string("KEY\xC3\xA9"), std::nullopt}).ok());
  ASSERT_TRUE(keychain_.find(preferences, "default-account", found).ok());
  EXPECT_EQ(found.data, "KEY\xC3\xA9");
  EXPECT_TRUE(keychain_.remove(preferences, "default-account").ok());
  EXPECT_EQ(keychain_.find(preferences, "default-account", found).code, Code::itemNotFound);
}

}  // namespace
}  // namespace cvn::platform
