/*
 * Tests the rules for names and issuer IDs directly, then whole additions against an in-memory
 * store and a scripted transport that records its requests. The fixture makes a fresh key, store
 * and transport for each test, so stored accounts and request counts start from nothing. The last
 * test swaps in a store over an unreachable keychain, where the error that comes back shows how
 * far add got.
 */
#include "core/client/account_add.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "core/api/asc_error.h"
#include "core/client/keychain_credential_store.h"
#include "core/platform/keychain.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"
#include "testing/unreachable_keychain.h"

namespace cvn::client {
namespace {

using api::ASCError;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

const std::string kAppsLine = "GET /v1/apps?limit=1&fields%5Bapps%5D=name";

std::string refusal(const std::function<void()>& action) {
  const ASCError error = cvn::testing::caughtASCError(action);
  EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
  return error.errorDescription();
}

TEST(AccountAddNames, AreTrimmedAndFreeOfControlCharacters) {
  // The last three bytes of the argument are U+2003 in UTF-8, so trimming has to reach beyond
  // ASCII spaces.
  EXPECT_EQ(AccountAdd::checkedName(" \tWork \xE2\x80\x83"), "Work");
  EXPECT_EQ(AccountAdd::checkedName("Ünïcode 工作"), "Ünïcode 工作");
  EXPECT_EQ(refusal([] { AccountAdd::checkedName(" \n "); }), "The account name is empty; give a name");
  // The literals are split after \x7f, \x85 and \x9b because a hex escape would take the following
  // b as another digit. The lone \x9b is not valid UTF-8 and must be refused as well.
  for (const std::string name : {"Work\nHome", "a\x1b[2J", "a\x7f" "b", "a\xC2\x85" "b", "a\x9b" "b"}) {
    EXPECT_EQ(refusal([&] { AccountAdd::checkedName(name); }),
              "The account name holds a line break or control character; give a plain name")
        << name;
  }
}

TEST(AccountAddNames, BelongToOneKeyIgnoringCase) {
  const std::vector<Account> stored = {Account{"Main", {"ISSUER", "KEY1", "pem"}, std::nullopt}};
  EXPECT_NO_THROW(AccountAdd::checkNameIsFree("MAIN", "KEY1", stored));  // the same account again
  EXPECT_NO_THROW(AccountAdd::checkNameIsFree("Other", "KEY2", stored));
  // mAIN folds to the same text as Main and KEY2 is another key, so both conditions of the refusal
  // hold; the message shows the stored spelling.
  EXPECT_EQ(refusal([&] { AccountAdd::checkNameIsFree("mAIN", "KEY2", stored); }),
            "An account named \"Main\" already exists (key KEY1); choose another name");
}

TEST(AccountAddIssuers, AreWholeUUIDsOfEitherCase) {
  struct Case {
    std::string issuer;
    bool valid;
  };
  const std::string uuid = "57246542-96fe-1a63-e053-0824d011072a";
  std::string upper = uuid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {uuid, true},
      {upper, true},
      {uuid + "\n", false},
      {"\n" + uuid, false},
      {" " + uuid, false},  // callers trim spaces and tabs first
      {"5724654296fe1a63e0530824d011072a", false},
      {"g" + uuid.substr(1), false},
      {uuid + "0", false},
      {"57246542-96fe-1a63-e053_0824d011072a", false},
      {"", false},
  };
  // Each text goes through both functions, which keeps the throwing check in step with the plain
  // one. The text without dashes has 32 characters and fails on length; the one with an underscore
  // has 36 and fails at index 23.
  for (const Case& c : cases) {
    EXPECT_EQ(AccountAdd::isIssuerID(c.issuer), c.valid) << c.issuer;
    if (c.valid) {
      EXPECT_NO_THROW(AccountAdd::checkIssuerID(c.issuer));
    } else {
      EXPECT_EQ(refusal([&] { AccountAdd::checkIssuerID(c.issuer); }),
                "The issuer ID is not a UUID such as 57246542-96fe-1a63-e053-0824d011072a; copy it from Users and "
                "Access > Integrations in App Store Connect");
    }
  }
}

class AccountAddTest : public ::testing::Test {
 protected:
  // ISSUER is not a UUID; it passes because add does not check the form of issuer IDs.
  Account account(const std::string& name, const std::string& keyID) {
    return Account{name, {"ISSUER", keyID, pem_}, std::nullopt};
  }
  AccountAdd::Result add(const Account& account) {
    return AccountAdd::add(account, store_, transport_, options_, {});
  }

  // add validates the keys before it reads the store, so filler text would not do here.
  std::string pem_ = cvn::testing::makeP256PrivateKeyPEM();
  InMemoryCredentialStore store_;
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  cvn::testing::ManualClock clock_;
  // Members are initialised in the order declared, so clock_ must stay above options_, which takes
  // its function.
  AccountVerifier::Options options_{RetryPolicy::immediate(), clock_.function(), {}};
};

TEST_F(AccountAddTest, FirstAccountBecomesTheDefaultAndAReplacementKeepsItsReportsKey) {
  transport_->on(kAppsLine, ScriptedAnswer::status(200, R"({"data":[]})"));
  AccountAdd::Result first = add(account(" Main ", "KEY1"));
  EXPECT_EQ(first.summary.name, "Main");
  EXPECT_TRUE(first.summary.isDefault);
  EXPECT_FALSE(first.replaced);
  EXPECT_EQ(store_.defaultKeyID(), "KEY1");

  Account withReports = account("Main", "KEY1");
  withReports.reportsCredentials = ASCCredentials{"ISSUER", "RKEY", pem_};
  add(withReports);
  AccountAdd::Result second = add(account("Other", "KEY2"));
  EXPECT_FALSE(second.summary.isDefault);
  // This account brings a new name and no reports key, so RKEY below can only come from the stored
  // entry; the count of 2 shows that KEY1 was replaced, not added twice.
  AccountAdd::Result again = add(account("Main renamed", "KEY1"));
  EXPECT_TRUE(again.replaced);
  EXPECT_TRUE(again.summary.isDefault);
  EXPECT_EQ(again.summary.reportsKeyID, "RKEY");
  EXPECT_EQ(store_.accounts().size(), 2u);
  EXPECT_EQ(store_.defaultKeyID(), "KEY1");

  // A default that names no stored account is replaced by the account added.
  store_.setDefaultKeyID("GONE");
  EXPECT_TRUE(add(account("Third", "KEY3")).summary.isDefault);
  EXPECT_EQ(store_.defaultKeyID(), "KEY3");
}

TEST_F(AccountAddTest, NothingIsStoredWhenACheckOrTheVerificationFails) {
  transport_->on(kAppsLine, ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Bad key"));
  const ASCError refused = cvn::testing::caughtASCError([&] { add(account("Main", "KEY1")); });
  // The refusal must come from the verification, not from the name check, which would give
  // invalidInput.
  EXPECT_NE(refused.kind(), ASCError::Kind::invalidInput);
  EXPECT_EQ(refusal([&] { add(account("\x1b", "KEY1")); }),
            "The account name holds a line break or control character; give a plain name");
  EXPECT_TRUE(store_.accounts().empty());
  EXPECT_EQ(store_.defaultKeyID(), std::nullopt);
  // A count of one also means that the 401 was not tried again.
  EXPECT_EQ(transport_->requests().size(), 1u);  // the refused name sent nothing
}

TEST_F(AccountAddTest, AKeyThatCannotBeReadIsRefusedBeforeTheStoreIsRead) {
  // Listing accounts in this store fails, so an error about the key shows that the validation came
  // first.
  KeychainCredentialStore unreachable(std::make_shared<cvn::testing::UnreachableKeychain>());
  Account publicKey = account("Main", "KEY1");
  publicKey.credentials.privateKeyPEM = "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n";
  EXPECT_THAT(cvn::testing::caughtASCError([&] { AccountAdd::add(publicKey, unreachable, transport_, options_, {}); })
                  .errorDescription(),
              ::testing::HasSubstr("this is a public key"));
  Account badReports = account("Main", "KEY1");
  // The main key is good here, so the error shows that the reports key too is validated before the
  // store is read.
  badReports.reportsCredentials = ASCCredentials{"ISSUER", "RKEY", "not a key"};
  EXPECT_THAT(cvn::testing::caughtASCError([&] { AccountAdd::add(badReports, unreachable, transport_, options_, {}); })
                  .errorDescription(),
              ::testing::HasSubstr("The .p8 private key could not be read"));
  // A readable key reaches the store, which names its own trouble.
  EXPECT_THAT(cvn::testing::caughtASCError([&] { AccountAdd::add(account("Main", "KEY1"), unreachable, transport_,
                                                                 options_, {}); })
                  .errorDescription(),
              ::testing::HasSubstr("Keychain could not list accounts"));
  // The third add had a readable key but stopped at the store read for the name check, before the
  // first verification.
  EXPECT_TRUE(transport_->requests().empty());
}

}  // namespace
}  // namespace cvn::client
