#pragma once
// The three texts of an App Store Connect API key and the ES256 bearer token signed from them.
// An immutable value: every operation may run on any thread. Failures are
// ASCError::invalidCredentials (unreadable key, unusable IDs) or SigningError; no error ever
// quotes the private key.

#include <chrono>
#include <iosfwd>
#include <string>

#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/client/jwt.h"

namespace cvn::client {

struct SignedJWT {
  std::string token;
  std::chrono::system_clock::time_point expires;
};

struct ASCCredentials {
  std::string issuerID;
  std::string keyID;
  std::string privateKeyPEM;  // the whole .p8 text; a secret, never logged or printed

  // Reads `privateKeyPEM` as a P-256 signing key; ASCError::invalidCredentials
  // "The .p8 private key could not be read: <reason>" when it cannot.
  P256SigningKey privateKey() const;

  // Refuses credentials that cannot sign a token: the key as privateKey() reads it, and key and
  // issuer IDs holding control characters.
  void validate() const;

  // A token valid for 19 minutes from `now` (truncated to whole seconds) and its expiry, signed
  // with the key as privateKey() reads it, or with `key`, read from it before.
  SignedJWT signedJWT(std::chrono::system_clock::time_point now) const;
  SignedJWT signedJWT(std::chrono::system_clock::time_point now, const P256SigningKey& key) const;

  // JSON form: {"issuerID", "keyID", "privateKeyPEM"}, all three required strings.
  static constexpr auto fields =
      api::fields(api::field("issuerID", &ASCCredentials::issuerID), api::field("keyID", &ASCCredentials::keyID),
                  api::field("privateKeyPEM", &ASCCredentials::privateKeyPEM));

  bool operator==(const ASCCredentials&) const = default;
};

// Prints the IDs and hides the private key, so a failed test or a log line never shows it.
std::ostream& operator<<(std::ostream& out, const ASCCredentials& credentials);

}  // namespace cvn::client
