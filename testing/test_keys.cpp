/*
 * Makes throwaway keys with OpenSSL, writes them as PEM, and signs or verifies with them. Each PEM
 * maker generates a key, writes it to a memory BIO and copies the text out before the BIO is
 * freed. Nothing is cached, so two calls give two unrelated keys, and a caller who needs a
 * matching pair must keep the private PEM or use the signing class, which holds on to its key.
 */
#include "testing/test_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace cvn::testing {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// `parameter` is the curve name for EC and null for types that take none; for RSA it is ignored
// and the size is 2048 bits.
PKey generate(const char* type, const char* parameter) {
  EVP_PKEY* key = nullptr;
  if (std::string_view(type) == "RSA") {
    // The function is variadic and reads the RSA size as a size_t, so the cast is required; a
    // plain int would be undefined behaviour.
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  } else if (parameter) {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, type, parameter);
  } else {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  }
  if (!key) throw std::runtime_error(std::string("test key generation failed for ") + type);
  return PKey(key, &EVP_PKEY_free);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The pointer refers to memory the BIO owns and is not NUL-terminated, hence the copy with an
  // explicit length.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string pkcs8(const PKey& key) {
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  // With no cipher given, the key is written unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("writing the test key failed");
  }
  return bioText(bio.get());
}

}  // namespace

std::string makeP256PrivateKeyPEM() { return pkcs8(generate("EC", "P-256")); }
std::string makeP384PrivateKeyPEM() { return pkcs8(generate("EC", "P-384")); }
std::string makeRSAPrivateKeyPEM() { return pkcs8(generate("RSA", nullptr)); }
std::string makeEd25519PrivateKeyPEM() { return pkcs8(generate("ED25519", nullptr)); }

std::string makeP256PublicKeyPEM() {
  PKey key = generate("EC", "P-256");
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) throw std::runtime_error("writing the test key failed");
  return bioText(bio.get());
}

std::string makeEncryptedP256PrivateKeyPEM(std::string_view passphrase) {
  PKey key = generate("EC", "P-256");
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  // A std::string gives a non-null pointer even for an empty view. OpenSSL then uses exactly these
  // bytes; a null pointer would make it ask for a passphrase instead.
  std::string pass(passphrase);
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), pass.data(),
                                            static_cast<int>(pass.size()), nullptr, nullptr) != 1) {
    throw std::runtime_error("writing the encrypted test key failed");
  }
  return bioText(bio.get());
}

std::string makeLegacyEncryptedP256PrivateKeyPEM(std::string_view passphrase) {
  PKey key = generate("EC", "P-256");
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  std::string pass(passphrase);
  // The "traditional" writer encrypts at the PEM level and puts the cipher and IV in header lines,
  // unlike the PKCS#8 writer above, which encrypts inside the encoded structure.
  if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), EVP_aes_256_cbc(),
                                                   reinterpret_cast<unsigned char*>(pass.data()),
                                                   static_cast<int>(pass.size()), nullptr, nullptr) != 1) {
    throw std::runtime_error("writing the encrypted test key failed");
  }
  return bioText(bio.get());
}

// Rebuilds the signature in the form OpenSSL checks: raw r and s become two big numbers, then DER,
// then go to the verifier. A wrong length or a signature that does not match returns false, while
// an unreadable key or a failed set-up throws.
bool verifyES256(std::string_view privateKeyPEM, std::string_view message, std::string_view rawSignature) {
  if (rawSignature.size() != 64) return false;
  Bio bio(BIO_new_mem_buf(privateKeyPEM.data(), static_cast<int>(privateKeyPEM.size())), &BIO_free);
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("verifyES256: unreadable key");

  const auto* raw = reinterpret_cast<const unsigned char*>(rawSignature.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), &ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(raw, 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw + 32, 32, nullptr);
  // On success the signature object owns r and s, so they are freed by hand only on this failure
  // path. BN_free accepts null, which covers a failed allocation of either.
  if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    throw std::runtime_error("verifyES256: out of memory");
  }
  unsigned char* der = nullptr;
  // A null `der` makes OpenSSL allocate the buffer. The length varies, because DER drops leading
  // zero bytes and adds one when the top bit is set; for 32-byte numbers it is at most 72.
  const int derLength = i2d_ECDSA_SIG(signature.get(), &der);
  if (derLength <= 0) throw std::runtime_error("verifyES256: cannot encode the signature");
  // OPENSSL_free is a macro, so it needs a lambda to serve as the deleter.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) {
    throw std::runtime_error("verifyES256: cannot start the verifier");
  }
  // Takes the message itself and hashes it with SHA-256. Only 1 means valid; 0 and negative error
  // results both come out as false.
  return EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Ownership moves from the unique_ptr to a shared_ptr with the same deleter, so copies of this
// object share one key and sign alike.
Ed25519SigningKey::Ed25519SigningKey() : key_(generate("ED25519", nullptr).release(), &EVP_PKEY_free) {}

std::string Ed25519SigningKey::publicKeyBase64() const {
  std::string raw(32, '\0');
  // Holds the buffer size on the way in and the bytes written on the way out.
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 || size != 32)
    throw std::runtime_error("reading the test Ed25519 public key failed");
  return base64Encode(raw);
}

std::string Ed25519SigningKey::signBase64(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  // The digest must be null, because Ed25519 does its own hashing and signs the whole message in
  // one call.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("Ed25519 test signing failed");
  return base64Encode(signature);
}

std::string base64Encode(std::string_view bytes) {
  // Every started group of 3 bytes gives 4 characters, plus one for the NUL that EVP_EncodeBlock
  // adds. For 32 bytes that is 4 * 11 + 1 = 45; the returned count, 44, leaves the NUL out, so the
  // resize drops it. Empty input gives empty text.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

}  // namespace cvn::testing
