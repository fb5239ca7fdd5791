#include "core/client/jwt.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "core/client/jwt_internal.h"

namespace cvn::client {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64URLValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

struct PKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// The PEM reader must never ask anybody for a passphrase; an encrypted key simply fails.
int refusePassphrase(char*, int, int, void*) { return -1; }

}  // namespace

namespace internal {

std::string takeOpenSSLReason(std::string_view fallback) {
  unsigned long last = 0;
  bool outOfMemory = false;
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    last = code;
    outOfMemory = outOfMemory || ERR_GET_REASON(code) == ERR_R_MALLOC_FAILURE;
  }
  // No fault of the key: the reading ends as running out of memory does anywhere.
  if (outOfMemory) throw std::bad_alloc();
  std::string reason;
  if (last != 0) {
    if (const char* text = ERR_reason_error_string(last)) reason = text;
  }
  return reason.empty() ? std::string(fallback) : reason;
}

}  // namespace internal

namespace {

using internal::takeOpenSSLReason;

bool isWhitespaceOnly(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The key text with the damage that is unambiguous undone: line breaks written as the two
// characters "\n" (a key copied out of JSON or an environment variable; base64 holds no
// backslash) and lines ended by CR alone.
std::string repairedPEM(std::string_view pem) {
  std::string text(pem);
  replaceAll(text, "\\r\\n", "\n");
  replaceAll(text, "\\n", "\n");
  if (text.find('\n') == std::string::npos) std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

bool hasIndentedLine(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !isWhitespaceOnly(line)) return true;
    start = end + 1;
  }
  return false;
}

constexpr std::string_view kUseTheP8 = "use the .p8 file as App Store Connect issued it";

}  // namespace

std::string base64URLEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64URLDecode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : text) {
    const int value = base64URLValue(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, or the text is not the encoding of any byte string.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

struct MDContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MDContextPtr = std::unique_ptr<EVP_MD_CTX, MDContextDeleter>;

// The key, and a signing context readied with it once: each signature signs with a copy of it, so
// that signing looks nothing up in OpenSSL. (OpenSSL 3.0 takes no fetched signature algorithm, and
// a lookup that runs out of memory mostly fails without saying so: "invalid digest", "ECDSA lib",
// "operation not supported for this keytype".) Only ever read after it is made, so the copies may
// be taken from many threads at once.
struct P256SigningKey::Impl {
  PKeyPtr key;
  MDContextPtr signer;
};

namespace {

[[noreturn]] void signingFailed(std::string_view fallback) {
  throw SigningError("ES256 signing failed: " + takeOpenSSLReason(fallback));
}

}  // namespace

P256SigningKey P256SigningKey::fromPEM(std::string_view given) {
  ERR_clear_error();
  if (isWhitespaceOnly(given)) throw KeyReadError("the key text is empty");
  const std::string pem = repairedPEM(given);
  if (pem.find("-----BEGIN ") == std::string::npos) {
    throw KeyReadError("the text is not PEM (no \"-----BEGIN PRIVATE KEY-----\" line)");
  }
  const bool holdsPrivateKey = pem.find("PRIVATE KEY-----") != std::string::npos;
  if (!holdsPrivateKey && pem.find("-----BEGIN PUBLIC KEY-----") != std::string::npos) {
    throw KeyReadError(
        "this is a public key; use the private key file that App Store Connect let you download once");
  }
  if (!holdsPrivateKey && pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
    throw KeyReadError("this is a certificate, not a private key; " + std::string(kUseTheP8));
  }
  if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
      pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos) {
    throw KeyReadError("the key is protected by a passphrase; " + std::string(kUseTheP8));
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) throw std::bad_alloc();  // it fails for want of memory only
  PKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, &refusePassphrase, nullptr));
  if (!key) {
    // OpenSSL's reasons ("unsupported", "bad base64 decode") don't say what to do: name the fault.
    const std::string reason = takeOpenSSLReason("no PEM private key found");
    if (pem.find("-----END ") == std::string::npos) {
      throw KeyReadError("the file ends early (no \"-----END PRIVATE KEY-----\" line); " + std::string(kUseTheP8) +
                         ", whole");
    }
    if (hasIndentedLine(pem)) {
      throw KeyReadError("the key's lines are indented; remove the spaces before each line, or " +
                         std::string(kUseTheP8));
    }
    throw KeyReadError("the key's content is incomplete or damaged (" + reason + "); " + std::string(kUseTheP8));
  }
  ERR_clear_error();

  if (!EVP_PKEY_is_a(key.get(), "EC")) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    throw KeyReadError(std::string("the key is ") + (type ? std::string("an ") + type + " key" : "of an unknown kind") +
                       ", not an EC P-256 key");
  }
  std::array<char, 80> group{};
  std::size_t groupLength = 0;
  if (!EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(), &groupLength)) {
    throw KeyReadError(takeOpenSSLReason("the key names no elliptic curve"));
  }
  const std::string_view groupName(group.data(), groupLength);
  if (groupName != "prime256v1" && groupName != "P-256" && groupName != "secp256r1") {
    throw KeyReadError("the key is on the curve " + std::string(groupName) + ", not on P-256");
  }
  MDContextPtr signer(EVP_MD_CTX_new());
  if (!signer) throw std::bad_alloc();  // it fails for want of memory only
  if (EVP_DigestSignInit_ex(signer.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) {
    signingFailed("the signer could not start");
  }
  return P256SigningKey(std::make_shared<const Impl>(Impl{std::move(key), std::move(signer)}));
}

std::string P256SigningKey::signES256(std::string_view input) const {
  ERR_clear_error();
  MDContextPtr context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();  // it fails for want of memory only
  if (EVP_MD_CTX_copy_ex(context.get(), impl_->signer.get()) != 1) signingFailed("the signer could not be copied");
  // A size of 0 (OpenSSL reports success when it had no memory to work the size out), or a
  // signature that is empty or longer than its buffer, is a failure; signingFailed throws
  // std::bad_alloc where OpenSSL's queue shows a failed allocation.
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t length = 0;
  if (EVP_DigestSign(context.get(), nullptr, &length, data, input.size()) != 1 || length == 0) {
    signingFailed("no signature size");
  }
  std::vector<unsigned char> der(length);
  if (EVP_DigestSign(context.get(), der.data(), &length, data, input.size()) != 1) signingFailed("the signer failed");
  if (length == 0 || length > der.size()) signingFailed("the signer wrote no signature");

  // OpenSSL gives DER (SEQUENCE of two INTEGERs, each minimal); JWS wants r and s as fixed
  // 32-byte big-endian halves. A half with leading zero bytes is shorter in DER, so each half is
  // left-padded here rather than copied.
  const unsigned char* cursor = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)), &ECDSA_SIG_free);
  if (!signature) signingFailed("unreadable signature");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(signature.get(), &r, &s);
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(r, out, 32) != 32 || BN_bn2binpad(s, out + 32, 32) != 32) {
    throw SigningError("ES256 signing failed: a signature half is longer than 32 bytes");
  }
  ERR_clear_error();  // OpenSSL may queue a failed allocation that it then worked around
  return raw;
}

}  // namespace cvn::client
