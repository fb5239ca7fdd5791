#pragma once
// The transport that reaches the network, over libcurl. https only (plain http only to loopback
// addresses, for tests), TLS always verified, exactly the given headers sent, every status returned
// as a response. In demo mode the demo hook may answer first. Thread-safe: each thread reuses its
// own curl handles, so connections are kept alive across requests. Throws TransportError,
// cvn::platform::CancellationError, and whatever the demo hook throws.

#include <memory>
#include <stop_token>

#include "core/client/http.h"

namespace cvn::client {

class URLSessionTransport final : public HTTPTransport {
 public:
  URLSessionTransport();

  // The process's shared transport.
  static std::shared_ptr<URLSessionTransport> shared();

  // Sends `request`. Refuses (TransportError::Code::invalidRequest) a URL that is not https (or
  // http to a loopback host), a method that is not an HTTP token, header names that are not HTTP
  // tokens, header values holding CR, LF or NUL, and a time-out that is not a positive number.
  // Aborts within milliseconds when `stop` is requested.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
};

}  // namespace cvn::client
