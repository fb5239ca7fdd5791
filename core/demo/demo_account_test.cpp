/*
 * Checks the demo account, its key and the choice of credential store. The walk-through store
 * lives as long as the process, so these tests share it: the one that fills it must empty it
 * again, because others expect to find it empty. The key check parses the PEM text afresh and
 * repeats the y against p - y comparison on its own.
 */
#include "core/demo/demo_account.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/client/keychain_credential_store.h"

namespace cvn::demo {
namespace {

using client::Account;

// The issuer and PEM texts are mere fillers; the store tests look only at names and key IDs.
Account otherAccount(std::string name, std::string keyID) {
  return Account{std::move(name), client::ASCCredentials{"issuer", std::move(keyID), "pem"}, std::nullopt};
}

std::vector<std::string> keyIDs(client::CredentialStore& store) {
  std::vector<std::string> ids;
  for (const Account& account : store.accounts()) ids.push_back(account.credentials.keyID);
  return ids;
}

// The public point's y is the smaller of y and p - y.
bool hasCompactPublicKey(const std::string& pem) {
  // The BIO reads the string's memory without copying it, so the string must outlive the BIO. The
  // parsed key holds its own data, which lets the BIO go at once.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  BIGNUM* y = nullptr;
  BIGNUM* p = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
  BN_hex2bn(&p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  BIGNUM* other = BN_new();
  BN_sub(other, p, y);
  const bool compact = BN_cmp(y, other) <= 0;
  BN_free(other);
  BN_free(p);
  BN_free(y);
  EVP_PKEY_free(key);
  return compact;
}

TEST(DemoAccountTest, IsTheFixedAccountWithAKeyMadeOncePerProcess) {
  const Account& account = demoAccount();
  EXPECT_EQ(account.name, "Tidepool Software");
  EXPECT_EQ(account.credentials.keyID, "DEMO7K2Q9P");
  EXPECT_EQ(account.credentials.issuerID, "00000000-0000-4000-8000-000000000000");
  EXPECT_FALSE(account.reportsCredentials);
  // Equal addresses show that the second call returned the same object and made no new key.
  EXPECT_EQ(&demoAccount(), &account);
  EXPECT_NO_THROW(account.credentials.validate());
  EXPECT_TRUE(hasCompactPublicKey(account.credentials.privateKeyPEM));

  // Signing proves that the generated PEM can be used as a private key, beyond passing validation.
  EXPECT_NO_THROW(account.credentials.signedJWT(std::chrono::system_clock::now()));

  // Every key made so qualifies (half of all P-256 keys would not), and each is new.
  for (int i = 0; i < 8; ++i) {
    const std::string pem = makeCompactP256KeyPEM();
    EXPECT_TRUE(hasCompactPublicKey(pem));
    EXPECT_NE(pem, account.credentials.privateKeyPEM);
  }
}

TEST(DemoAccountTest, DemoStoreShowsTheDemoAccountAndIgnoresWrites) {
  DemoCredentialStore store(false);
  store.save(otherAccount("Work", "K1"));
  // Removes the demo account's own key ID, the one removal that could make a difference here.
  store.remove("DEMO7K2Q9P");
  store.setDefaultKeyID("K1");
  store.setDefaultKeyID(std::nullopt);
  EXPECT_EQ(keyIDs(store), std::vector<std::string>{"DEMO7K2Q9P"});
  EXPECT_EQ(store.accounts()[0].name, "Tidepool Software");
  EXPECT_EQ(store.defaultKeyID(), "DEMO7K2Q9P");
  // The ignored writes must not end up in the walk-through store either.
  EXPECT_TRUE(onboardingStore().accounts().empty());
}

TEST(DemoAccountTest, WalkThroughStoreStartsEmptyAndKeepsAccountsInMemory) {
  DemoCredentialStore store(true);
  EXPECT_TRUE(store.accounts().empty());
  EXPECT_EQ(store.defaultKeyID(), std::nullopt);
  store.save(otherAccount("A", "K1"));
  store.setDefaultKeyID("K1");
  EXPECT_EQ(keyIDs(store), std::vector<std::string>{"K1"});
  EXPECT_EQ(store.defaultKeyID(), "K1");
  // Same key ID under a new name: the account is replaced, so the count stays at one.
  store.save(otherAccount("A again", "K1"));
  ASSERT_EQ(store.accounts().size(), 1u);
  EXPECT_EQ(store.accounts()[0].name, "A again");
  // A second store of the walk-through sees the same accounts: they live for the process.
  EXPECT_EQ(keyIDs(*std::make_shared<DemoCredentialStore>(true)), std::vector<std::string>{"K1"});

  // Leaves the shared store as it was found, with no account and no default, for the other tests
  // in this process.
  store.remove("K1");
  store.setDefaultKeyID(std::nullopt);
  EXPECT_TRUE(store.accounts().empty());
}

TEST(DemoAccountTest, CurrentStoreFollowsTheEnvironment) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  EXPECT_TRUE(std::dynamic_pointer_cast<client::KeychainCredentialStore>(CredentialStores::current({}, keychain)));
  // The value "yes" does not switch demo mode on, and the onboarding flag alone has no effect, so
  // the keychain store is still chosen.
  EXPECT_TRUE(std::dynamic_pointer_cast<client::KeychainCredentialStore>(
      CredentialStores::current({{"CVN_DEMO", "yes"}, {"CVN_DEMO_ONBOARDING", "1"}}, keychain)));
  auto demo = CredentialStores::current({{"CVN_DEMO", "1"}}, keychain);
  ASSERT_TRUE(std::dynamic_pointer_cast<DemoCredentialStore>(demo));
  EXPECT_EQ(keyIDs(*demo), std::vector<std::string>{"DEMO7K2Q9P"});
  auto walkThrough = CredentialStores::current({{"CVN_DEMO", "1"}, {"CVN_DEMO_ONBOARDING", "1"}}, keychain);
  EXPECT_TRUE(walkThrough->accounts().empty());
}

}  // namespace
}  // namespace cvn::demo
