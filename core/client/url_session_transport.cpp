/*
 * Carries out one HTTP exchange per call to send, on curl handles that belong to the calling
 * thread. A request passes the stop check and the demo hook, then checkRequest, which refuses bad
 * input before a handle is leased. The easy handle is then configured from scratch and driven
 * through a multi handle, whose poll another thread can interrupt. The callbacks collect body and
 * date into a local Received, from which the response is built once curl reports success; curl's
 * error codes are mapped to TransportError. Cleanup rests on destructors, so the declaration order
 * of the locals in send matters.
 */
#include "core/client/url_session_transport.h"

#include <curl/curl.h>

#include <climits>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/api/url.h"
#include "core/client/demo_mode.h"
#include "core/client/url_parts.h"
#include "core/platform/cancellation.h"

namespace cvn::client {

namespace {

using Code = TransportError::Code;

void ensureGlobalInit() {
  static std::once_flag once;
  // When the initialisation throws, call_once leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw TransportError(Code::other, "Could not initialise the network library.");
  });
}

// One easy handle and one multi handle per thread, reused for every request of that thread: the
// multi handle's connection cache keeps connections alive between requests. A nested send on the
// same thread (a demo hook that sends) gets a fresh pair for its own duration.
struct CurlHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool busy = false;

  CurlHandles() {
    ensureGlobalInit();
    easy = curl_easy_init();
    multi = curl_multi_init();
    // A constructor that throws does not get its destructor run, so whichever handle was made must
    // be freed here.
    if (easy == nullptr || multi == nullptr) {
      release();
      throw TransportError(Code::other, "Could not create a network session.");
    }
  }
  ~CurlHandles() { release(); }
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;

  // Clearing the pointers makes a second call harmless. By this time MultiMembership has taken the
  // easy handle out of the multi handle.
  void release() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
    multi = nullptr;
    easy = nullptr;
  }
};

// Borrows the thread's handles for one scope. The busy flag needs no lock, because the pair it
// guards is thread_local; a lease made while another is held on the same thread builds its own
// pair in own_. Copying is deleted because handles_ may point into own_.
class HandleLease {
 public:
  HandleLease() {
    thread_local CurlHandles perThread;
    if (perThread.busy) {
      own_.emplace();
      handles_ = &*own_;
    } else {
      handles_ = &perThread;
    }
    handles_->busy = true;
  }
  ~HandleLease() { handles_->busy = false; }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;

  CURL* easy() const { return handles_->easy; }
  CURLM* multi() const { return handles_->multi; }

 private:
  std::optional<CurlHandles> own_;
  CurlHandles* handles_ = nullptr;
};

// Owns the header lines. curl does not copy the list it is given, so this object must outlive the
// transfer.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    // On failure curl returns null and leaves the old list as it was; keeping the result apart
    // until it is checked lets the destructor still free that list.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) throw TransportError(Code::other, "Out of memory building request headers.");
    list = next;
  }
};

struct Received {
  std::string body;
  std::optional<std::string> date;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Received*>(user)->body.append(data, size * count);
  return size * count;
}

// Folds ASCII letters only, whatever the locale, as header and host names need.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// curl calls this once per header line, the status line and the line ending included. "Date: Sun,
// 06 Nov 1994 08:49:37 GMT\r\n" leaves "Sun, 06 Nov 1994 08:49:37 GMT" in date. Returning the full
// byte count tells curl to go on.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    received->date.reset();  // a new answer begins (after "100 Continue", for instance)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos &&
                                          equalsIgnoringCase(line.substr(0, colon), "Date")) {
    received->date = std::string(trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!isTokenChar(c)) return false;
  return true;
}

[[noreturn]] void refuse(const std::string& message) {
  throw TransportError(Code::invalidRequest, message);
}

// The URL as curl itself parsed it, so that the host checked here is the host curl connects to.
struct Target {
  // Owned here and read by curl during the transfer, so the Target in send must outlive it.
  // curl_url_cleanup accepts null, which covers a request refused before parsing.
  CURLU* url = nullptr;
  bool loopback = false;

  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() { curl_url_cleanup(url); }
};

// Copies the part into a string, because curl allocates the text and it has to go back through
// curl_free.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Throws at the first rule the request breaks; on return target holds the parsed URL and whether
// its host is loopback, which send uses to choose protocols and proxy.
void checkRequest(const HTTPRequest& request, Target& target) {
  if (!isToken(request.method)) refuse("Refused a request with an invalid HTTP method.");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) refuse("Refused a request header with an invalid name.");
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      refuse("Refused the request header " + name + ": its value holds a line break or NUL.");
  }
  // The finite check also catches NaN, for which "<= 0" is false.
  if (!std::isfinite(request.timeout) || request.timeout <= 0)
    refuse("Refused a request without a positive time-out.");
  target.url = curl_url();
  if (target.url == nullptr) throw TransportError(Code::other, "Out of memory parsing the request URL.");
  if (curl_url_set(target.url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
    refuse("Refused a request with an invalid URL.");
  auto scheme = urlPart(target.url, CURLUPART_SCHEME);
  auto host = urlPart(target.url, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) refuse("Refused a request with an invalid URL.");
  // Both readings of the URL must name the same host, or the checks below could be fooled (curl
  // writes an IPv6 host with its brackets, as the URL does).
  auto parts = api::splitURL(request.url);
  if (!parts) refuse("Refused a request with an invalid URL.");
  if (!parts->host || !equalsIgnoringCase(*parts->host, *host)) refuse("Refused a request with an ambiguous URL.");
  target.loopback = isLoopbackHost(*host);
  if (*scheme == "https") return;
  if (*scheme == "http" && target.loopback) return;
  refuse("Refused to send a request over " + *scheme + ": only https is allowed.");
}

Code codeOf(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
    case CURLE_COULDNT_CONNECT: return Code::cannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Code::cannotFindHost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return Code::secureConnectionFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return Code::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    // checkRequest has already settled the URL's scheme, so here this code points at the answer:
    // curl also reports it for a reply that has no HTTP status line.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING: return Code::badServerResponse;
    case CURLE_URL_MALFORMAT: return Code::invalidRequest;
    default: return Code::other;
  }
}

// One sentence per failure, as the user will read it after "Network error: ".
std::string describe(Code code, const std::string& detail) {
  switch (code) {
    case Code::timedOut: return "The request timed out.";
    case Code::cannotConnect: return "Could not connect to the server.";
    case Code::cannotFindHost: return "A server with the specified hostname could not be found.";
    case Code::networkConnectionLost: return "The network connection was lost.";
    case Code::badServerResponse: return "The server returned an answer that is not HTTP.";
    case Code::secureConnectionFailed:
      return "A secure connection to the server cannot be made (" + detail + ").";
    default: return "The request failed (" + detail + ").";
  }
}

// curl_easy_setopt is variadic and cannot convert its argument, so T must be exactly the type the
// option expects: 1L rather than 1 for a number, curl_off_t for a large size.
template <typename T>
void set(CURL* easy, CURLoption option, T value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK)
    throw TransportError(Code::other, "The network library refused a request option.");
}

// Takes the easy handle out of the multi handle on every way out of the transfer.
struct MultiMembership {
  CURLM* multi;
  CURL* easy;
  ~MultiMembership() { curl_multi_remove_handle(multi, easy); }
};

}  // namespace

URLSessionTransport::URLSessionTransport() { ensureGlobalInit(); }

// The static is made at the first call, and the language makes that safe when several threads
// arrive together.
std::shared_ptr<URLSessionTransport> URLSessionTransport::shared() {
  static const auto transport = std::make_shared<URLSessionTransport>();
  return transport;
}

HTTPResponse URLSessionTransport::send(const HTTPRequest& request, std::stop_token stop) {
  platform::throwIfCancelled(stop);
  if (DemoMode::isEnabled()) {
    // An answer from the hook returns at once, without checkRequest or curl; an empty result goes
    // on to the network.
    if (auto answer = DemoMode::intercept(request, stop)) return *answer;
  }
  Target target;
  checkRequest(request, target);

  HandleLease handles;
  CURL* easy = handles.easy();
  curl_easy_reset(easy);  // keeps live connections, drops every option of the previous request

  // curl keeps the addresses of received, errorText, the URL and the header list. They are
  // declared before membership, hence destroyed after it has ended the transfer.
  Received received;
  char errorText[CURL_ERROR_SIZE] = {0};
  set(easy, CURLOPT_ERRORBUFFER, errorText);
  set(easy, CURLOPT_CURLU, target.url);
  set(easy, CURLOPT_NOSIGNAL, 1L);
  set(easy, CURLOPT_PROTOCOLS_STR, target.loopback ? "http,https" : "https");
  set(easy, CURLOPT_FOLLOWLOCATION, 0L);
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps a proxy set in the environment from being used for a loopback address.
  if (target.loopback) set(easy, CURLOPT_NOPROXY, "*");
  // Rounded up because curl reads 0 as no time-out: 0.0004 s gives 0.4 and then 1 ms. The value is
  // capped below, as converting a double too large for long is undefined.
  double milliseconds = std::ceil(request.timeout * 1000.0);
  set(easy, CURLOPT_TIMEOUT_MS, milliseconds >= double(LONG_MAX) ? LONG_MAX : static_cast<long>(milliseconds));
  set(easy, CURLOPT_WRITEFUNCTION, onBody);
  set(easy, CURLOPT_WRITEDATA, &received);
  set(easy, CURLOPT_HEADERFUNCTION, onHeader);
  set(easy, CURLOPT_HEADERDATA, &received);

  // Exactly the given headers: curl's own Accept, Expect and form Content-Type are switched off
  // unless the caller sets them. libcurl sends no User-Agent unless asked to.
  HeaderList headers;
  auto given = [&](std::string_view name) {
    for (const auto& entry : request.headers)
      if (equalsIgnoringCase(entry.first, name)) return true;
    return false;
  };
  // In curl's syntax "Name;" sends a header with an empty value, while "Name:" removes one; the
  // loop after this relies on the second form.
  for (const auto& [name, value] : request.headers)
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  for (const char* name : {"Accept", "Expect", "Content-Type"})
    if (!given(name)) headers.add(std::string(name) + ":");
  set(easy, CURLOPT_HTTPHEADER, headers.list);

  // After the reset curl defaults to GET, so a GET with a body has to take the last branch, where
  // the method is named explicitly.
  if (request.method == "GET" && !request.body) {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    if (request.body) refuse("Refused a HEAD request with a body.");
    set(easy, CURLOPT_NOBODY, 1L);
  } else {
    // The size is set explicitly, so the body may hold NUL bytes and an empty body still counts as
    // one. curl reads the data in place, so request.body must stay unchanged until send returns.
    // CUSTOMREQUEST then replaces the POST that POSTFIELDS implies with the caller's method.
    if (request.body) {
      set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      set(easy, CURLOPT_POSTFIELDS, request.body->data());
    }
    set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLM* multi = handles.multi();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK)
    throw TransportError(Code::other, "Could not start the request.");
  // Created only after the handle was added, and destroyed before the lease ends, so the thread's
  // next request finds the easy handle detached.
  MultiMembership membership{multi, easy};
  {
    // Wakes the poll below at once when the caller cancels.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    while (true) {
      // The wake-up merely ends the poll; this check turns the stop into CancellationError. A
      // wake-up sent before the poll begins makes that poll return at once, so a stop arriving in
      // between is not missed.
      platform::throwIfCancelled(stop);
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK)
        throw TransportError(Code::other, "The network library failed.");
      // Zero means that the transfer ended, well or badly; which of the two is read from the
      // messages below.
      if (running == 0) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
        throw TransportError(Code::other, "The network library failed.");
    }
  }

  CURLcode result = CURLE_OK;
  int pending = 0;
  // Must run while the easy handle is still in the multi handle, since removing it invalidates its
  // messages.
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  }
  if (result != CURLE_OK) {
    // errorText starts zeroed, so an empty first byte means that curl wrote no detail and its
    // general text for the code is used.
    std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    Code code = codeOf(result);
    throw TransportError(code, describe(code, detail));
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) throw TransportError(Code::badServerResponse, "The server returned an answer that is not HTTP.");

  HTTPResponse response;
  response.status = static_cast<int>(status);
  response.body = std::move(received.body);
  // A date that cannot be read leaves serverDate empty and does not fail the exchange.
  if (received.date) response.serverDate = parseHTTPDate(*received.date);
  return response;
}

}  // namespace cvn::client
