/*
 * Supplies the credential store that the process works with and the demo account behind it. The
 * current functions pick a demo store or a keychain store from the demo flags. A demo store fixes
 * its mode at construction and then forwards each call to the process-wide walk-through store, or
 * answers from the one demo account and drops writes. That account is built on first use, which is
 * when its key is generated.
 */
#include "core/demo/demo_account.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "core/client/keychain_credential_store.h"
#include "core/client/openssl_methods.h"

namespace cvn::demo {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The prime of the P-256 field.
constexpr const char* kP256Prime = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF";

// An OpenSSL call failed: running out of memory where OpenSSL says so, else a failure of the key.
[[noreturn]] void fail(const char* what) {
  client::OpenSSLMethods::throwIfOutOfMemory();
  throw std::runtime_error(std::string("Demo account key: ") + what);
}

// A given x belongs to two curve points, with y and p - y, and the key qualifies when its own y is
// the smaller. With a toy prime of 23, y = 5 passes against 18, while y = 18 fails against 5.
bool isCompact(EVP_PKEY* key) {
  // Starting from null makes OpenSSL allocate the number; the caller then owns it, hence the
  // wrapper right after the call.
  BIGNUM* y = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) != 1) fail("the public point could not be read");
  BigNum yValue(y, &BN_free);
  BIGNUM* p = nullptr;
  if (BN_hex2bn(&p, kP256Prime) == 0) fail("the field prime could not be read");
  BigNum prime(p, &BN_free);
  BigNum other(BN_new(), &BN_free);
  if (!other || BN_sub(other.get(), prime.get(), yValue.get()) != 1) fail("arithmetic failed");
  return BN_cmp(yValue.get(), other.get()) <= 0;
}

}  // namespace

std::string makeCompactP256KeyPEM() {
  // Half of all keys qualify; keep drawing until one does.
  for (;;) {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    if (!key) fail("generation failed");
    if (!isCompact(key.get())) continue;
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher or passphrase is given, so the PEM text is unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      fail("writing the key failed");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(length));
    ERR_clear_error();  // OpenSSL may queue a failed allocation that it then worked around
    return pem;
  }
}

const client::Account& demoAccount() {
  // If making the key throws, the static stays uninitialised and the next call tries again.
  static const client::Account account{
      std::string(demoAccountName),
      client::ASCCredentials{std::string(client::DemoMode::issuerID), std::string(client::DemoMode::keyID),
                             makeCompactP256KeyPEM()},
      std::nullopt};
  return account;
}

client::InMemoryCredentialStore& onboardingStore() {
  static client::InMemoryCredentialStore store;
  return store;
}

std::vector<client::Account> DemoCredentialStore::accounts() {
  if (onboarding_) return onboardingStore().accounts();
  return {demoAccount()};
}

void DemoCredentialStore::save(const client::Account& account) {
  if (onboarding_) onboardingStore().save(account);
}

void DemoCredentialStore::remove(const std::string& keyID) {
  if (onboarding_) onboardingStore().remove(keyID);
}

std::optional<std::string> DemoCredentialStore::defaultKeyID() {
  if (onboarding_) return onboardingStore().defaultKeyID();
  return std::string(client::DemoMode::keyID);
}

void DemoCredentialStore::setDefaultKeyID(const std::optional<std::string>& keyID) {
  if (onboarding_) onboardingStore().setDefaultKeyID(keyID);
}

namespace CredentialStores {

std::shared_ptr<client::CredentialStore> current(std::shared_ptr<platform::Keychain> keychain) {
  // The keychain argument goes unused in this branch, and the onboarding flag matters only once
  // demo mode is on.
  if (client::DemoMode::isEnabled()) return std::make_shared<DemoCredentialStore>(client::DemoMode::isOnboarding());
  return std::make_shared<client::KeychainCredentialStore>(std::move(keychain));
}

std::shared_ptr<client::CredentialStore> current(const platform::Environment& env,
                                                 std::shared_ptr<platform::Keychain> keychain) {
  if (client::DemoMode::isEnabledIn(env)) {
    return std::make_shared<DemoCredentialStore>(client::DemoMode::isOnboardingIn(env));
  }
  return std::make_shared<client::KeychainCredentialStore>(std::move(keychain));
}

}  // namespace CredentialStores

}  // namespace cvn::demo
