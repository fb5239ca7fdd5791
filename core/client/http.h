#pragma once
// The values in which every HTTP exchange is expressed (HTTPRequest, HTTPResponse), the one
// interface every exchange passes through (HTTPTransport) and the error a transport throws when no
// exchange took place (TransportError). Values are plain and copyable; transports are thread-safe.

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace cvn::client {

// One request. Every field is given by whoever creates it. `body` absent and `body` empty are
// different requests: the first is sent without a body, the second with "Content-Length: 0".
struct HTTPRequest {
  std::string method;                             // "GET", "POST", "PATCH", "DELETE", ...
  std::string url;                                // absolute URL, query included
  std::map<std::string, std::string> headers;     // sent exactly as written, nothing added
  std::optional<std::string> body;                // bytes
  double timeout = 0;                             // seconds, for this one request; must be > 0

  bool operator==(const HTTPRequest&) const = default;
};

// One answer, whatever its status.
struct HTTPResponse {
  int status = 0;
  std::string body;  // bytes, as received
  // The answer's "Date" header, when present and readable.
  std::optional<std::chrono::system_clock::time_point> serverDate;

  bool operator==(const HTTPResponse&) const = default;
};

// A failure to exchange: nothing usable came back. HTTP error statuses are never a TransportError.
// Cancellation is never a TransportError either: it is cvn::platform::CancellationError.
class TransportError : public std::runtime_error {
 public:
  enum class Code {
    timedOut,                // the request's time-out passed
    cannotConnect,           // connection refused or unreachable
    cannotFindHost,          // the host name did not resolve
    secureConnectionFailed,  // TLS handshake or certificate verification failed
    networkConnectionLost,   // the connection broke during the exchange
    badServerResponse,       // the answer was not HTTP
    notConnectedToInternet,  // nothing may leave the machine (demo mode)
    invalidRequest,          // the transport refuses the request as given (bad header, scheme...)
    other,
  };

  TransportError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

// The name of a code ("timedOut", ...), for logs and tests.
std::string_view toString(TransportError::Code code);

// Sends requests. Implementations: URLSessionTransport (libcurl), RecordingTransport,
// ReplayTransport, the demo server and test fakes. Held as std::shared_ptr<HTTPTransport>;
// `send` may be called from many threads at once.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;

  // Returns the response whatever its status. Throws TransportError when no exchange took place,
  // cvn::platform::CancellationError when `stop` is requested while it runs; implementations may
  // throw their own errors for requests they cannot serve.
  virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop) = 0;
};

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT" and the two obsolete forms). Absent for
// text that is no date, for a day its month lacks ("31 Feb") and for dates after 2262.
std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text);

}  // namespace cvn::client
