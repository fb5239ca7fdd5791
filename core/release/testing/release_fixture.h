#pragma once
// Test helpers of the release operations: a transport that answers chosen requests itself and
// hands the rest to another transport (the demo server, or nothing), recording every request as a
// decoded line ("GET /v1/builds?filter[app]=1&limit=200"), and the demo account's client over it.
// Test-only; thread-safe (one lock over the routes and the record).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "core/client/retry_policy.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "testing/scripted_transport.h"

namespace cvn::release::testing {

using api::JSONValue;
using cvn::testing::ScriptedAnswer;

class TapTransport final : public client::HTTPTransport {
 public:
  explicit TapTransport(std::shared_ptr<client::HTTPTransport> base = nullptr) : base_(std::move(base)) {}

  // Answers requests whose decoded line equals `line`, or, for a `line` without "?", whose method
  // and path equal it. Exact lines win.
  void on(std::string line, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(std::move(line), std::move(answer));
  }

  // "METHOD /path?name=value&..." with the path and query decoded.
  static std::string decodedLine(const client::HTTPRequest& request) {
    const client::Endpoint endpoint = client::Endpoint::fromLink(request.url);
    std::string line = request.method + " " + endpoint.path();
    for (std::size_t i = 0; i < endpoint.query().size(); ++i) {
      line += (i == 0 ? "?" : "&") + endpoint.query()[i].first + "=" + endpoint.query()[i].second;
    }
    return line;
  }

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    const std::string line = decodedLine(request);
    std::optional<ScriptedAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      auto found = routes_.find(line);
      if (found == routes_.end()) found = routes_.find(line.substr(0, line.find('?')));
      if (found != routes_.end()) answer = found->second;
    }
    if (answer) return (*answer)(request, std::move(stop));
    if (base_) return base_->send(request, std::move(stop));
    return ScriptedAnswer::apiError(404, "NOT_FOUND", "No route for " + line)(request, std::move(stop));
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::shared_ptr<client::HTTPTransport> base_;
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedAnswer> routes_;
  std::vector<std::string> lines_;
};

// A 200 answer with the compact JSON of `document`.
inline ScriptedAnswer answer(const JSONValue& document) { return ScriptedAnswer::status(200, document.serialized()); }

// {"data": [resources...]}
inline ScriptedAnswer listAnswer(JSONValue::Array resources) {
  return answer(JSONValue::object({{"data", JSONValue(std::move(resources))}}));
}

// A resource object {"type", "id", "attributes"}.
inline JSONValue resource(std::string type, std::string id, JSONValue::Object attributes = {}) {
  return JSONValue::object({{"type", std::move(type)}, {"id", std::move(id)}, {"attributes", JSONValue(std::move(attributes))}});
}

// The demo account's client over a tap in front of a seeded demo server.
struct TappedDemo {
  std::shared_ptr<demo::DemoServer> server;
  std::shared_ptr<TapTransport> tap;
  std::shared_ptr<client::ASCClient> client;
};

inline TappedDemo tappedDemo() {
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  auto tap = std::make_shared<TapTransport>(demo.server);
  auto client = std::make_shared<client::ASCClient>(demo::demoAccount().credentials, tap,
                                                    client::RetryPolicy::immediate(),
                                                    [] { return demo::testing::fixedNow; });
  return TappedDemo{demo.server, tap, client};
}

// A client of a test key over `tap` alone.
inline std::shared_ptr<client::ASCClient> tapClient(std::shared_ptr<TapTransport> tap) {
  return std::make_shared<client::ASCClient>(demo::demoAccount().credentials, std::move(tap),
                                             client::RetryPolicy::immediate(), [] { return demo::testing::fixedNow; });
}

}  // namespace cvn::release::testing
