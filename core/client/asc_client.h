#pragma once
// ASCClient: the one road to the App Store Connect REST API for one API key. It signs and caches
// the bearer token, sets the headers, retries reads (never writes), maps failed answers to
// ASCError, decodes answers into documents, reads whole paged lists and logs every attempt.
// Thread-safe: share one client per key through std::shared_ptr and call it from many threads;
// its lock guards only the token and the log and is never held while a request is in flight or
// a retry pause runs. Throws ASCError, cvn::platform::CancellationError (never wrapped), and,
// unchanged, SigningError, JSONWriteError and failures of the retry policy's pause.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/asc_error.h"
#include "core/api/documents.h"
#include "core/api/json_value.h"
#include "core/client/asc_credentials.h"
#include "core/client/endpoint.h"
#include "core/client/http.h"
#include "core/client/retry_policy.h"

namespace cvn::client {

// One attempt of one request, as the client logs it.
struct ASCLogEntry {
  std::string method;
  std::string path;           // percent-decoded, without the query
  std::optional<int> status;  // absent when the attempt got no answer
  int attempt = 1;            // 1 for the first attempt, 2 for the first retry, ...
  std::int64_t milliseconds = 0;

  static constexpr auto fields = api::fields(
      api::field("method", &ASCLogEntry::method), api::field("path", &ASCLogEntry::path),
      api::field("status", &ASCLogEntry::status), api::field("attempt", &ASCLogEntry::attempt),
      api::field("milliseconds", &ASCLogEntry::milliseconds));

  bool operator==(const ASCLogEntry&) const = default;
};

struct ASCClientOptions {
  // Tests and benchmarks only: the scheme, host and port ("http://127.0.0.1:8080") to which the
  // client sends instead of https on the App Store Connect API host. The bearer token then goes
  // only to exactly that origin. Empty (the default) is the production rule.
  std::string apiBaseURL;
};

class ASCClient {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr double kPageTimeout = 30;  // seconds, each page of a paged list
  static constexpr int kMaxPages = 100;

  // Throws std::invalid_argument for an apiBaseURL that is not "scheme://host[:port]".
  ASCClient(ASCCredentials credentials, std::shared_ptr<HTTPTransport> transport, RetryPolicy retry, Clock now,
            ASCClientOptions options = {});
  ASCClient(const ASCClient&) = delete;
  ASCClient& operator=(const ASCClient&) = delete;

  // A copy of the log, oldest attempt first.
  std::vector<ASCLogEntry> entries() const;

  // The fixed parts the client was made with. `now()` is the client's clock, which feature
  // operations use for "now" instead of reading the system clock themselves.
  const ASCCredentials& credentials() const { return credentials_; }
  const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }
  const RetryPolicy& retry() const { return retry_; }
  std::chrono::system_clock::time_point now() const { return now_(); }

  // The core request. GET is a read (retried on 429, 5xx and no answer); every other method is a
  // write, sent exactly once. Sends "Authorization", "Accept" = `accept` and, when `body` is
  // present (even empty), "Content-Type: application/json". Returns the response of a 2xx answer.
  // A URL other than https on the API host (no user information, default port) is refused with
  // ASCError foreignLink before a token is signed. A request whose `stop` fires while it is in
  // flight throws CancellationError and is not logged; for a write that means it may or may not
  // have been applied. std::bad_alloc from the transport is thrown on at once, untried again and
  // unlogged, for a write too: running out of memory ends the operation.
  HTTPResponse send(std::string_view method, const std::string& url, const std::optional<std::string>& body,
                    double timeout, std::string_view accept, std::stop_token stop);

  // The cached token while at least 300 s of it remain, else a freshly signed one. The first call
  // reads the key, which the client then keeps (a key that cannot be read is read again next time).
  std::string bearerToken();

  // The request URL of `endpoint` (on the API host, or under the apiBaseURL override).
  std::string url(const Endpoint& endpoint) const;

  // Whether `url` is on the API's origin (https on the API host, or the apiBaseURL override), so
  // that the bearer token may be sent to it: the test of every next-page link a reader follows.
  bool isAPIURL(std::string_view url) const;

  // The percent-decoded path of `url`, without the query (the raw path when it does not decode):
  // the path of log entries and of decoding errors.
  static std::string pathOf(std::string_view url);

  // Reads the answer body as Doc; ASCError decoding with `path` and the reader's description when
  // it does not decode (an empty body included).
  template <class Doc>
  static Doc decode(const HTTPResponse& response, std::string_view path);

  // GET, decoded as Doc (ListDocument<A>, SingleDocument<A>, JSONValue, ...).
  template <class Doc>
  Doc get(const Endpoint& endpoint, double timeout, std::stop_token stop) {
    HTTPResponse response = send("GET", url(endpoint), std::nullopt, timeout, kJSON, std::move(stop));
    return decode<Doc>(response, endpoint.path());
  }

  // GET with the caller's accepted type; the body unread.
  std::string getData(const Endpoint& endpoint, std::string_view accept, double timeout, std::stop_token stop);

  // One page of a list, as decode reads it, with its announced total.
  template <class A>
  static api::ListPage<A> decodeListPage(const HTTPResponse& response, std::string_view path);

  // Every page of a list, joined; see the definition below.
  template <class A>
  api::ListDocument<A> list(const Endpoint& endpoint, std::stop_token stop);

  template <class Doc>
  Doc post(const Endpoint& endpoint, const api::JSONValue& body, double timeout, std::stop_token stop) {
    return decode<Doc>(sendJSON("POST", endpoint, body, timeout, std::move(stop)), endpoint.path());
  }

  template <class Doc>
  Doc patch(const Endpoint& endpoint, const api::JSONValue& body, double timeout, std::stop_token stop) {
    return decode<Doc>(sendJSON("PATCH", endpoint, body, timeout, std::move(stop)), endpoint.path());
  }

  // DELETE; the body is written only when present; the answer's body is ignored.
  void del(const Endpoint& endpoint, const std::optional<api::JSONValue>& body, double timeout, std::stop_token stop);

  // Any write method (refuses "GET" with ASCError invalidInput before anything happens). The
  // answer's body as a JSONValue, JSON null for an empty body.
  api::JSONValue write(std::string_view method, const Endpoint& endpoint, const std::optional<api::JSONValue>& body,
                       double timeout, std::stop_token stop);

 private:
  static constexpr std::string_view kJSON = "application/json";

  struct Token {
    std::string value;
    std::chrono::system_clock::time_point expires;
  };
  struct Origin {
    std::string scheme;
    std::string host;
    std::optional<int> port;  // absent: the scheme's default
  };

  HTTPResponse sendJSON(std::string_view method, const Endpoint& endpoint, const api::JSONValue& body, double timeout,
                        std::stop_token stop);
  // The URL of the page after `page`, or nullopt at the end of the list. Throws ASCError
  // foreignLink or tooManyPages.
  std::optional<std::string> nextPageURL(const std::optional<api::PageLinks>& links, int page) const;
  void appendEntry(ASCLogEntry entry);
  void dropToken();

  const ASCCredentials credentials_;
  const std::shared_ptr<HTTPTransport> transport_;
  const RetryPolicy retry_;
  const Clock now_;
  Origin origin_;
  std::string baseURL_;  // "scheme://host[:port]" that replaces "https://" + Endpoint::host

  mutable std::mutex mutex_;  // guards key_, token_ and entries_ only
  std::optional<P256SigningKey> key_;  // read from credentials_ by the first token
  std::optional<Token> token_;
  std::vector<ASCLogEntry> entries_;
};

template <class Doc>
Doc ASCClient::decode(const HTTPResponse& response, std::string_view path) {
  try {
    return api::decode<Doc>(response.body);
  } catch (const api::DecodingError& error) {
    throw api::ASCError::decoding(std::string(path), error.what());
  }
}

template <class A>
api::ListPage<A> ASCClient::decodeListPage(const HTTPResponse& response, std::string_view path) {
  try {
    return api::decodeListPage<A>(response.body);
  } catch (const api::DecodingError& error) {
    throw api::ASCError::decoding(std::string(path), error.what());
  }
}

// Requests the first page for `endpoint` (its query sent unchanged), then follows each page's
// "next" link as given, which must stay on the API's origin (else ASCError foreignLink). Stops
// with ASCError tooManyPages when page 100 still has a next link. A failure of page 2 or later
// is ASCError pagination around the page's ASCError; the first page's error and every
// non-ASCError (cancellation) travel unchanged. Never returns part of a list.
template <class A>
api::ListDocument<A> ASCClient::list(const Endpoint& endpoint, std::stop_token stop) {
  api::ListDocument<A> result;
  // Pages that did not fit the room reserved from the first page's total, joined once at the end,
  // so that no resource is moved more than once.
  std::vector<std::vector<api::Resource<A>>> pending;
  std::vector<api::IncludedResource> included;
  std::string pageURL = url(endpoint);
  for (int page = 1;; ++page) {
    api::ListPage<A> read;
    try {
      HTTPResponse response = send("GET", pageURL, std::nullopt, kPageTimeout, kJSON, stop);
      read = decodeListPage<A>(response, pathOf(pageURL));
    } catch (const api::ASCError& error) {
      if (page == 1) throw;
      throw api::ASCError::pagination(page, error);
    }
    std::vector<api::Resource<A>>& data = read.document.data;
    if (page == 1) {
      result.data = std::move(data);
      // The total is the server's word: room for at most the pages a list may have.
      const std::size_t most = static_cast<std::size_t>(kMaxPages) * result.data.size();
      if (read.total && *read.total > result.data.size()) result.data.reserve(std::min(*read.total, most));
    } else if (pending.empty() && result.data.capacity() - result.data.size() >= data.size()) {
      result.data.insert(result.data.end(), std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
    } else {
      pending.push_back(std::move(data));
    }
    if (read.document.included) {
      included.insert(included.end(), std::make_move_iterator(read.document.included->begin()),
                      std::make_move_iterator(read.document.included->end()));
    }
    std::optional<std::string> next = nextPageURL(read.document.links, page);
    if (!next) break;
    pageURL = std::move(*next);
  }
  if (!pending.empty()) {
    std::size_t size = result.data.size();
    for (const auto& data : pending) size += data.size();
    result.data.reserve(size);
    for (auto& data : pending) {
      result.data.insert(result.data.end(), std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
    }
  }
  if (!included.empty()) result.included = std::move(included);
  return result;
}

}  // namespace cvn::client
