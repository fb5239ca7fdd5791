#include "core/client/asc_credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <new>
#include <sstream>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/api/encoding.h"
#include "core/client/jwt_internal.h"
#include "testing/caught_asc_error.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

struct DecodedToken {
  std::string header;
  std::string claims;
  std::string signingInput;
  std::string signature;
};

DecodedToken decode(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(token.find('.', second + 1), std::string::npos) << "exactly two dots";
  DecodedToken out;
  out.header = base64URLDecode(token.substr(0, first)).value_or("<bad>");
  out.claims = base64URLDecode(token.substr(first + 1, second - first - 1)).value_or("<bad>");
  out.signingInput = token.substr(0, second);
  out.signature = base64URLDecode(token.substr(second + 1)).value_or("<bad>");
  EXPECT_EQ(token.size() - second - 1, 86u) << "signature segment length";
  return out;
}

class CredentialsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pem_ = new std::string(cvn::testing::makeP256PrivateKeyPEM()); }
  static void TearDownTestSuite() { delete pem_; }
  ASCCredentials credentials() const { return {"69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34", *pem_}; }
  static std::string* pem_;
};
std::string* CredentialsTest::pem_ = nullptr;

// Catches a fault as the message the user sees; the test fails when nothing is thrown.
std::string invalidCredentialsMessage(const std::function<void()>& action) {
  const api::ASCError error = cvn::testing::caughtASCError(action);
  EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidCredentials);
  return error.what();
}

TEST(Base64URLTest, EncodesWithoutPaddingAndRoundTripsEveryLength) {
  EXPECT_EQ(base64URLEncode(""), "");
  EXPECT_EQ(base64URLEncode("f"), "Zg");
  EXPECT_EQ(base64URLEncode("fo"), "Zm8");
  EXPECT_EQ(base64URLEncode("foo"), "Zm9v");
  EXPECT_EQ(base64URLEncode("\xfb\xff\xbf"), "-_-_");
  std::string bytes;
  for (int i = 0; i < 70; ++i) {
    bytes += static_cast<char>(i * 37 + 250);
    const std::string encoded = base64URLEncode(bytes);
    EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(base64URLDecode(encoded), bytes);
  }
  EXPECT_EQ(base64URLDecode("Zm9v="), std::nullopt);
  EXPECT_EQ(base64URLDecode("Zm+v"), std::nullopt);
  EXPECT_EQ(base64URLDecode("Z"), std::nullopt);
}

TEST_F(CredentialsTest, TokenHeaderAndClaimsAreExactlyTheExpectedBytes) {
  const auto t = system_clock::time_point(seconds(1'700'000'000));
  for (auto now : {t, t + std::chrono::milliseconds(900)}) {
    const SignedJWT jwt = credentials().signedJWT(now);
    const DecodedToken token = decode(jwt.token);
    EXPECT_EQ(token.header, R"({"alg":"ES256","kid":"2X9R4HXF34","typ":"JWT"})");
    EXPECT_EQ(token.claims,
              R"({"iss":"69a6de70-03db-47e3-e053-5b8c7c11a4d1","iat":1700000000,"exp":1700001140,"aud":"appstoreconnect-v1"})");
    EXPECT_EQ(jwt.expires, t + seconds(1140));
    EXPECT_EQ(jwt.token.find_first_of("=+/"), std::string::npos);
  }
}

// An unpadded r or s fails about one signature in a hundred, so many are checked, each by
// OpenSSL's verifier against the key's public half.
TEST_F(CredentialsTest, EverySignatureIsRawRAndSAndVerifies) {
  const ASCCredentials creds = credentials();
  const P256SigningKey key = creds.privateKey();
  const auto now = system_clock::time_point(seconds(1'700'000'000));
  // Go on until some half began with a zero byte (about one signature in 128), the case an
  // unpadded conversion gets wrong.
  int paddedHalves = 0;
  for (int i = 0; i < 20000 && (i < 600 || paddedHalves == 0); ++i) {
    const std::string input = "eyJhbGciOiJFUzI1NiJ9." + std::to_string(i);
    const std::string signature = key.signES256(input);
    ASSERT_EQ(signature.size(), 64u);
    ASSERT_TRUE(cvn::testing::verifyES256(*pem_, input, signature)) << "signature " << i;
    paddedHalves += (signature[0] == '\0') + (signature[32] == '\0');
  }
  EXPECT_GT(paddedHalves, 0);
  for (int i = 0; i < 50; ++i) {
    const DecodedToken token = decode(creds.signedJWT(now + seconds(i)).token);
    ASSERT_EQ(token.signature.size(), 64u);
    ASSERT_TRUE(cvn::testing::verifyES256(*pem_, token.signingInput, token.signature)) << "token " << i;
  }
  std::string tampered = key.signES256("payload");
  tampered[5] = static_cast<char>(tampered[5] ^ 1);
  EXPECT_FALSE(cvn::testing::verifyES256(*pem_, "payload", tampered));
}

TEST_F(CredentialsTest, ReadsTheKeyWithWindowsLineEndsAndSurroundingBlankLines) {
  std::string crlf;
  for (char c : *pem_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASCCredentials creds = credentials();
  creds.privateKeyPEM = "\n  \n" + crlf + "\n\n";
  EXPECT_NO_THROW(creds.validate());
  const DecodedToken token = decode(creds.signedJWT(system_clock::time_point(seconds(10))).token);
  EXPECT_TRUE(cvn::testing::verifyES256(*pem_, token.signingInput, token.signature));
}

TEST_F(CredentialsTest, ReadsTheKeyWithEscapedOrCarriageReturnLineEnds) {
  std::string escaped, crOnly, escapedCRLF;
  for (char c : *pem_) {
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    escapedCRLF += c == '\n' ? std::string("\\r\\n") : std::string(1, c);
    crOnly += c == '\n' ? '\r' : c;
  }
  for (const std::string& pem : {escaped, escapedCRLF, crOnly}) {
    ASCCredentials creds = credentials();
    creds.privateKeyPEM = pem;
    EXPECT_NO_THROW(creds.validate()) << pem.substr(0, 40);
    const DecodedToken token = decode(creds.signedJWT(system_clock::time_point(seconds(10))).token);
    EXPECT_TRUE(cvn::testing::verifyES256(*pem_, token.signingInput, token.signature));
  }
}

TEST_F(CredentialsTest, IDsAreJSONEscapedInTheToken) {
  ASCCredentials creds = credentials();
  creds.keyID = R"(K"1\2)";
  creds.issuerID = R"(i"s\s)";
  const DecodedToken token = decode(creds.signedJWT(system_clock::time_point(seconds(10))).token);
  EXPECT_EQ(token.header, R"({"alg":"ES256","kid":"K\"1\\2","typ":"JWT"})");
  EXPECT_EQ(token.claims, R"({"iss":"i\"s\\s","iat":10,"exp":1150,"aud":"appstoreconnect-v1"})");
}

TEST_F(CredentialsTest, IDsWithControlCharactersAreRefused) {
  for (const std::string& bad : {std::string("ABC\nDEF"), std::string("AB\0C", 4), std::string("\t"), std::string("x\x7f")}) {
    ASCCredentials keyCase = credentials();
    keyCase.keyID = bad;
    EXPECT_NE(invalidCredentialsMessage([&] { keyCase.signedJWT(system_clock::now()); }).find("key ID"), std::string::npos);
    EXPECT_NE(invalidCredentialsMessage([&] { keyCase.validate(); }).find("key ID"), std::string::npos);
    ASCCredentials issuerCase = credentials();
    issuerCase.issuerID = bad;
    EXPECT_NE(invalidCredentialsMessage([&] { issuerCase.signedJWT(system_clock::now()); }).find("issuer ID"),
              std::string::npos);
  }
}

TEST_F(CredentialsTest, UnusableKeysAreRefusedWithoutQuotingTheKey) {
  const std::string encrypted = cvn::testing::makeEncryptedP256PrivateKeyPEM("secret-pass");
  std::string truncated = *pem_;
  truncated.erase(truncated.size() / 2, 20);
  const struct {
    const char* name;
    std::string pem;
  } cases[] = {
      {"empty", ""},
      {"blank", "  \n"},
      {"not PEM", "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg"},
      {"P-384", cvn::testing::makeP384PrivateKeyPEM()},
      {"RSA", cvn::testing::makeRSAPrivateKeyPEM()},
      {"Ed25519", cvn::testing::makeEd25519PrivateKeyPEM()},
      {"encrypted PKCS#8", encrypted},
      {"encrypted SEC1 (never prompts)", cvn::testing::makeLegacyEncryptedP256PrivateKeyPEM("secret-pass")},
      {"damaged", truncated},
  };
  std::string indented;
  for (char c : *pem_) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
  indented = "    " + indented;
  // Common mistakes are named with their fix, never with OpenSSL's bare reason.
  const struct {
    const char* name;
    std::string pem;
    std::string says;
  } named[] = {
      {"public key", cvn::testing::makeP256PublicKeyPEM(),
       "this is a public key; use the private key file that App Store Connect let you download once"},
      {"cut short", pem_->substr(0, pem_->size() / 2), "the file ends early"},
      {"indented", indented, "the key's lines are indented"},
      {"encrypted SEC1", cvn::testing::makeLegacyEncryptedP256PrivateKeyPEM("secret-pass"),
       "the key is protected by a passphrase"},
      {"damaged", truncated, "the key's content is incomplete or damaged"},
  };
  for (const auto& c : named) {
    ASCCredentials creds = credentials();
    creds.privateKeyPEM = c.pem;
    EXPECT_THAT(invalidCredentialsMessage([&] { creds.validate(); }),
                ::testing::StartsWith("The .p8 private key could not be read: " + c.says))
        << c.name;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASCCredentials creds = credentials();
    creds.privateKeyPEM = c.pem;
    const std::string message = invalidCredentialsMessage([&] { creds.validate(); });
    EXPECT_EQ(message.rfind("The .p8 private key could not be read: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("The .p8 private key could not be read: ").size());
    EXPECT_EQ(invalidCredentialsMessage([&] { creds.signedJWT(system_clock::now()); }), message);
    // No line of the key's body may leak into the message.
    std::istringstream lines(c.pem);
    for (std::string line; std::getline(lines, line);) {
      if (line.size() >= 16 && line.find("-----") == std::string::npos) {
        EXPECT_EQ(message.find(line.substr(0, 16)), std::string::npos) << message;
      }
    }
  }
}

// OpenSSL reports a failed allocation among the reasons in its error queue: that is running out of
// memory, never a fault of the key to be replaced.
TEST(OpenSSLReasonTest, AFailedAllocationIsRunningOutOfMemoryNotAFaultOfTheKey) {
  ERR_raise(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
  ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
  EXPECT_THROW(internal::takeOpenSSLReason("no PEM private key found"), std::bad_alloc);
  EXPECT_EQ(ERR_peek_error(), 0u);  // the queue is emptied all the same

  ERR_raise(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  EXPECT_EQ(internal::takeOpenSSLReason("no PEM private key found"), "no start line");
  EXPECT_EQ(internal::takeOpenSSLReason("no PEM private key found"), "no PEM private key found");
}

TEST_F(CredentialsTest, EqualityIsExactAndPrintingHidesTheKey) {
  ASCCredentials other = credentials();
  EXPECT_EQ(other, credentials());
  other.keyID = "2x9r4hxf34";
  EXPECT_NE(other, credentials());
  std::ostringstream printed;
  printed << credentials();
  EXPECT_EQ(printed.str().find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(printed.str().find("2X9R4HXF34"), std::string::npos);
}

TEST_F(CredentialsTest, JSONFormIsOrderedAndReadStrictly) {
  ASCCredentials creds{"iss", "KEY", "-----BEGIN PRIVATE KEY-----\nAB\n-----END PRIVATE KEY-----\n"};
  EXPECT_EQ(api::encode(creds).compact(),
            R"({"issuerID":"iss","keyID":"KEY","privateKeyPEM":"-----BEGIN PRIVATE KEY-----\nAB\n-----END PRIVATE KEY-----\n"})");
  EXPECT_EQ(api::encodeValue(creds).decode<ASCCredentials>(), creds);
  EXPECT_EQ(api::decode<ASCCredentials>(R"({"keyID":"K","other":1,"privateKeyPEM":"P","issuerID":"I"})"),
            (ASCCredentials{"I", "K", "P"}));
  EXPECT_THROW(api::decode<ASCCredentials>(R"({"keyID":"K","privateKeyPEM":"P"})"), api::DecodingError);
  EXPECT_THROW(api::decode<ASCCredentials>(R"({"issuerID":"I","keyID":7,"privateKeyPEM":"P"})"), api::DecodingError);
}

}  // namespace
}  // namespace cvn::client
