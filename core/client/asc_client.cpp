#include "core/client/asc_client.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/client/replay_transport.h"
#include "core/api/url.h"
#include "core/client/url_parts.h"
#include "core/platform/cancellation.h"

namespace cvn::client {
namespace {

using std::chrono::system_clock;

constexpr auto kTokenMargin = std::chrono::seconds(300);
// Beyond this many doublings a pause would overflow; no real policy gets near it.
constexpr int kMaxDoublings = 20;

std::optional<int> defaultPort(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

std::vector<api::ASCAPIError> errorObjects(const std::string& body) {
  if (body.empty()) return {};
  try {
    return api::decode<api::ErrorDocument>(body).errors;
  } catch (const api::DecodingError&) {
    return {};
  }
}

std::chrono::nanoseconds backoff(std::chrono::nanoseconds first, int attempt) {
  return first * (std::int64_t{1} << std::min(attempt - 1, kMaxDoublings));
}

std::string statusText(int status) { return "HTTP " + std::to_string(status); }

}  // namespace

ASCClient::ASCClient(ASCCredentials credentials, std::shared_ptr<HTTPTransport> transport, RetryPolicy retry, Clock now,
                     ASCClientOptions options)
    : credentials_(std::move(credentials)),
      transport_(std::move(transport)),
      retry_(std::move(retry)),
      now_(now ? std::move(now) : Clock(&system_clock::now)) {
  if (!transport_) throw std::invalid_argument("ASCClient needs a transport");
  if (!retry_.sleep) throw std::invalid_argument("ASCClient needs a retry policy with a pause function");
  if (options.apiBaseURL.empty()) {
    origin_ = Origin{"https", std::string(Endpoint::host), std::nullopt};
    return;
  }
  // Only "scheme://host[:port]": no user, path, query or fragment.
  const auto parsed = api::splitURL(options.apiBaseURL);
  if (!parsed || parsed->scheme.empty() || !parsed->host || parsed->host->empty() || parsed->userInfo ||
      !parsed->path.empty() || parsed->query || parsed->fragment) {
    throw std::invalid_argument("apiBaseURL must be scheme://host[:port]");
  }
  origin_ = Origin{std::string(parsed->scheme), std::string(*parsed->host), parsed->port};
  baseURL_ = options.apiBaseURL;
}

std::vector<ASCLogEntry> ASCClient::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::string ASCClient::url(const Endpoint& endpoint) const {
  std::string full = endpoint.url();
  if (baseURL_.empty()) return full;
  const std::size_t prefix = std::string_view("https://").size() + Endpoint::host.size();
  return baseURL_ + full.substr(prefix);
}

std::string ASCClient::pathOf(std::string_view url) {
  std::string path;
  if (auto parts = api::splitURL(url)) {
    path = std::string(parts->path);
  } else {
    path = std::string(url.substr(0, url.find_first_of("?#")));
  }
  if (auto decoded = percentDecode(path)) return *decoded;
  return path;
}

// The scheme and host compare as written: "HTTPS://" or an "API." host is not the API's origin.
bool ASCClient::isAPIURL(std::string_view url) const {
  const auto parsed = api::splitURL(url);
  if (!parsed || !parsed->host || parsed->userInfo) return false;
  if (parsed->scheme != origin_.scheme || *parsed->host != origin_.host) return false;
  if (origin_.port) return parsed->port == origin_.port;
  return !parsed->port || parsed->port == defaultPort(origin_.scheme);
}

std::optional<std::string> ASCClient::nextPageURL(const std::optional<api::PageLinks>& links, int page) const {
  if (!links || !links->next) return std::nullopt;
  const std::string& link = links->next->text();
  if (!isAPIURL(link)) throw api::ASCError::foreignLink(link);
  if (page >= kMaxPages) throw api::ASCError::tooManyPages(kMaxPages);
  return link;
}

std::string ASCClient::bearerToken() {
  std::lock_guard lock(mutex_);
  const system_clock::time_point t = now_();
  if (token_ && token_->expires - t >= kTokenMargin) return token_->value;
  // Signed under the lock so that concurrent requests sign one token, not one each. Signing is
  // local CPU work; nothing here waits on the network.
  // The key is read once and kept with its signer, so that later tokens look nothing up in OpenSSL.
  if (!key_) key_ = credentials_.privateKey();
  SignedJWT signed_ = credentials_.signedJWT(t, *key_);
  token_ = Token{signed_.token, signed_.expires};
  return std::move(signed_.token);
}

void ASCClient::dropToken() {
  std::lock_guard lock(mutex_);
  token_.reset();
}

void ASCClient::appendEntry(ASCLogEntry entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

HTTPResponse ASCClient::send(std::string_view method, const std::string& url, const std::optional<std::string>& body,
                             double timeout, std::string_view accept, std::stop_token stop) {
  // The token is only ever attached to the API itself.
  if (!isAPIURL(url)) throw api::ASCError::foreignLink(url);
  const bool isRead = method == "GET";
  const std::string path = pathOf(url);

  for (int attempt = 1;; ++attempt) {
    platform::throwIfCancelled(stop);

    HTTPRequest request;
    request.method = std::string(method);
    request.url = url;
    request.headers.emplace("Authorization", "Bearer " + bearerToken());
    request.headers.emplace("Accept", std::string(accept));
    if (body) request.headers.emplace("Content-Type", "application/json");
    request.body = body;
    request.timeout = timeout;

    std::optional<HTTPResponse> response;
    std::string failure;
    const system_clock::time_point start = now_();
    try {
      response = transport_->send(request, stop);
    } catch (const platform::CancellationError&) {
      throw;
    } catch (const std::bad_alloc&) {
      // Running out of memory is no lost answer and no reason to try again: it ends the whole
      // operation, also after a write (as a kill would), caught here before the catch below.
      throw;
    } catch (const ReplayError& error) {
      // A cassette without this exchange will never have it: no retry, and nothing was sent.
      if (error.kind() == ReplayError::Kind::unmatched) throw api::ASCError::transport(error.what());
      failure = error.what();
    } catch (const std::exception& error) {
      // A transfer aborted because this request was cancelled is a cancellation, whatever the
      // transport calls it; for a write it means "may or may not have been applied".
      if (stop.stop_requested()) throw platform::CancellationError();
      failure = error.what();
    } catch (...) {
      if (stop.stop_requested()) throw platform::CancellationError();
      failure = "unknown failure";
    }
    const system_clock::time_point end = now_();

    ASCLogEntry entry;
    entry.method = request.method;
    entry.path = path;
    if (response) entry.status = response->status;
    entry.attempt = attempt;
    entry.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    appendEntry(std::move(entry));

    const bool attemptsRemain = attempt < retry_.maxAttempts;
    std::chrono::nanoseconds pause{};
    std::string reason = failure;
    if (!response) {
      if (!isRead) throw api::ASCError::writeOutcomeUnknown(request.method, path, failure);
      if (!attemptsRemain) throw api::ASCError::transport(failure);
      pause = backoff(retry_.serverErrorDelay, attempt);
    } else {
      const int status = response->status;
      if (status >= 200 && status <= 299) return std::move(*response);
      reason = statusText(status);
      if (status == 429) {
        if (!isRead || !attemptsRemain) throw api::ASCError::rateLimited();
        pause = backoff(retry_.rateLimitDelay, attempt);
      } else if (status == 401) {
        dropToken();
        throw api::ASCError::unauthorized(errorObjects(response->body));
      } else if (status >= 500 && status <= 599) {
        if (!isRead) throw api::ASCError::writeOutcomeUnknown(request.method, path, statusText(status));
        if (!attemptsRemain) throw api::ASCError::api(status, errorObjects(response->body));
        pause = backoff(retry_.serverErrorDelay, attempt);
      } else {
        throw api::ASCError::api(status, errorObjects(response->body));
      }
    }
    if (retry_.notice) {
      retry_.notice(RetryNotice{request.method, path, attempt + 1, retry_.maxAttempts, pause, reason});
    }
    retry_.sleep(pause, stop);
  }
}

HTTPResponse ASCClient::sendJSON(std::string_view method, const Endpoint& endpoint, const api::JSONValue& body,
                                 double timeout, std::stop_token stop) {
  std::string bytes = body.serialized();  // before anything is sent; JSONWriteError passes on
  return send(method, url(endpoint), std::move(bytes), timeout, kJSON, std::move(stop));
}

std::string ASCClient::getData(const Endpoint& endpoint, std::string_view accept, double timeout, std::stop_token stop) {
  return send("GET", url(endpoint), std::nullopt, timeout, accept, std::move(stop)).body;
}

void ASCClient::del(const Endpoint& endpoint, const std::optional<api::JSONValue>& body, double timeout,
                    std::stop_token stop) {
  std::optional<std::string> bytes;
  if (body) bytes = body->serialized();
  send("DELETE", url(endpoint), bytes, timeout, kJSON, std::move(stop));
}

api::JSONValue ASCClient::write(std::string_view method, const Endpoint& endpoint,
                                const std::optional<api::JSONValue>& body, double timeout, std::stop_token stop) {
  if (method == "GET") {
    throw api::ASCError::invalidInput("A GET request is a read; it cannot be sent as a write.");
  }
  std::optional<std::string> bytes;
  if (body) bytes = body->serialized();
  const HTTPResponse response = send(method, url(endpoint), bytes, timeout, kJSON, std::move(stop));
  if (response.body.empty()) return api::JSONValue();
  try {
    return api::JSONValue::parse(response.body);
  } catch (const api::DecodingError& error) {
    throw api::ASCError::decoding(endpoint.path(), error.what());
  }
}

}  // namespace cvn::client
