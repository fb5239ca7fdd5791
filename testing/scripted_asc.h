#pragma once
// A real ASCClient over a scripted transport, with a manual clock and a test key: the fixture of the
// tests that script App Store Connect's answers line by line, and the request lines, list pages and
// resources those answers are keyed by and written with. A layer's own answers (price lists,
// review pages, listing reads) are built on it beside the layer's tests. Test-only; a fixture is
// used from one test thread.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"

namespace cvn::testing {

// "GET /path?query" of `endpoint`, as the scripted transport keys its routes.
std::string getLine(const client::Endpoint& endpoint);

// A list page (no next link) of `resources`.
std::string listPage(std::vector<api::JSONValue> resources);

// A resource of `type` with `attributes` (none when null).
api::JSONValue resource(std::string type, std::string id, api::JSONValue attributes = {});

class ScriptedASC {
 public:
  // The clock starts at `start`; the client signs with key "KEY1" of issuer "issuer".
  explicit ScriptedASC(ManualClock::time_point start = ManualClock().now());

  // Answers GET `endpoint` with 200 and `body`.
  void on(const client::Endpoint& endpoint, std::string body);
  // Answers the request line `line` with `answer`.
  void on(std::string line, ScriptedAnswer answer);
  // The request lines sent so far, in order.
  std::vector<std::string> lines() const;

  // The client's private key (one per test program).
  static const std::string& pem();

  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  ManualClock clock;
  std::shared_ptr<client::ASCClient> client;
};

}  // namespace cvn::testing
