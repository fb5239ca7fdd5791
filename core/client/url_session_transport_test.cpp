/*
 * Drives URLSessionTransport over real sockets against a LoopbackServer, which plays back queued
 * replies or calls a handler and records what it received. The tests compare the recorded
 * requests, the connection count and the error codes with what send promises. Most sends run on
 * the test's own thread and so share one pair of curl handles, which means that a later request
 * also shows whether options of an earlier one leaked into it. Two further tests cover
 * parseHTTPDate alone.
 */
#include "core/client/url_session_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/cancellation.h"
#include "testing/loopback_server.h"

namespace cvn::client {
namespace {

using ::testing::UnorderedElementsAre;
using cvn::testing::LoopbackServer;
using cvn::testing::ScriptedReply;
using Code = TransportError::Code;

// The body comes before the headers here, the other way round from HTTPRequest's own fields, so
// that the short calls can leave out the rest. The 10 s time-out keeps a hung exchange from
// blocking the run.
HTTPRequest makeRequest(std::string method, std::string url, std::optional<std::string> body = std::nullopt,
                        std::map<std::string, std::string> headers = {}, double timeout = 10) {
  return HTTPRequest{std::move(method), std::move(url), std::move(headers), std::move(body), timeout};
}

// The names keep their case, so a changed spelling shows. As a set this does not tell a header
// sent twice from one sent once.
std::set<std::string> headerNames(const cvn::testing::ReceivedRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  return names;
}

// Lets exceptions other than TransportError pass through to the test. When nothing is thrown the
// recorded failure fails the test by itself, so the returned code carries no meaning then.
Code codeOfFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const TransportError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no TransportError thrown";
  return Code::other;
}

TEST(URLSessionTransportTest, ReturnsEveryStatusAsAResponse) {
  for (int status : {200, 201, 204, 401, 404, 429, 500, 503}) {
    LoopbackServer server;
    // A 204 answer has no body by definition; for 404 the text is {"errors":[{"status":"404"}]}.
    std::string body = status == 204 ? "" : R"({"errors":[{"status":")" + std::to_string(status) + R"("}]})";
    server.enqueue(ScriptedReply(status, body, {{"Content-Type", "application/json"}}));
    URLSessionTransport transport;
    HTTPResponse response = transport.send(makeRequest("GET", server.url("/v1/apps")), {});
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
  }
}

TEST(URLSessionTransportTest, SendsExactlyTheGivenHeaders) {
  LoopbackServer server;
  server.enqueue(ScriptedReply());
  server.enqueue(ScriptedReply());
  URLSessionTransport transport;
  transport.send(makeRequest("POST", server.url("/v1/things"), R"({"a":1})",
                             {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"},
                              {"x-Mixed-Case", "kept"}, {"X-Empty", ""}}),
                 {});
  // Follows the POST on the same thread and so on the same easy handle; its body, headers and
  // method must all be gone.
  transport.send(makeRequest("GET", server.url("/v1/apps?limit=200")), {});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Host and Content-Length are added by curl because the exchange needs them; the others are the
  // caller's, with the spelling of "x-Mixed-Case" kept.
  EXPECT_THAT(headerNames(requests[0]),
              UnorderedElementsAre("Host", "Authorization", "Content-Type", "Content-Length", "x-Mixed-Case",
                                   "X-Empty"));
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // An empty value must arrive as a header that is present and empty, which depends on the "Name;"
  // form in send.
  EXPECT_EQ(requests[0].header("X-Empty"), "");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  // Nothing of curl's own: no Accept, Expect, form Content-Type or User-Agent.
  EXPECT_THAT(headerNames(requests[1]), UnorderedElementsAre("Host"));
  EXPECT_EQ(requests[1].target, "/v1/apps?limit=200");
}

TEST(URLSessionTransportTest, SendsALargeBodyAtOnceWithoutAskingToContinue) {
  LoopbackServer server([](const auto&) { return ScriptedReply(201); });
  URLSessionTransport transport;
  const std::string body(200000, 'x');
  EXPECT_EQ(transport.send(makeRequest("POST", server.url("/v1/x?filter[platform]=IOS"), body,
                                       {{"Content-Type", "application/json"}}),
                           {})
                .status,
            201);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // An Expect header would appear in this set, so the exact match proves that the body went out
  // without asking first.
  EXPECT_THAT(headerNames(requests[0]), UnorderedElementsAre("Host", "Content-Type", "Content-Length"));
  EXPECT_EQ(requests[0].body, body);
  // The brackets of the query must reach the server as written, neither escaped nor dropped.
  EXPECT_EQ(requests[0].target, "/v1/x?filter[platform]=IOS");
}

TEST(URLSessionTransportTest, KeepsAnAbsentBodyApartFromAnEmptyOne) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
  };
  // GET, DELETE and POST without a body are set beside a POST whose body is present but empty, and
  // a DELETE that carries one, a pairing that curl has no ready option for.
  const std::vector<Case> cases = {
      {"GET", std::nullopt}, {"DELETE", std::nullopt}, {"POST", std::nullopt},
      {"POST", ""},          {"PATCH", R"({"data":{}})"}, {"DELETE", R"({"data":[]})"},
  };
  LoopbackServer server([](const auto&) { return ScriptedReply(); });
  URLSessionTransport transport;
  for (const auto& c : cases) transport.send(makeRequest(c.method, server.url("/v1/x"), c.body), {});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method + " " + cases[i].body.value_or("<absent>"));
    EXPECT_EQ(requests[i].method, cases[i].method);
    // Compares optionals, so an absent body and an empty one count as different.
    EXPECT_EQ(requests[i].body, cases[i].body);
    // The length is known before sending, so the body must not be sent in chunks.
    EXPECT_FALSE(requests[i].header("Transfer-Encoding"));
  }
}

TEST(URLSessionTransportTest, ReadsTheServerDate) {
  LoopbackServer server;
  // The three replies carry a readable date, none, and an unreadable one; the last two must both
  // leave serverDate empty.
  server.enqueue(ScriptedReply(200, "{}", {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
  server.enqueue(ScriptedReply(200, "{}"));
  server.enqueue(ScriptedReply(200, "{}", {{"Date", "not a date"}}));
  URLSessionTransport transport;
  EXPECT_EQ(transport.send(makeRequest("GET", server.url()), {}).serverDate,
            std::chrono::system_clock::from_time_t(784111777));
  EXPECT_EQ(transport.send(makeRequest("GET", server.url()), {}).serverDate, std::nullopt);
  EXPECT_EQ(transport.send(makeRequest("GET", server.url()), {}).serverDate, std::nullopt);
}

TEST(URLSessionTransportTest, EndsAnAnswerLongerThanTheBodyLimit) {
  // A body of exactly the limit arrives; one byte more ends the exchange, whether the server
  // announces its length or not (a large body arrives in several writes).
  const std::string large(300000, 'x');
  LoopbackServer server;
  server.enqueue(ScriptedReply(200, large));
  server.enqueue(ScriptedReply(200, large + "y"));
  server.enqueue(ScriptedReply::rawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large + "y"));
  URLSessionTransport transport(large.size());
  const HTTPRequest request = makeRequest("GET", server.url());
  EXPECT_EQ(transport.send(request, {}).body, large);
  EXPECT_THROW(transport.send(request, {}), ResponseTooLargeError);
  EXPECT_THROW(transport.send(request, {}), ResponseTooLargeError);
}

TEST(HTTPDateTest, ReadsOnlyDatesATimePointHolds) {
  EXPECT_EQ(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::chrono::system_clock::from_time_t(784111777));
  // The two-digit year 94 has to be read as 1994, giving the same instant as the line above.
  EXPECT_EQ(parseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), std::chrono::system_clock::from_time_t(784111777));
  // A system_clock that counts nanoseconds in 64 bits ends in the year 2262, so 2300 and 9999
  // cannot be held and must not wrap round to some other date.
  for (const char* outOfRange : {"Sun, 06 Nov 2300 08:49:37 GMT", "Fri, 31 Dec 9999 23:59:59 GMT", ""}) {
    EXPECT_EQ(parseHTTPDate(outOfRange), std::nullopt) << outOfRange;
  }
}

// A day its month does not have is no date, in every form, rather than a day of the next month.
TEST(HTTPDateTest, ADayItsMonthLacksIsNoDate) {
  for (const char* impossible : {"Mon, 31 Feb 2025 00:00:01 +0000", "Sat, 29 Feb 2025 00:00:01 +0000",
                                 "Thu, 31 Apr 2025 23:00:00 -0500", "Sunday, 31-Jun-94 08:49:37 GMT",
                                 "Sun Feb 30 08:49:37 1994", "20250231"}) {
    EXPECT_EQ(parseHTTPDate(impossible), std::nullopt) << impossible;
  }
  // 2024 is a leap year, so the day refused above for 2025 is valid here.
  EXPECT_EQ(parseHTTPDate("Thu, 29 Feb 2024 00:00:01 +0000"), std::chrono::system_clock::from_time_t(1709164801));
  // 23:00 at five hours behind UTC is 04:00 UTC on 1 January 2026: the offset may carry a valid
  // date into the next year.
  EXPECT_EQ(parseHTTPDate("Wed, 31 Dec 2025 23:00:00 -0500"), std::chrono::system_clock::from_time_t(1767240000));
}

TEST(URLSessionTransportTest, HonoursTheRequestTimeOut) {
  LoopbackServer server;
  server.enqueue(ScriptedReply::stalled());
  URLSessionTransport transport;
  auto start = std::chrono::steady_clock::now();
  // 0.05 s becomes 50 ms for curl. The server does not answer, so the time-out alone can end the
  // exchange.
  EXPECT_EQ(codeOfFailure([&] { transport.send(makeRequest("GET", server.url(), {}, {}, 0.05), {}); }),
            Code::timedOut);
  // The bound is loose to allow for slow machines, yet stays below makeRequest's 10 s default, so
  // it shows that the given time-out was the one applied.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  server.releaseStalled();
}

TEST(URLSessionTransportTest, CancellationAbortsAStalledExchangeAtOnce) {
  LoopbackServer server;
  server.enqueue(ScriptedReply::stalled());
  URLSessionTransport transport;
  std::stop_source stop;
  // Sent from another thread, because send blocks. With a time-out of 30 s the checks below cannot
  // pass through the time-out instead of the stop.
  auto sending = std::async(std::launch::async, [&] {
    return transport.send(makeRequest("GET", server.url(), {}, {}, 30), stop.get_token());
  });
  // Waits until the request has reached the server; a stop before that could be caught by the
  // check at the start of send and leave the wake-up untested.
  ASSERT_TRUE(server.waitForRequests(1));
  auto cancelled = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Well under the 1 s poll interval: the wake-up, not the next poll, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
  // get() rethrows on this thread what send threw on the other.
  EXPECT_THROW(sending.get(), platform::CancellationError);
  server.releaseStalled();
}

TEST(URLSessionTransportTest, AnAlreadyCancelledTokenSendsNothing) {
  LoopbackServer server;
  std::stop_source stop;
  stop.request_stop();
  URLSessionTransport transport;
  // The stop check is the first statement of send, before the demo hook and before a connection
  // could be opened.
  EXPECT_THROW(transport.send(makeRequest("GET", server.url()), stop.get_token()), platform::CancellationError);
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(URLSessionTransportTest, ReusesConnectionsAcrossRequestsAndThreads) {
  LoopbackServer server([](const auto&) { return ScriptedReply(200, "ok"); });
  URLSessionTransport transport;
  for (int i = 0; i < 5; ++i) transport.send(makeRequest("GET", server.url("/one")), {});
  // Five requests in a row on one thread find the same live connection in that thread's multi
  // handle.
  EXPECT_EQ(server.connectionCount(), 1u);

  constexpr int threads = 4;
  std::vector<std::thread> workers;
  // Atomic because the four workers all count into it.
  std::atomic<int> answered = 0;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (transport.send(makeRequest("GET", server.url("/many")), {}).body == "ok") ++answered;
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(answered, threads * 10);
  // Each worker has its own handles and so needs at most one connection: with the one from above
  // that makes 1 + 4 = 5 for 45 requests.
  EXPECT_LE(server.connectionCount(), 1u + threads);
}

TEST(URLSessionTransportTest, ReconnectsWhenTheServerClosesTheConnection) {
  LoopbackServer server;
  // The server closes after this reply, so the connection left in the cache is dead and the second
  // send must open another without reporting an error.
  server.enqueue(ScriptedReply(200, "first").closing());
  server.enqueue(ScriptedReply(200, "second"));
  URLSessionTransport transport;
  EXPECT_EQ(transport.send(makeRequest("GET", server.url()), {}).body, "first");
  EXPECT_EQ(transport.send(makeRequest("GET", server.url()), {}).body, "second");
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(URLSessionTransportTest, RefusesUnsafeRequestsBeforeSending) {
  LoopbackServer server;
  const std::string url = server.url("/v1/apps");
  // The strings with a NUL are built with an explicit length (3 for "a\0b", 7 for "\0/other"),
  // since a plain literal would end at the NUL. The other cases each break one rule of
  // checkRequest, be it for method, header name or value, URL, scheme, host or time-out.
  const std::vector<std::pair<std::string, HTTPRequest>> cases = {
      {"CRLF in a value", makeRequest("GET", url, {}, {{"X-A", "a\r\nInjected: 1"}})},
      {"LF in a value", makeRequest("GET", url, {}, {{"X-A", "a\nb"}})},
      {"CR in a value", makeRequest("GET", url, {}, {{"X-A", "a\rb"}})},
      {"NUL in a value", makeRequest("GET", url, {}, {{"X-A", std::string("a\0b", 3)}})},
      {"LF in a name", makeRequest("GET", url, {}, {{"X-A\nB", "v"}})},
      {"colon in a name", makeRequest("GET", url, {}, {{"X-A: b", "v"}})},
      {"empty name", makeRequest("GET", url, {}, {{"", "v"}})},
      {"space in the method", makeRequest("GE T", url)},
      {"CRLF in the URL", makeRequest("GET", url + "\r\nInjected: 1")},
      {"NUL in the URL", makeRequest("GET", url + std::string("\0/other", 7))},
      {"space in the URL", makeRequest("GET", url + " x")},
      {"plain http to another host", makeRequest("GET", "http://example.com/v1/apps")},
      {"plain http to a look-alike host", makeRequest("GET", "http://127.0.0.1.example.com/")},
      {"user information naming loopback", makeRequest("GET", "http://127.0.0.1@example.com/")},
      {"another scheme", makeRequest("GET", "ftp://127.0.0.1/file")},
      {"no host", makeRequest("GET", "https:///v1/apps")},
      {"zero time-out", makeRequest("GET", url, {}, {}, 0)},
      {"negative time-out", makeRequest("GET", url, {}, {}, -1)},
  };
  URLSessionTransport transport;
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    // Expecting invalidRequest, not just a failure, shows that the refusal came before the
    // network: an attempt to reach the other hosts would end with a different code or an answer.
    EXPECT_EQ(codeOfFailure([&] { transport.send(request, {}); }), Code::invalidRequest);
  }
  // Most of the cases use this server's URL, so a request that slipped through would be counted
  // here.
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(URLSessionTransportTest, ReportsFailuresToExchange) {
  // A bound socket that does not listen refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  std::string closedURL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  URLSessionTransport transport;
  // The socket stays bound until after this call, so no other program can take the port and
  // answer.
  EXPECT_EQ(codeOfFailure([&] { transport.send(makeRequest("GET", closedURL), {}); }), Code::cannotConnect);
  ::close(fd);

  LoopbackServer server;
  // The first reply has no status line, which curl reports as an unsupported protocol or a weird
  // reply; the second ends without a byte, which is CURLE_GOT_NOTHING. codeOf maps the two to
  // different codes.
  server.enqueue(ScriptedReply::rawBytes("this is not HTTP\r\n\r\n"));
  server.enqueue(ScriptedReply::rawBytes(""));
  EXPECT_EQ(codeOfFailure([&] { transport.send(makeRequest("GET", server.url()), {}); }), Code::badServerResponse);
  EXPECT_EQ(codeOfFailure([&] { transport.send(makeRequest("GET", server.url()), {}); }),
            Code::networkConnectionLost);
}

TEST(URLSessionTransportTest, AcceptsEveryLoopbackSpelling) {
  LoopbackServer server([](const auto&) { return ScriptedReply(200, "here"); });
  URLSessionTransport transport;
  std::string port = std::to_string(server.port());
  // One is an address and the other a name to be looked up; isLoopbackHost must accept both before
  // send lets plain http through.
  for (std::string host : {"127.0.0.1", "localhost"})
    EXPECT_EQ(transport.send(makeRequest("GET", "http://" + host + ":" + port + "/"), {}).body, "here") << host;
}

}  // namespace
}  // namespace cvn::client
