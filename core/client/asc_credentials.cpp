#include "core/client/asc_credentials.h"

#include <fmt/format.h>

#include <ostream>

#include "core/api/asc_error.h"
#include "core/platform/printable.h"

namespace cvn::client {
namespace {

constexpr std::int64_t kTokenLifetimeSeconds = 1140;

// A JSON string body for an ID that holds no control characters: only the quote and the
// backslash need escaping, so ordinary IDs come out byte for byte as given.
std::string jsonStringBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void checkIDs(const ASCCredentials& credentials) {
  if (platform::holdsControlCharacter(credentials.keyID)) {
    throw api::ASCError::invalidCredentials(
        "The key ID holds a control character; copy it again from App Store Connect.");
  }
  if (platform::holdsControlCharacter(credentials.issuerID)) {
    throw api::ASCError::invalidCredentials(
        "The issuer ID holds a control character; copy it again from App Store Connect.");
  }
}

}  // namespace

P256SigningKey ASCCredentials::privateKey() const {
  try {
    return P256SigningKey::fromPEM(privateKeyPEM);
  } catch (const KeyReadError& error) {
    throw api::ASCError::invalidCredentials(std::string("The .p8 private key could not be read: ") + error.what());
  }
}

void ASCCredentials::validate() const {
  (void)privateKey();
  checkIDs(*this);
}

SignedJWT ASCCredentials::signedJWT(std::chrono::system_clock::time_point now) const {
  checkIDs(*this);
  return signedJWT(now, privateKey());
}

SignedJWT ASCCredentials::signedJWT(std::chrono::system_clock::time_point now, const P256SigningKey& key) const {
  checkIDs(*this);
  // duration_cast truncates toward zero, as the token times require.
  const std::int64_t iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t exp = iat + kTokenLifetimeSeconds;

  const std::string header = R"({"alg":"ES256","kid":")" + jsonStringBody(keyID) + R"(","typ":"JWT"})";
  const std::string claims = R"({"iss":")" + jsonStringBody(issuerID) + fmt::format(R"(","iat":{},"exp":{},)", iat, exp) +
                             R"("aud":"appstoreconnect-v1"})";
  std::string signingInput = base64URLEncode(header);
  signingInput += '.';
  signingInput += base64URLEncode(claims);

  const std::string signature = key.signES256(signingInput);

  SignedJWT result;
  result.token = std::move(signingInput);
  result.token += '.';
  result.token += base64URLEncode(signature);
  result.expires = std::chrono::system_clock::time_point(std::chrono::seconds(exp));
  return result;
}

std::ostream& operator<<(std::ostream& out, const ASCCredentials& credentials) {
  return out << "ASCCredentials{issuerID: " << credentials.issuerID << ", keyID: " << credentials.keyID
             << ", privateKeyPEM: <hidden>}";
}

}  // namespace cvn::client
