#pragma once
// The transport that reaches the network, over libcurl. https only (plain http only to loopback
// addresses, for tests), TLS always verified, exactly the given headers sent, every status returned
// as a response. In demo mode the demo hook may answer first. Thread-safe: each thread reuses its
// own curl handles, so connections are kept alive across requests. Throws TransportError,
// cvn::platform::CancellationError, and whatever the demo hook throws.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/client/http.h"

namespace cvn::client {

// The answer's body passed the transport's limit; the exchange was ended there.
class ResponseTooLargeError : public TransportError {
 public:
  explicit ResponseTooLargeError(std::size_t maxBodyBytes)
      : TransportError(Code::other, "The answer is larger than " + std::to_string(maxBodyBytes) + " bytes."),
        maxBodyBytes_(maxBodyBytes) {}
  std::size_t maxBodyBytes() const noexcept { return maxBodyBytes_; }

 private:
  std::size_t maxBodyBytes_;
};

class URLSessionTransport final : public HTTPTransport {
 public:
  URLSessionTransport();
  // A transport that takes at most `maxBodyBytes` of any answer's body: a longer one ends the
  // exchange with ResponseTooLargeError before it fills memory (downloads of announced size).
  explicit URLSessionTransport(std::size_t maxBodyBytes);

  // The process's shared transport.
  static std::shared_ptr<URLSessionTransport> shared();

  // Sends `request`. Refuses (TransportError::Code::invalidRequest) a URL that is not https (or
  // http to a loopback host), a method that is not an HTTP token, header names that are not HTTP
  // tokens, header values holding CR, LF or NUL, and a time-out that is not a positive number.
  // Aborts within milliseconds when `stop` is requested.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;

 private:
  std::optional<std::size_t> maxBodyBytes_;
};

}  // namespace cvn::client
