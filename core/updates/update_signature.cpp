/*
 * Decodes keys and signatures from Base64, checks their sizes and leaves the Ed25519 verification
 * to OpenSSL. Text that does not decode, a wrong size and an OpenSSL error all end as an absent
 * key or as false, without an exception.
 */
#include "core/updates/update_signature.h"

#include <openssl/evp.h>

#include <memory>

#include "core/platform/base64.h"

namespace cvn::updates {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// Standard Base64 with or without its "=" padding.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string padded(text);
  // Fills up to a multiple of four: 43 characters gain one "=", 86 gain two and 44 gain none,
  // because the outer remainder turns 4 into 0.
  padded.append((4 - padded.size() % 4) % 4, '=');
  return platform::decodeBase64(padded);
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::fromBase64(std::string_view base64) {
  std::optional<std::string> raw = decodeBase64(base64);
  if (!raw || raw->size() != kKeyBytes) return std::nullopt;
  return UpdatePublicKey(std::move(*raw));
}

bool UpdatePublicKey::verifies(std::string_view data, std::string_view signatureBase64) const {
  const std::optional<std::string> signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != kSignatureBytes) return false;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw_.data()), raw_.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // No digest is named because Ed25519 does its own hashing, and OpenSSL expects null here.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Ed25519 takes the message in one call, not in pieces. The result may also be zero or negative,
  // so it is compared with 1 and not used as a truth value.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace cvn::updates
