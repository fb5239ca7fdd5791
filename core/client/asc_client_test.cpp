/*
 * Checks the request client without a network: a scripted transport supplies answers and records
 * requests, a manual clock decides token age and logged durations, and a recording sleep takes the
 * place of retry pauses. A test scripts the transport, makes a client from the fixture, calls it,
 * then compares the outcome with the recorded requests, pauses and log entries. The order matters,
 * because the client takes its credentials, policy and transport pointer when it is made, while
 * clock changes still reach it afterwards. The concurrency tests at the end use real threads with
 * promises and condition variables to hold a request at a known point.
 */
#include "core/client/asc_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "core/api/encoding.h"
#include "core/platform/cancellation.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using namespace std::chrono_literals;
using api::ASCError;
using cvn::testing::caughtASCError;
using api::JSONValue;
using cvn::testing::ScriptedAnswer;

// Makes the key on the first call and keeps it for the whole test run. Signing and signature
// verification must see the same key, so a fresh one per call would break the check of the token's
// signature.
const std::string& testKeyPEM() {
  static const std::string pem = cvn::testing::makeP256PrivateKeyPEM();
  return pem;
}

// The smallest attributes type that list and single documents can be decoded into. Its one member
// is enough to test both a good value and one of the wrong type.
struct NameAttributes {
  std::optional<std::string> name;
  static constexpr auto fields = api::fields(api::field("name", &NameAttributes::name));
};

// GoogleTest builds a new fixture for each test, so script, clock, recorded pauses and client log
// start empty. Tests that loop over cases inside one body must reset the transport and the pauses
// themselves.
class ClientTest : public ::testing::Test {
 protected:
  // Copied into the client by makeClient, so a test that wants a bad key has to change this member
  // first.
  ASCCredentials credentials{"issuer-1", "KEY123", testKeyPEM()};
  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  cvn::testing::ManualClock clock;
  cvn::testing::RecordingSleep sleeps;

  // Replaces only the attempt limit and the pause function; the delays stay at the policy's
  // defaults, which the expected pauses of 15 s and 2 s rely on. A pause function is required,
  // since the client's constructor throws without one.
  RetryPolicy recordingPolicy(int maxAttempts = 5) {
    RetryPolicy policy;
    policy.maxAttempts = maxAttempts;
    policy.sleep = sleeps.function();
    return policy;
  }
  // Reads the transport member at the time of the call, so a test may swap in a new one before
  // making its next client. Without options the client accepts only https on the normal API host.
  std::shared_ptr<ASCClient> makeClient(std::optional<RetryPolicy> policy = std::nullopt) {
    return std::make_shared<ASCClient>(credentials, transport, policy ? *policy : recordingPolicy(), clock.function());
  }
  // Both lookups use at(), so a missing request or header throws and fails the test instead of
  // yielding an empty string that might compare equal.
  std::string authorization(std::size_t request) const { return transport->requests().at(request).headers.at("Authorization"); }

  static constexpr std::string_view kApps = "https://api.appstoreconnect.apple.com/v1/apps";
};

// Keeps an attempt without an answer as nullopt, so the result has one element per log entry and
// lines up with the expected list.
std::vector<std::optional<int>> statuses(const std::vector<ASCLogEntry>& entries) {
  std::vector<std::optional<int>> out;
  for (const auto& entry : entries) out.push_back(entry.status);
  return out;
}

// ---- headers and tokens ----

TEST_F(ClientTest, SendsExactlyTheFixedHeadersWithAValidToken) {
  transport->on("GET /v1/apps", ScriptedAnswer::status(200, "{}"));
  transport->on("POST /v1/apps", ScriptedAnswer::status(201, "{}"));
  auto client = makeClient();
  client->send("GET", std::string(kApps), std::nullopt, 30, "application/a-gzip", {});
  // An empty string is still a body: the client tests the optional, not its length, so
  // Content-Type is sent and three headers are expected. The GET above passes nullopt and gets
  // two.
  client->send("POST", std::string(kApps), std::string(), 60, "application/json", {});

  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.size(), 2u);
  EXPECT_EQ(requests[0].headers.at("Accept"), "application/a-gzip");
  EXPECT_EQ(requests[0].body, std::nullopt);
  EXPECT_EQ(requests[0].timeout, 30);
  EXPECT_EQ(requests[1].headers.size(), 3u);
  EXPECT_EQ(requests[1].headers.at("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, std::string());

  // Cuts off the scheme word and its space. The rest is a JWT of the form
  // header.payload.signature, in which the signature covers everything before the last dot.
  const std::string token = authorization(0).substr(std::string("Bearer ").size());
  EXPECT_EQ(authorization(0), "Bearer " + token);
  const auto lastDot = token.rfind('.');
  // A signature that is not valid base64url becomes an empty string here, so it fails verification
  // instead of throwing.
  EXPECT_TRUE(cvn::testing::verifyES256(testKeyPEM(), token.substr(0, lastDot),
                                        base64URLDecode(token.substr(lastDot + 1)).value_or("")));
  EXPECT_EQ(authorization(1), authorization(0)) << "the token is reused";
}

TEST_F(ClientTest, TokenIsReusedWhileThreeHundredSecondsRemain) {
  auto client = makeClient();
  const std::string first = client->bearerToken();
  // The token lives 1140 s. Moving on 840 s leaves exactly 300 s, and the client's comparison is
  // "at least", so the token is still reused; one second more leaves 299 s and forces a new one.
  clock.advance(1140s - 300s);  // expires exactly 300 s from now
  EXPECT_EQ(client->bearerToken(), first);
  clock.advance(1s);  // 299 s left
  const std::string second = client->bearerToken();
  EXPECT_NE(second, first);
  EXPECT_EQ(client->bearerToken(), second);
}

TEST_F(ClientTest, AnyUnauthorizedAnswerDropsTheToken) {
  // The answers are used in order, one per request. The first send throws on the 401, so the 200
  // is left for the second send.
  transport->on("GET /v1/apps", {ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "Bad token"), ScriptedAnswer::status(200, "{}")});
  auto client = makeClient();
  const ASCError error = caughtASCError([&] { client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::unauthorized);
  ASSERT_EQ(error.errors().size(), 1u);
  EXPECT_EQ(error.errors()[0].detail, "Bad token");
  EXPECT_EQ(transport->requests().size(), 1u) << "401 is never retried";

  clock.advance(1s);  // a new token differs in its times, not only in its signature
  client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {});
  EXPECT_NE(authorization(1), authorization(0));
}

TEST_F(ClientTest, UnreadableKeyEndsTheRequestBeforeAnythingIsSentOrLogged) {
  // The key is first read while the Authorization header is built, which comes before the
  // transport call and before the log entry. That is why both records must stay empty although the
  // URL is valid.
  credentials.privateKeyPEM = "not a key";
  auto client = makeClient();
  const ASCError error = caughtASCError([&] { client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::invalidCredentials);
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_TRUE(client->entries().empty());
}

// ---- the token goes only to the API ----

TEST_F(ClientTest, RefusesEveryURLOutsideTheAPIBeforeSigning) {
  credentials.privateKeyPEM = "";  // signing would fail: a refusal must come first
  auto client = makeClient();
  // The entries fail different parts of the origin test: scheme, user information, port, a longer
  // host name, letter case and a missing host or scheme. Scheme and host are compared exactly as
  // written, so even the upper-case spellings are refused.
  for (const char* url : {
           "http://api.appstoreconnect.apple.com/v1/apps",
           "https://user@api.appstoreconnect.apple.com/v1/apps",
           "https://user:pw@api.appstoreconnect.apple.com/v1/apps",
           "https://api.appstoreconnect.apple.com@evil.example/v1/apps",
           "https://api.appstoreconnect.apple.com:8443/v1/apps",
           "https://api.appstoreconnect.apple.com.evil.example/v1/apps",
           "https://API.appstoreconnect.apple.com/v1/apps",
           "HTTPS://api.appstoreconnect.apple.com/v1/apps",
           "https://api.appstoreconnect.apple.com\\@evil.example/v1/apps",
           "https://evil.example/v1/apps",
           "/v1/apps",
           "//api.appstoreconnect.apple.com/v1/apps",
       }) {
    for (const char* method : {"GET", "POST"}) {
      const ASCError error = caughtASCError([&] { client->send(method, url, std::nullopt, 30, "application/json", {}); });
      // Compares the whole error, so it must carry the URL exactly as given, not only the right
      // kind.
      EXPECT_EQ(error, ASCError::foreignLink(url)) << method << " " << url;
    }
  }
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_TRUE(client->entries().empty());
}

TEST_F(ClientTest, AcceptsTheExplicitDefaultPort) {
  transport->otherwise(ScriptedAnswer::status(200, "{}"));
  auto client = makeClient();
  // The parsed port 443 equals the default for https, so the URL counts as the same origin as one
  // without a port.
  client->send("GET", "https://api.appstoreconnect.apple.com:443/v1/apps", std::nullopt, 30, "application/json", {});
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(ClientTest, BaseURLOverrideMovesTheOnlyAllowedOrigin) {
  transport->otherwise(ScriptedAnswer::status(200, R"({"data":[]})"));
  // The options are the only way to move the origin; makeClient does not pass them, so the client
  // is built directly here.
  auto client = std::make_shared<ASCClient>(credentials, transport, recordingPolicy(), clock.function(),
                                            ASCClientOptions{"http://127.0.0.1:8080"});
  const Endpoint endpoint("/v1/apps", {{"limit", "200"}});
  // The override replaces just the scheme and host at the front of the endpoint's URL; path and
  // query are carried over unchanged.
  EXPECT_EQ(client->url(endpoint), "http://127.0.0.1:8080/v1/apps?limit=200");
  client->get<api::ListDocument<NameAttributes>>(endpoint, 30, {});
  EXPECT_EQ(transport->requests().at(0).url, "http://127.0.0.1:8080/v1/apps?limit=200");
  // With the override in force the normal API host is foreign too. Port 8081 fails because an
  // origin that names a port demands exactly that port.
  for (const std::string& url : {std::string(kApps), std::string("http://127.0.0.1:8081/v1/apps")}) {
    EXPECT_EQ(caughtASCError([&] { client->send("GET", url, std::nullopt, 30, "application/json", {}); }).kind(),
              ASCError::Kind::foreignLink);
  }
  // A path after the port makes the constructor throw, since the base is put in front of endpoint
  // paths that already begin with "/v1".
  EXPECT_THROW(ASCClient(credentials, transport, recordingPolicy(), clock.function(), ASCClientOptions{"http://127.0.0.1:8080/v1"}),
               std::invalid_argument);
}

// ---- status mapping and retries ----

struct RetryCase {
  const char* name;
  const char* method;
  // Used in order, with the last answer repeated once the list runs out: a single 429 serves all
  // five attempts of "429 five times".
  std::vector<ScriptedAnswer> answers;
  int maxAttempts;
  std::optional<ASCError> error;  // absent: the last answer is returned
  // The pauses expected between attempts, so one fewer than the logged attempts in each case of
  // the table.
  std::vector<std::chrono::nanoseconds> pauses;
  // The status of each attempt, nullopt where no answer came. Its length is also the number of
  // requests the transport must have seen.
  std::vector<std::optional<int>> logged;
};

// The error objects expected from a scripted 503. The detail differs per attempt in the test,
// which shows that the error thrown at the end is built from the last answer.
std::vector<api::ASCAPIError> fiveHundredObjects(const char* detail) {
  api::ASCAPIError object;
  object.status = "503";
  object.code = "UNAVAILABLE";
  object.detail = detail;
  return {object};
}

// The pause is the delay for the kind of failure, doubled once per earlier attempt of any kind. A
// 429 on attempt 1 gives 15 s; a 503 on attempt 2 then gives 2 s * 2 = 4 s, not 2 s.
TEST_F(ClientTest, MapsStatusesAndRetriesOnlyReads) {
  const auto ok = ScriptedAnswer::status(200, R"({"ok":true})");
  const auto noAnswer = ScriptedAnswer::failure(TransportError::Code::timedOut, "The request timed out.");
  auto s = [](int status) { return ScriptedAnswer::status(status); };
  auto unavailable = [](const char* detail) { return ScriptedAnswer::apiError(503, "UNAVAILABLE", detail); };
  api::ASCAPIError first, second;
  first.detail = "first";
  second.title = "second";
  second.code = "ENTITY_ERROR";
  // Each object leaves out different members, so the comparison also checks that absent members
  // stay absent in the decoded errors.
  const std::string conflict = R"({"errors":[{"detail":"first"},{"title":"second","code":"ENTITY_ERROR"}]})";

  // An error body that is not a readable error document, such as HTML, no bytes or a numeric
  // "status" member, gives an empty list of objects and keeps the HTTP status. The codes 100, 302
  // and 600 lie outside the success and server-error ranges, so they end the request at once even
  // for a read.
  std::vector<RetryCase> cases = {
      {"429 twice then 200", "GET", {s(429), s(429), ok}, 5, std::nullopt, {15s, 30s}, {429, 429, 200}},
      {"429 five times", "GET", {s(429)}, 5, ASCError::rateLimited(), {15s, 30s, 60s, 120s}, {429, 429, 429, 429, 429}},
      {"POST 429", "POST", {s(429)}, 5, ASCError::rateLimited(), {}, {429}},
      {"503 five times",
       "GET",
       {unavailable("1"), unavailable("2"), unavailable("3"), unavailable("4"), unavailable("5")},
       5,
       ASCError::api(503, fiveHundredObjects("5")),
       {2s, 4s, 8s, 16s},
       {503, 503, 503, 503, 503}},
      {"429 then 503 doubles by attempt", "GET", {s(429), s(503), ok}, 5, std::nullopt, {15s, 4s}, {429, 503, 200}},
      {"PATCH 502", "PATCH", {s(502)}, 5, ASCError::writeOutcomeUnknown("PATCH", "/v1/apps", "HTTP 502"), {}, {502}},
      {"PATCH without answer",
       "PATCH",
       {noAnswer},
       5,
       ASCError::writeOutcomeUnknown("PATCH", "/v1/apps", "The request timed out."),
       {},
       {std::nullopt}},
      {"GET without answer five times",
       "GET",
       {noAnswer},
       5,
       ASCError::transport("The request timed out."),
       {2s, 4s, 8s, 16s},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"no answer then 200", "GET", {noAnswer, ok}, 5, std::nullopt, {2s}, {std::nullopt, 200}},
      {"404 not JSON", "GET", {ScriptedAnswer::status(404, "<html>")}, 5, ASCError::api(404, {}), {}, {404}},
      {"409 error document", "DELETE", {ScriptedAnswer::status(409, conflict)}, 5, ASCError::api(409, {first, second}), {}, {409}},
      {"error objects unreadable", "GET", {ScriptedAnswer::status(400, R"({"errors":[{"status":400}]})")}, 5, ASCError::api(400, {}), {}, {400}},
      {"302 is not followed", "GET", {s(302)}, 5, ASCError::api(302, {}), {}, {302}},
      {"1xx", "GET", {s(100)}, 5, ASCError::api(100, {}), {}, {100}},
      {"600", "GET", {s(600)}, 5, ASCError::api(600, {}), {}, {600}},
      {"one attempt never retries", "GET", {s(429)}, 1, ASCError::rateLimited(), {}, {429}},
      {"204 write", "DELETE", {s(204)}, 5, std::nullopt, {}, {204}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new transport per case resets both script and request count. The recording sleep is shared
    // by all cases and has to be cleared as well.
    transport = std::make_shared<cvn::testing::ScriptedTransport>();
    sleeps.clear();
    transport->on(std::string(c.method) + " /v1/apps", c.answers);
    auto client = makeClient(recordingPolicy(c.maxAttempts));
    std::optional<HTTPResponse> response;
    std::optional<ASCError> error;
    // Success and failure are both valid outcomes here, so the error is caught by hand and its
    // presence compared with what the case expects.
    try {
      response = client->send(c.method, std::string(kApps), std::nullopt, 30, "application/json", {});
    } catch (const ASCError& e) {
      error = e;
    }
    EXPECT_EQ(error.has_value(), c.error.has_value()) << (error ? error->what() : "");
    if (error && c.error) {
      EXPECT_EQ(*error, *c.error) << error->what() << " vs " << c.error->what();
    }
    if (response && !c.error) {
      EXPECT_EQ(response->status, c.logged.back());
    }
    EXPECT_EQ(sleeps.pauses(), c.pauses);
    const auto entries = client->entries();
    EXPECT_EQ(statuses(entries), c.logged);
    // Attempts count from 1, so entry 0 must be attempt 1.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].attempt, static_cast<int>(i + 1));
    EXPECT_EQ(transport->requests().size(), c.logged.size());
  }
}

// Running out of memory is no lost answer: a read ends at once with the allocation failure, and a
// write that may have reached the service stays a write of unknown outcome.
TEST_F(ClientTest, AnAllocationFailureIsNeverRetried) {
  const ScriptedAnswer outOfMemory([](const HTTPRequest&, std::stop_token) -> HTTPResponse { throw std::bad_alloc(); });
  for (const std::string method : {"GET", "PATCH"}) {
    SCOPED_TRACE(method);
    transport = std::make_shared<cvn::testing::ScriptedTransport>();
    sleeps.clear();
    transport->on(method + " /v1/apps", outOfMemory);
    auto client = makeClient();
    // For a write too: running out of memory ends the operation; it is no lost answer to settle.
    EXPECT_THROW(client->send(method, std::string(kApps), std::nullopt, 30, "application/json", {}), std::bad_alloc);
    // The policy allows five attempts, so a single request shows that the read was not tried
    // again.
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_TRUE(sleeps.pauses().empty());
  }
}

TEST_F(ClientTest, ImmediatePolicyRetriesWithoutPausing) {
  // Four failures and a success use five attempts, so this passes only if the immediate policy
  // allows at least that many.
  transport->on("GET /v1/apps", {ScriptedAnswer::status(500), ScriptedAnswer::status(500), ScriptedAnswer::status(500),
                                 ScriptedAnswer::status(500), ScriptedAnswer::status(200, "{}")});
  auto client = makeClient(RetryPolicy::immediate());
  EXPECT_EQ(client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {}).status, 200);
  EXPECT_EQ(client->entries().size(), 5u);
  const RetryPolicy standard = RetryPolicy::standard();
  EXPECT_EQ(standard.maxAttempts, 5);
  EXPECT_EQ(standard.rateLimitDelay, 15s);
  EXPECT_EQ(standard.serverErrorDelay, 2s);
}

TEST_F(ClientTest, AFailingPauseEndsTheRequestWithItsFailure) {
  transport->on("GET /v1/apps", ScriptedAnswer::status(503));
  // The pause runs outside the try block around the transport call, so its exception reaches the
  // caller with its own type and ends the loop before a second request.
  sleeps.onSleep([](auto, const std::stop_token&) { throw std::runtime_error("clock gone"); });
  auto client = makeClient();
  EXPECT_THROW(client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {}), std::runtime_error);
  EXPECT_EQ(transport->requests().size(), 1u);
}

// ---- the log ----

TEST_F(ClientTest, LogsEachAttemptWithDecodedPathAndClockTime) {
  // The clock moves while the transport is running, between the client's two readings. The
  // 1,234,999 microseconds are cut, not rounded, to 1234 ms.
  transport->on("GET /v1/apps/a%20b/builds?limit=5", ScriptedAnswer(ScriptedAnswer::Handler([this](const HTTPRequest&, std::stop_token) {
                  clock.advance(1234999us);
                  return HTTPResponse{200, "{}", std::nullopt};
                })));
  auto client = makeClient();
  client->send("GET", "https://api.appstoreconnect.apple.com/v1/apps/a%20b/builds?limit=5", std::nullopt, 30,
               "application/json", {});
  const auto entries = client->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (ASCLogEntry{"GET", "/v1/apps/a b/builds", 200, 1, 1234}));
  // Members are written in alphabetical order, which differs from the order in which the entry
  // declares its fields.
  EXPECT_EQ(api::encodeValue(entries[0]).serialized(),
            R"({"attempt":1,"method":"GET","milliseconds":1234,"path":"/v1/apps/a b/builds","status":200})");
  // An attempt without an answer leaves "status" out of the JSON instead of writing null, and
  // reading that JSON back gives an equal entry.
  const ASCLogEntry noAnswer{"PATCH", "/v1/x", std::nullopt, 2, 7};
  EXPECT_EQ(api::encodeValue(noAnswer).serialized(),
            R"({"attempt":2,"method":"PATCH","milliseconds":7,"path":"/v1/x"})");
  EXPECT_EQ(api::encodeValue(noAnswer).decode<ASCLogEntry>(), noAnswer);
}

// ---- typed operations and body rules ----

TEST_F(ClientTest, TypedOperationsFollowTheBodyRules) {
  const std::string apps = R"({"data":[{"id":"1","type":"apps","attributes":{"name":"One"}}]})";
  transport->on("GET /v1/apps", ScriptedAnswer::status(200, apps));
  transport->on("GET /v1/empty", ScriptedAnswer::status(200, ""));
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // before it. The same three bytes must come back from getData untouched.
  transport->on("GET /v1/report", ScriptedAnswer::status(200, std::string("\x1f\x8b\0", 3)));
  transport->on("POST /v1/apps", ScriptedAnswer::status(201, ""));
  transport->on("PATCH /v1/apps/1", ScriptedAnswer::status(200, R"({"data":{"id":"1","type":"apps"}})"));
  transport->on("DELETE /v1/apps/1", ScriptedAnswer::status(204, "ignored"));
  transport->on("DELETE /v1/apps/2", ScriptedAnswer::status(204, ""));
  transport->on("POST /v1/notJSON", ScriptedAnswer::status(200, "<html>"));
  auto client = makeClient();

  auto list = client->get<api::ListDocument<NameAttributes>>(Endpoint("/v1/apps"), 30, {});
  ASSERT_EQ(list.data.size(), 1u);
  EXPECT_EQ(list.data[0].attributes->name, "One");
  EXPECT_EQ(client->get<JSONValue>(Endpoint("/v1/apps"), 30, {})["data"]->ifArray()->size(), 1u);
  EXPECT_EQ(client->getData(Endpoint("/v1/report"), "application/a-gzip", 60, {}), std::string("\x1f\x8b\0", 3));
  EXPECT_EQ(transport->requests().back().headers.at("Accept"), "application/a-gzip");

  // A typed read needs a document, so an empty body is a decoding error, although the status was
  // 200.
  EXPECT_EQ(caughtASCError([&] { client->get<JSONValue>(Endpoint("/v1/empty"), 30, {}); }).kind(), ASCError::Kind::decoding);
  const JSONValue body = JSONValue::object({{"data", JSONValue::object({{"type", "apps"}})}});
  // The server answered 201, so the write has been made; the error only says that its answer could
  // not be read.
  const ASCError emptyPost = caughtASCError([&] { client->post<api::SingleDocument<NameAttributes>>(Endpoint("/v1/apps"), body, 60, {}); });
  EXPECT_EQ(emptyPost.kind(), ASCError::Kind::decoding);
  EXPECT_EQ(emptyPost.path(), "/v1/apps");
  EXPECT_EQ(transport->requests().back().body, body.serialized());

  EXPECT_EQ(client->patch<api::SingleDocument<NameAttributes>>(Endpoint("/v1/apps/1"), body, 60, {}).data.id, "1");
  // The answer's body is not JSON, yet the call succeeds, because del never looks at it.
  client->del(Endpoint("/v1/apps/1"), std::nullopt, 60, {});
  EXPECT_EQ(transport->requests().back().body, std::nullopt);
  EXPECT_EQ(transport->requests().back().headers.count("Content-Type"), 0u);
  // Unlike get and post, write accepts an empty body and returns JSON null for it. A body that is
  // present but not JSON still fails, as the next check shows.
  EXPECT_TRUE(client->write("DELETE", Endpoint("/v1/apps/2"), std::nullopt, 60, {}).isNull());
  const ASCError notJSON = caughtASCError([&] { client->write("POST", Endpoint("/v1/notJSON"), body, 60, {}); });
  EXPECT_EQ(notJSON.kind(), ASCError::Kind::decoding);
  EXPECT_EQ(notJSON.path(), "/v1/notJSON");
}

TEST_F(ClientTest, DecodingFailureNamesThePathAndTheMember) {
  // The name is a number where the type wants a string. The message must point to the exact
  // member, including the index in the list, so that a bad answer can be traced.
  transport->on("GET /v1/apps", ScriptedAnswer::status(200, R"({"data":[{"id":"1","type":"apps","attributes":{"name":7}}]})"));
  auto client = makeClient();
  const ASCError error = caughtASCError([&] { client->get<api::ListDocument<NameAttributes>>(Endpoint("/v1/apps"), 30, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::decoding);
  EXPECT_EQ(error.path(), "/v1/apps");
  EXPECT_NE(error.message().find("data[0].attributes.name"), std::string::npos) << error.message();
}

TEST_F(ClientTest, RefusedRequestsSendNothing) {
  auto client = makeClient();
  EXPECT_EQ(caughtASCError([&] { client->write("GET", Endpoint("/v1/apps"), std::nullopt, 30, {}); }).kind(),
            ASCError::Kind::invalidInput);
  // JSON has no form for NaN, so serializing fails. Both post and write serialize the body before
  // they call send, which keeps the transport untouched.
  const JSONValue nan = JSONValue::object({{"price", std::numeric_limits<double>::quiet_NaN()}});
  EXPECT_THROW(client->post<JSONValue>(Endpoint("/v1/apps"), nan, 60, {}), api::JSONWriteError);
  EXPECT_THROW(client->write("PATCH", Endpoint("/v1/apps"), nan, 60, {}), api::JSONWriteError);
  EXPECT_TRUE(transport->requests().empty());
}

// ---- cancellation ----

TEST_F(ClientTest, CancellationIsNeverLoggedRetriedOrWrapped) {
  auto client = makeClient();
  std::stop_source cancelled;
  cancelled.request_stop();
  // The stop is checked at the top of each attempt, before a token is signed or a request is
  // built.
  EXPECT_THROW(client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", cancelled.get_token()),
               platform::CancellationError);
  EXPECT_TRUE(transport->requests().empty());

  // A write in flight when its caller gives up surfaces as cancellation, not as a failure.
  transport->on("POST /v1/apps", ScriptedAnswer::hangUntilCancelled());
  std::stop_source source;
  // Runs on its own thread, since the scripted answer blocks until the stop fires. The main thread
  // waits until the request is recorded, so the stop hits a transfer in flight and not the check
  // before it.
  auto pending = std::async(std::launch::async, [&] {
    client->send("POST", std::string(kApps), std::string("{}"), 60, "application/json", source.get_token());
  });
  while (transport->requests().size() < 1) std::this_thread::yield();
  source.request_stop();
  // The future rethrows what the other thread threw, so the exception type can be checked here.
  EXPECT_THROW(pending.get(), platform::CancellationError);

  // A transport that reports the aborted transfer as a network failure is still a cancellation.
  std::stop_source aborted;
  // The stop is requested before the network error is thrown. The client then looks at the token
  // first and reports cancellation, where the same error without a stop would be a write of
  // unknown outcome.
  transport->on("PATCH /v1/apps", ScriptedAnswer(ScriptedAnswer::Handler([&](const HTTPRequest&, std::stop_token) -> HTTPResponse {
                  aborted.request_stop();
                  throw TransportError(TransportError::Code::other, "Callback aborted");
                })));
  EXPECT_THROW(client->send("PATCH", std::string(kApps), std::string("{}"), 60, "application/json", aborted.get_token()),
               platform::CancellationError);
  // The entry is written after the transport call returns or fails normally, so none of the three
  // cancelled requests has left one.
  EXPECT_TRUE(client->entries().empty());
}

TEST_F(ClientTest, CancellingDuringARateLimitPauseEndsAtOnce) {
  std::stop_source source;
  // The 429 does arrive, so the attempt is logged like any other. The cancellation comes only from
  // the pause that follows, which explains the one entry expected below.
  transport->on("GET /v1/apps", ScriptedAnswer(ScriptedAnswer::Handler([&](const HTTPRequest&, std::stop_token) {
                  source.request_stop();  // the caller gives up while the answer comes back
                  return HTTPResponse{429, "", std::nullopt};
                })));
  auto client = makeClient(RetryPolicy::standard());  // a real 15 s pause, cut short at once
  // Real time has to be measured here, since the fixture's manual clock does not move by itself.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", source.get_token()),
               platform::CancellationError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(client->entries().size(), 1u);
  EXPECT_EQ(transport->requests().size(), 1u);
}

// ---- concurrency ----

// Two requests of one client are inside the transport at the same time, and a third caller can
// read the log and the token meanwhile: the client's lock is not held across the transport.
TEST_F(ClientTest, RequestsOfOneClientAreInFlightTogether) {
  // Guards the two variables below, which the transport threads and the test thread share.
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool release = false;
  transport->otherwise(ScriptedAnswer(ScriptedAnswer::Handler([&](const HTTPRequest&, std::stop_token) {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    // Waiting gives up the mutex, which lets the second request enter. The limit of 20 s makes a
    // broken client fail the test instead of hanging it.
    changed.wait_for(lock, 20s, [&] { return release; });
    return HTTPResponse{200, "{}", std::nullopt};
  })));
  auto client = makeClient();
  auto request = [&](const char* path) {
    // The path is captured by copy, because the parameter is gone by the time the new thread may
    // read it; the client outlives both futures' results.
    return std::async(std::launch::async, [&, path] {
      client->send("GET", std::string(kApps) + path, std::nullopt, 30, "application/json", {});
    });
  };
  auto a = request("/a");
  auto b = request("/b");
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return inside == 2; })) << "both requests in flight";
  }
  // Entries are added only after an answer, so the log is still empty. This call and the next take
  // the client's lock and would block here if a request in flight held it.
  EXPECT_TRUE(client->entries().empty());
  EXPECT_FALSE(client->bearerToken().empty());
  {
    // Set under the mutex so that a waiter cannot miss the change between testing the flag and
    // going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // Waits for both requests to finish, and so for their log entries, before the entries are
  // counted.
  a.get();
  b.get();
  EXPECT_EQ(client->entries().size(), 2u);
  EXPECT_EQ(authorization(0), authorization(1)) << "one token for both";
}

TEST_F(ClientTest, OtherRequestsProceedDuringARetryPause) {
  std::promise<void> pausing, resume;
  auto resumed = resume.get_future().share();
  // A promise can be fulfilled only once, which fits the script: one 429 means one pause. A second
  // pause would throw from set_value.
  sleeps.onSleep([&](auto, const std::stop_token&) {
    pausing.set_value();
    resumed.wait();
  });
  transport->on("GET /v1/slow", {ScriptedAnswer::status(429), ScriptedAnswer::status(200, "{}")});
  transport->on("GET /v1/fast", ScriptedAnswer::status(200, "{}"));
  auto client = makeClient();
  auto slow = std::async(std::launch::async, [&] {
    return client->send("GET", "https://api.appstoreconnect.apple.com/v1/slow", std::nullopt, 30, "application/json", {});
  });
  // From here on the slow request is known to be inside its pause, so the fast one must finish
  // while the other waits.
  pausing.get_future().wait();
  EXPECT_EQ(client->send("GET", "https://api.appstoreconnect.apple.com/v1/fast", std::nullopt, 30, "application/json", {}).status, 200);
  resume.set_value();
  EXPECT_EQ(slow.get().status, 200);
  // The order proves the overlap: the fast request lies between the two attempts of the slow one.
  EXPECT_EQ(transport->requestLines(), (std::vector<std::string>{"GET /v1/slow", "GET /v1/fast", "GET /v1/slow"}));
}

TEST_F(ClientTest, ManyThreadsShareOneTokenAndLoseNoEntry) {
  transport->otherwise(ScriptedAnswer::status(200, "{}"));
  auto client = makeClient();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The threads use the client by reference, so they must be joined before it goes out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) client->send("GET", std::string(kApps), std::nullopt, 30, "application/json", {});
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 25 requests make 200 entries; an unguarded append to the log could lose some.
  EXPECT_EQ(client->entries().size(), 200u);
  const auto requests = transport->requests();
  // The clock stands still, so the first token never comes near its end and must serve all the
  // requests, even those that start together.
  for (const auto& request : requests) EXPECT_EQ(request.headers.at("Authorization"), requests[0].headers.at("Authorization"));
}

}  // namespace
}  // namespace cvn::client
