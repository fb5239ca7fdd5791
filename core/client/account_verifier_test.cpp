/*
 * Runs both checks against a scripted transport that records requests, so the tests can assert
 * what was sent as well as how the check ended. The fixture's credentials, transport, clock and
 * retry policy are handed to the verifier through its options overloads. A table pairs each
 * scripted answer with the outcome expected from verify and from verifyReportsKey.
 */
#include "core/client/account_verifier.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/api/asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using api::ASCError;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

// "GET /path?query" of an endpoint, as the scripted transport names requests.
std::string lineOf(const Endpoint& endpoint) {
  const std::string url = endpoint.url();
  return "GET " + url.substr(url.find('/', std::string("https://").size()));
}

// Spells out the verifier's endpoint a second time; a change to its path or query must be repeated
// here, or the scripted answers no longer match the request.
const std::string kAppsLine = lineOf(Endpoint("/v1/apps", {{"limit", "1"}, {"fields[apps]", "name"}}));

class AccountVerifierTest : public ::testing::Test {
 protected:
  ASCCredentials credentials_{"ISSUER-1", "KEY-1", cvn::testing::makeP256PrivateKeyPEM()};
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  cvn::testing::ManualClock clock_;
  // Positional: retry, now, client. It must stay below clock_, since members are initialised in
  // declaration order and clock_.function() is called here.
  AccountVerifier::Options options_{RetryPolicy::immediate(), clock_.function(), {}};
};

TEST_F(AccountVerifierTest, UnreadableKeyFailsBeforeAnyRequest) {
  const ASCCredentials bad{"ISSUER-1", "KEY-1", "not a key"};
  try {
    AccountVerifier::verify(bad, transport_, options_, {});
    FAIL() << "expected invalidCredentials";
  } catch (const ASCError& e) {
    EXPECT_EQ(e.kind(), ASCError::Kind::invalidCredentials);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // reason after the colon open.
    EXPECT_EQ(e.message().rfind("The .p8 private key could not be read: ", 0), 0u) << e.message();
  }
  EXPECT_THROW(AccountVerifier::verifyReportsKey(bad, transport_, options_, {}), ASCError);
  EXPECT_TRUE(transport_->requests().empty());
}

TEST_F(AccountVerifierTest, SendsOneSignedReadOfOneAppName) {
  transport_->on(kAppsLine, ScriptedAnswer::status(200, R"({"data":[]})"));
  AccountVerifier::verify(credentials_, transport_, options_, {});

  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ScriptedTransport::requestLine(requests[0]), kAppsLine);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].timeout, 30);
  // The token has the form header.payload.signature. The signature covers everything before the
  // last dot, and the first dot ends the header, hence the two different cuts below.
  const std::string token = requests[0].headers.at("Authorization").substr(std::string("Bearer ").size());
  const auto lastDot = token.rfind('.');
  const auto signature = base64URLDecode(token.substr(lastDot + 1));
  ASSERT_TRUE(signature);
  EXPECT_TRUE(cvn::testing::verifyES256(credentials_.privateKeyPEM, token.substr(0, lastDot), *signature));
  const auto header = base64URLDecode(token.substr(0, token.find('.')));
  ASSERT_TRUE(header);
  EXPECT_NE(header->find("\"kid\":\"KEY-1\""), std::string::npos);
}

TEST_F(AccountVerifierTest, OutcomesByAnswer) {
  // An empty failure means that the check must return normally. The 403 row is the one where the
  // two columns differ.
  struct Case {
    ScriptedAnswer answer;
    std::optional<ASCError::Kind> verifyFailure;
    std::optional<ASCError::Kind> reportsFailure;
    int requestsEach;
  };
  const std::vector<Case> cases = {
      {ScriptedAnswer::status(200, R"({"data":[]})"), std::nullopt, std::nullopt, 1},
      {ScriptedAnswer::status(200, R"({"data":[{"id":"1","type":"apps","attributes":{"name":"A"}}]})"), std::nullopt,
       std::nullopt, 1},
      {ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "not allowed"), ASCError::Kind::api, std::nullopt, 1},
      {ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "bad token"), ASCError::Kind::unauthorized,
       ASCError::Kind::unauthorized, 1},
      {ScriptedAnswer::status(429), ASCError::Kind::rateLimited, ASCError::Kind::rateLimited, 5},
      {ScriptedAnswer::status(200, R"({"data":{}})"), ASCError::Kind::decoding, ASCError::Kind::decoding, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    for (bool reports : {false, true}) {
      // A new transport for each run keeps the request count to a single check; the 429 row
      // expects 5, the first try and four repeats.
      auto transport = std::make_shared<ScriptedTransport>();
      transport->on(kAppsLine, c.answer);
      const auto expected = reports ? c.reportsFailure : c.verifyFailure;
      try {
        if (reports) {
          AccountVerifier::verifyReportsKey(credentials_, transport, options_, {});
        } else {
          AccountVerifier::verify(credentials_, transport, options_, {});
        }
        // Reached when the check returned without throwing, so an expected failure that never came
        // is reported here.
        EXPECT_FALSE(expected) << "expected a failure (reports key: " << reports << ")";
      } catch (const ASCError& e) {
        ASSERT_TRUE(expected) << e.what();
        EXPECT_EQ(e.kind(), *expected);
        if (e.kind() == ASCError::Kind::api) {
          EXPECT_EQ(e.status(), 403);
        }
      }
      EXPECT_EQ(transport->requests().size(), static_cast<std::size_t>(c.requestsEach));
    }
  }
}

TEST_F(AccountVerifierTest, CancellationTravelsUnchanged) {
  transport_->on(kAppsLine, ScriptedAnswer::cancelled());
  // Goes through verifyReportsKey because its catch block is what a cancellation has to get past.
  EXPECT_THROW(AccountVerifier::verifyReportsKey(credentials_, transport_, options_, {}), platform::CancellationError);
}

}  // namespace
}  // namespace cvn::client
