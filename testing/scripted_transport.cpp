/*
 * Answers requests from a table of scripted replies and keeps a log of what was asked. A reply is
 * a callable, so a fixed response, a thrown error and a blocking wait all take the same path.
 * Sending records the request, picks a reply under the lock, then runs it after the lock is
 * released. The log and the table share that one mutex.
 */
#include "testing/scripted_transport.h"

#include <algorithm>
#include <condition_variable>

#include "core/api/json_value.h"
#include "core/api/url.h"
#include "core/platform/cancellation.h"

namespace cvn::testing {

using client::HTTPRequest;
using client::HTTPResponse;

// The handler returns a copy of the stored response, so one answer can serve many requests.
ScriptedAnswer::ScriptedAnswer(HTTPResponse response)
    : handler_([response = std::move(response)](const HTTPRequest&, std::stop_token) { return response; }) {}

ScriptedAnswer ScriptedAnswer::status(int status, std::string body) {
  HTTPResponse response;
  response.status = status;
  response.body = std::move(body);
  return ScriptedAnswer(std::move(response));
}

ScriptedAnswer ScriptedAnswer::apiError(int status, std::string code, std::string detail) {
  const auto document = api::JSONValue::object({{"errors", api::JSONValue::array({api::JSONValue::object({
                                                                 {"status", std::to_string(status)},
                                                                 {"code", std::move(code)},
                                                                 {"detail", std::move(detail)},
                                                             })})}});
  return ScriptedAnswer::status(status, document.serialized());
}

ScriptedAnswer ScriptedAnswer::failure(client::TransportError::Code code, std::string message) {
  return ScriptedAnswer(Handler([code, message = std::move(message)](const HTTPRequest&, std::stop_token) -> HTTPResponse {
    throw client::TransportError(code, message);
  }));
}

ScriptedAnswer ScriptedAnswer::cancelled() {
  return ScriptedAnswer(Handler([](const HTTPRequest&, std::stop_token) -> HTTPResponse {
    throw platform::CancellationError();
  }));
}

ScriptedAnswer ScriptedAnswer::hangUntilCancelled() {
  return ScriptedAnswer(Handler([](const HTTPRequest&, std::stop_token stop) -> HTTPResponse {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true and nothing notifies, so only a stop request ends the wait; one
    // made earlier ends it at once. Mutex and condition are local to the call, so hanging requests
    // do not hold each other up.
    wake.wait(lock, stop, [] { return false; });
    throw platform::CancellationError();
  }));
}

std::string ScriptedTransport::requestLine(const HTTPRequest& request) {
  std::string target;
  if (auto parts = api::splitURL(request.url)) {
    target = parts->path.empty() ? "/" : std::string(parts->path);
    if (parts->query) target += "?" + std::string(*parts->query);
  } else {
    target = request.url;
  }
  return request.method + " " + target;
}

void ScriptedTransport::on(std::string line, std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(mutex_);
  // The served count starts again at 0, so a replaced line begins with its first new answer.
  routes_.insert_or_assign(std::move(line), Route{std::move(answers), 0});
}

void ScriptedTransport::otherwise(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(answer);
}

HTTPResponse ScriptedTransport::send(const HTTPRequest& request, std::stop_token stop) {
  const std::string line = requestLine(request);
  std::optional<ScriptedAnswer> answer;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any answer runs, so requests that throw or hang are logged too.
    requests_.push_back(request);
    auto route = routes_.find(request.method + " " + request.url);
    if (route == routes_.end()) route = routes_.find(line);
    // A route with an empty answer list counts as unmatched.
    if (route != routes_.end() && !route->second.answers.empty()) {
      Route& r = route->second;
      // The index stops at the last answer: with two answers, requests one to four get 0, 1, 1, 1.
      // The answer is copied, so replacing the route meanwhile cannot destroy a handler that is
      // running.
      answer = r.answers[std::min(r.served, r.answers.size() - 1)];
      ++r.served;
    } else {
      // Logged even when the fallback set by otherwise() answers the request.
      unmatched_.push_back(line);
      answer = otherwise_;
    }
  }
  if (!answer) return ScriptedAnswer::apiError(404, "NOT_SCRIPTED", "ScriptedTransport has no route for " + line)(request, stop);
  return (*answer)(request, std::move(stop));
}

std::vector<HTTPRequest> ScriptedTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedTransport::requestLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  lines.reserve(requests_.size());
  for (const auto& request : requests_) lines.push_back(requestLine(request));
  return lines;
}

std::size_t ScriptedTransport::count(std::string_view line) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& request : requests_) {
    // A request matching both forms still counts once.
    if (requestLine(request) == line || request.method + " " + request.url == line) ++n;
  }
  return n;
}

std::vector<std::string> ScriptedTransport::unmatched() const {
  std::lock_guard lock(mutex_);
  return unmatched_;
}

}  // namespace cvn::testing
