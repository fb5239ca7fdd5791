/*
 * Exercises the replaying and the recording transport without a network. Replay tests build
 * exchanges by hand and check which answer or ReplayError each request gets. Recording tests put a
 * RecordingTransport over a function that plays the upstream, then feed its cassette to a
 * ReplayTransport, directly or by way of a file.
 */
#include "core/client/replay_transport.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core/client/recording_transport.h"

namespace cvn::client {
namespace {

using api::JSONValue;

const std::string host = "https://api.appstoreconnect.apple.com";

// Adds the host to the URL, while the exchanges below hold the path alone; a match therefore also
// shows that the host plays no part in the key.
HTTPRequest request(std::string method, std::string path, std::optional<std::string> body = std::nullopt) {
  return HTTPRequest{std::move(method), host + path, {}, std::move(body), 30};
}

// Takes bodies as JSON text and parses them; an absent one stays nullopt, which is different from
// an empty JSON value.
Cassette::Exchange exchange(std::string method, std::string path, int status, std::optional<std::string> response,
                            std::optional<std::string> body = std::nullopt) {
  return Cassette::Exchange{std::move(method), std::move(path), {}, body ? std::optional(JSONValue::parse(*body)) : std::nullopt,
                            status, response ? std::optional(JSONValue::parse(*response)) : std::nullopt};
}

// The ReplayError that `send` throws; fails when it answers.
ReplayError replayError(ReplayTransport& transport, const HTTPRequest& r) {
  try {
    transport.send(r, {});
  } catch (const ReplayError& error) {
    return error;
  }
  ADD_FAILURE() << "answered " << r.method << " " << r.url;
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still be
  // returned.
  return ReplayError::unmatched("");
}

// An upstream whose answer is computed by the given function; what that function throws leaves
// `send` as a real upstream's failure would.
class FunctionTransport final : public HTTPTransport {
 public:
  explicit FunctionTransport(std::function<HTTPResponse(const HTTPRequest&)> answer) : answer_(std::move(answer)) {}
  HTTPResponse send(const HTTPRequest& r, std::stop_token) override { return answer_(r); }

 private:
  std::function<HTTPResponse(const HTTPRequest&)> answer_;
};

TEST(ReplayTransportTest, AnswersInOrderAndRepeatsTheLastAnswer) {
  ReplayTransport transport({exchange("GET", "/v1/apps", 200, R"({"n":1})"), exchange("GET", "/v1/apps", 200, R"({"n":2})"),
                             exchange("GET", "/v1/other", 500, R"({"errors":[]})"),
                             exchange("GET", "/v1/empty", 202, std::nullopt)});
  // The queue for this key starts with two answers. The first send pops n=1, the second finds n=2
  // alone and leaves it, and the third gets n=2 again.
  EXPECT_EQ(transport.send(request("GET", "/v1/apps"), {}).body, R"({"n":1})");
  EXPECT_EQ(transport.send(request("GET", "/v1/apps"), {}).body, R"({"n":2})");
  EXPECT_EQ(transport.send(request("GET", "/v1/apps"), {}).body, R"({"n":2})");
  HTTPResponse failed = transport.send(request("GET", "/v1/other"), {});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"errors":[]})");
  // An exchange recorded without a response body still answers, with its status and an empty body.
  EXPECT_EQ(transport.send(request("GET", "/v1/empty"), {}), (HTTPResponse{202, "", std::nullopt}));

  // The query is part of the key, so the recordings of the bare path do not answer this request.
  ReplayError error = replayError(transport, request("GET", "/v1/apps?limit=1"));
  EXPECT_EQ(error, ReplayError::unmatched("GET /v1/apps?limit=1"));
  EXPECT_STREQ(error.what(), "No recorded exchange for GET /v1/apps?limit=1");
  auto requests = transport.requests();
  // Five answered requests and the unmatched one: a request is logged before its recording is
  // looked up.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests.back().url, host + "/v1/apps?limit=1");
}

TEST(ReplayTransportTest, MatchesBodiesAsJSONValues) {
  ReplayTransport transport({exchange("POST", "/v1/things", 201, R"({"ok":true})", R"({"a":1,"b":[1,"x/y"]})")});
  // Member order and the escaped slash differ from the recording as text, yet both parse to the
  // same value and so give the same key.
  EXPECT_EQ(transport.send(request("POST", "/v1/things", R"({ "b": [1, "x\/y"], "a": 1 })"), {}).status, 201);
  EXPECT_EQ(replayError(transport, request("POST", "/v1/things", R"({"a":2,"b":[1,"x/y"]})")).kind(),
            ReplayError::Kind::unmatched);
  // A missing body does not match a recorded one either.
  EXPECT_EQ(replayError(transport, request("POST", "/v1/things")).kind(), ReplayError::Kind::unmatched);
}

TEST(ReplayTransportTest, LostAnswersUseUpTheRecordingAndFailOnce) {
  ReplayTransport transport({exchange("PATCH", "/v1/apps/1", 200, R"({"v":1})", R"({"x":1})"),
                             exchange("PATCH", "/v1/apps/1", 200, R"({"v":2})", R"({"x":1})"),
                             exchange("GET", "/v1/apps/1", 200, R"({"g":1})")});
  // The losses are kept in a set, so the second call adds nothing.
  transport.loseResponse("PATCH", "/v1/apps/1");
  transport.loseResponse("PATCH", "/v1/apps/1");
  // Without a recording the entry is not consulted and stays.
  EXPECT_EQ(replayError(transport, request("PATCH", "/v1/apps/1", R"({"x":2})")).kind(), ReplayError::Kind::unmatched);
  // GETs are not affected.
  EXPECT_EQ(transport.send(request("GET", "/v1/apps/1"), {}).body, R"({"g":1})");

  // Takes v=1 off the queue of two before failing, which leaves v=2 as the last answer, repeated
  // from then on.
  ReplayError lost = replayError(transport, request("PATCH", "/v1/apps/1", R"({"x":1})"));
  EXPECT_EQ(lost.kind(), ReplayError::Kind::injectedFailure);
  EXPECT_EQ(std::string(lost.what()), "Injected transport failure for " + lost.key());
  // Checks only how the key begins, since this request has a body and the key goes on after the
  // method and path.
  EXPECT_EQ(lost.key().rfind("PATCH /v1/apps/1? ", 0), 0u);
  // The lost answer was used up; added twice, the loss happens once.
  EXPECT_EQ(transport.send(request("PATCH", "/v1/apps/1", R"({"x":1})"), {}).body, R"({"v":2})");
  EXPECT_EQ(transport.send(request("PATCH", "/v1/apps/1", R"({"x":1})"), {}).body, R"({"v":2})");

  // With a single recording the lost answer stays for the retry.
  transport.loseResponse("GET", "/v1/apps/1");
  EXPECT_EQ(replayError(transport, request("GET", "/v1/apps/1")).kind(), ReplayError::Kind::injectedFailure);
  EXPECT_EQ(transport.send(request("GET", "/v1/apps/1"), {}).body, R"({"g":1})");
}

TEST(ReplayTransportTest, RecordedWritesWithScrubbedValuesReplayWithTheLiveScrubber) {
  Scrubber scrubber{{{"Brindle Co", "ACME"}}};
  const std::string liveBody = R"({"data":{"attributes":{"contactEmail":"me@brindle.example","company":"Brindle Co"}}})";
  FunctionTransport upstream([](const HTTPRequest&) { return HTTPResponse{200, R"({"data":{"id":"7"}})", std::nullopt}; });
  // The deleter does nothing because `upstream` lives on the stack; it is declared before the
  // recorder and so outlives it.
  RecordingTransport recorder(std::shared_ptr<HTTPTransport>(&upstream, [](HTTPTransport*) {}), scrubber);
  recorder.send(request("PATCH", "/v1/reviewDetails/7", liveBody), {});

  // The recorded body has "ACME" where the live one has "Brindle Co", so a key made from the
  // unscrubbed body finds no recording.
  ReplayTransport plain(recorder.cassette().exchanges);
  EXPECT_EQ(replayError(plain, request("PATCH", "/v1/reviewDetails/7", liveBody)).kind(), ReplayError::Kind::unmatched);

  // Given the scrubber used for recording, the live body is changed in the same way before its key
  // is formed, and the two keys agree.
  ReplayTransport scrubbing(recorder.cassette().exchanges, scrubber);
  EXPECT_EQ(scrubbing.send(request("PATCH", "/v1/reviewDetails/7", liveBody), {}).body, R"({"data":{"id":"7"}})");
  // The transport still keeps the request exactly as it was sent.
  EXPECT_EQ(scrubbing.requests().at(0).body, liveBody);
}

TEST(RecordingTransportTest, RecordsAnswersInOrderAndPassesFailuresOn) {
  int calls = 0;
  // Plays three upstreams by path: one that cannot be reached, one whose answer is not JSON, and
  // one with a value to scrub.
  FunctionTransport upstream([&](const HTTPRequest& r) -> HTTPResponse {
    ++calls;
    if (r.url.find("/down") != std::string::npos) throw TransportError(TransportError::Code::cannotConnect, "down");
    if (r.url.find("/report") != std::string::npos) return HTTPResponse{200, "\x1f\x8b gzip", std::nullopt};
    return HTTPResponse{200, R"({"data":{"attributes":{"email":"a@b.c","url":"https://x/v1/a"}}})", std::nullopt};
  });
  RecordingTransport recorder(std::shared_ptr<HTTPTransport>(&upstream, [](HTTPTransport*) {}));
  // The caller gets the upstream's answer unscrubbed.
  EXPECT_NE(recorder.send(request("GET", "/v1/users/1"), {}).body.find("a@b.c"), std::string::npos);
  // The exception leaves `send` before an exchange is built. Hence three upstream calls but two
  // exchanges in the cassette.
  EXPECT_THROW(recorder.send(request("GET", "/v1/down"), {}), TransportError);
  recorder.send(request("GET", "/v1/salesReports/report"), {});
  EXPECT_EQ(calls, 3);

  Cassette cassette = recorder.cassette();
  ASSERT_EQ(cassette.exchanges.size(), 2u);
  // The email is replaced in the recording while the URL beside it is kept.
  EXPECT_EQ(cassette.exchanges[0].response,
            JSONValue::parse(R"({"data":{"attributes":{"email":"REDACTED","url":"https://x/v1/a"}}})"));
  // A body that is not JSON is not kept; the exchange holds the status without a response.
  EXPECT_FALSE(cassette.exchanges[1].response);

  // Saved, loaded and replayed: the non-JSON answer comes back with its status and an empty body.
  auto file = std::filesystem::temp_directory_path() / ("cvn-recording-" + std::to_string(::getpid())) / "c.json";
  // Saved with two exchanges here and with three after the next request. Loading finds three, not
  // five, so a later save replaces the file's content.
  recorder.save(file);
  recorder.send(request("GET", "/v1/users/2"), {});
  recorder.save(file);
  Cassette loaded = Cassette::load(file);
  // The cassette is in memory by now, so the directory can go before the replay is checked.
  std::filesystem::remove_all(file.parent_path());
  EXPECT_EQ(loaded.exchanges.size(), 3u);
  ReplayTransport replay(loaded.exchanges);
  EXPECT_EQ(replay.send(request("GET", "/v1/salesReports/report"), {}), (HTTPResponse{200, "", std::nullopt}));
  // Compared as parsed values, so the check does not depend on how the replayed body is laid out
  // as text.
  EXPECT_EQ(JSONValue::parse(replay.send(request("GET", "/v1/users/1"), {}).body), *loaded.exchanges[0].response);
}

}  // namespace
}  // namespace cvn::client
