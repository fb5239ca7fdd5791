#pragma once
// The signature of an update: Ed25519 over the downloaded file's bytes, checked against the
// public key built into the program. Keys and signatures are written in standard Base64 (with or
// without "=" padding). Pure; thread-safe; nothing here throws except std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>

namespace cvn::updates {

// An Ed25519 public key: the 32 raw bytes.
class UpdatePublicKey {
 public:
  // Absent unless `base64` decodes to exactly 32 bytes.
  static std::optional<UpdatePublicKey> fromBase64(std::string_view base64);

  // True when `signatureBase64` is the Base64 of a 64-byte Ed25519 signature of `data` by this
  // key; false for every other text.
  bool verifies(std::string_view data, std::string_view signatureBase64) const;

  const std::string& raw() const { return raw_; }

 private:
  explicit UpdatePublicKey(std::string raw) : raw_(std::move(raw)) {}
  std::string raw_;
};

}  // namespace cvn::updates
