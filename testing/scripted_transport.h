#pragma once
// A scripted HTTPTransport for tests: answers requests from a route table keyed by request line
// ("GET /v1/apps?limit=200": method, one space, the URL's path and query as sent) and records every
// request it receives. Thread-safe: routes may be added and requests sent from many threads; a
// handler runs without the transport's lock held, so it may block (to hold a request in flight).

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/http.h"

namespace cvn::testing {

// One scripted answer: a response, a thrown failure, or any behaviour a handler gives.
class ScriptedAnswer {
 public:
  using Handler = std::function<client::HTTPResponse(const client::HTTPRequest&, std::stop_token)>;

  ScriptedAnswer(client::HTTPResponse response);  // NOLINT: implicit on purpose
  explicit ScriptedAnswer(Handler handler) : handler_(std::move(handler)) {}

  // An answer with `status` and `body`.
  static ScriptedAnswer status(int status, std::string body = {});
  // An answer whose body is an API error document holding one object with `code` and `detail`.
  static ScriptedAnswer apiError(int status, std::string code, std::string detail);
  // No answer: the transport throws TransportError with `code` and `message`.
  static ScriptedAnswer failure(client::TransportError::Code code = client::TransportError::Code::cannotConnect,
                                std::string message = "Could not connect to the server.");
  // The transport throws the platform's cancellation error.
  static ScriptedAnswer cancelled();
  // Waits until `stop` is requested, then throws the cancellation error (a request in flight).
  static ScriptedAnswer hangUntilCancelled();

  client::HTTPResponse operator()(const client::HTTPRequest& request, std::stop_token stop) const {
    return handler_(request, std::move(stop));
  }

 private:
  Handler handler_;
};

class ScriptedTransport final : public client::HTTPTransport {
 public:
  // Answers the request line `line` with the answers in order; the last one repeats for every
  // later request. `line` is "METHOD /path?query" (path and query as in the URL, still
  // percent-encoded), or "METHOD <absolute URL>" to tell hosts apart; the absolute form is tried
  // first. Adding a line again replaces its answers.
  void on(std::string line, std::vector<ScriptedAnswer> answers);
  void on(std::string line, ScriptedAnswer answer) { on(std::move(line), std::vector<ScriptedAnswer>{std::move(answer)}); }

  // Answers every request that matches no line (by default a 404 error document naming the line).
  void otherwise(ScriptedAnswer answer);

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override;

  // Every request received, in arrival order.
  std::vector<client::HTTPRequest> requests() const;
  // Their request lines ("GET /v1/apps?limit=200"), in arrival order.
  std::vector<std::string> requestLines() const;
  // How many requests had `line` (either form).
  std::size_t count(std::string_view line) const;
  // Request lines that matched no route, in arrival order.
  std::vector<std::string> unmatched() const;

  // "METHOD /path?query" of a request.
  static std::string requestLine(const client::HTTPRequest& request);

 private:
  struct Route {
    std::vector<ScriptedAnswer> answers;
    std::size_t served = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Route, std::less<>> routes_;
  std::optional<ScriptedAnswer> otherwise_;
  std::vector<client::HTTPRequest> requests_;
  std::vector<std::string> unmatched_;
};

}  // namespace cvn::testing
