#pragma once
// ES256 building blocks for the App Store Connect bearer token: unpadded base64url and a P-256
// signing key read from PEM. Keys are immutable once read and may sign from many threads at once.
// Reading throws KeyReadError, signing throws SigningError; neither message ever holds key text.
// Both throw std::bad_alloc where OpenSSL had no memory and says so (in its error queue, or by
// failing a call that fails for no other reason).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvn::client {

// RFC 4648 base64 with "+" -> "-", "/" -> "_" and no "=" padding.
std::string base64URLEncode(std::string_view bytes);
// The inverse; absent for text that is not unpadded base64url.
std::optional<std::string> base64URLDecode(std::string_view text);

// The key text could not be read as a P-256 private key. what() is the reader's description of
// the fault (OpenSSL's reason, or ours for a key of the wrong kind); it never quotes the key.
class KeyReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The signer itself failed on a key that was read fine.
class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class P256SigningKey {
 public:
  // Reads a PEM private key (PKCS#8 as App Store Connect's .p8 files hold it, or SEC1). Never
  // prompts for a passphrase: an encrypted key is refused. Refuses every key that is not EC P-256.
  // Readies the signer here too (SigningError when it cannot start), so that signing later looks
  // nothing up in OpenSSL.
  static P256SigningKey fromPEM(std::string_view pem);

  // ES256 over SHA-256 of `input`: the raw signature, 32-byte big-endian r then 32-byte s.
  std::string signES256(std::string_view input) const;

 private:
  struct Impl;
  explicit P256SigningKey(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace cvn::client
