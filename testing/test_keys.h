#pragma once
// Keys made fresh by OpenSSL at test time, so no key text is ever checked into the repository,
// and an independent ES256 verifier for tokens. Thread-safe; failures of OpenSSL throw
// std::runtime_error (a test set-up fault, not a behaviour under test).

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace cvn::testing {

// A new P-256 private key as unencrypted PKCS#8 PEM ("BEGIN PRIVATE KEY"), as a .p8 file holds it.
std::string makeP256PrivateKeyPEM();
// Keys that are valid PEM but not usable for ES256.
std::string makeP384PrivateKeyPEM();
std::string makeRSAPrivateKeyPEM();
std::string makeEd25519PrivateKeyPEM();
// The public half of a new P-256 key ("BEGIN PUBLIC KEY").
std::string makeP256PublicKeyPEM();
// A P-256 key as encrypted PKCS#8 ("BEGIN ENCRYPTED PRIVATE KEY") under `passphrase`.
std::string makeEncryptedP256PrivateKeyPEM(std::string_view passphrase);
// A P-256 key in the traditional encrypted form ("BEGIN EC PRIVATE KEY" with a DEK-Info line).
std::string makeLegacyEncryptedP256PrivateKeyPEM(std::string_view passphrase);

// True when `rawSignature` (32-byte r then 32-byte s) is a valid ES256 signature of `message`
// under the public half of `privateKeyPEM` (an unencrypted PEM private key).
bool verifyES256(std::string_view privateKeyPEM, std::string_view message, std::string_view rawSignature);

// A new Ed25519 key pair, as the release process signs updates with: the public half as the
// program's build setting wants it (Base64 of the 32 raw bytes) and signatures as the update feed
// carries them (Base64 of the 64 raw bytes).
class Ed25519SigningKey {
 public:
  Ed25519SigningKey();
  std::string publicKeyBase64() const;
  std::string signBase64(std::string_view data) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);

}  // namespace cvn::testing
