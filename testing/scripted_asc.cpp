/*
 * Wires a real client to a scripted transport and a hand-driven clock. Endpoints are turned into
 * the transport's route keys, so answers are registered by endpoint and found again by the request
 * line the client sends.
 */
#include "testing/scripted_asc.h"

#include <utility>

#include "testing/test_keys.h"

namespace cvn::testing {

std::string getLine(const client::Endpoint& endpoint) {
  // The prefix is cut by length, leaving the path and query that follow the host.
  const std::string prefix = "https://" + std::string(client::Endpoint::host);
  return "GET " + endpoint.url().substr(prefix.size());
}

std::string listPage(std::vector<api::JSONValue> resources) {
  return api::JSONValue::object({{"data", api::JSONValue(std::move(resources))}}).serialized();
}

api::JSONValue resource(std::string type, std::string id, api::JSONValue attributes) {
  api::JSONValue::Object members{{"type", std::move(type)}, {"id", std::move(id)}};
  if (!attributes.isNull()) members.emplace("attributes", std::move(attributes));
  return api::JSONValue(std::move(members));
}

// Members are built in declaration order, so transport and clock exist before the client that uses
// them. The clock function points into this fixture, so a copy of `client` must not be used after
// it is gone.
ScriptedASC::ScriptedASC(ManualClock::time_point start)
    : clock(start),
      client(std::make_shared<client::ASCClient>(client::ASCCredentials{"issuer", "KEY1", pem()}, transport,
                                                 client::RetryPolicy::immediate(), clock.function())) {}

void ScriptedASC::on(const client::Endpoint& endpoint, std::string body) {
  transport->on(getLine(endpoint), ScriptedAnswer::status(200, std::move(body)));
}

void ScriptedASC::on(std::string line, ScriptedAnswer answer) { transport->on(std::move(line), std::move(answer)); }

std::vector<std::string> ScriptedASC::lines() const { return transport->requestLines(); }

const std::string& ScriptedASC::pem() {
  // Made on the first call and then shared, so a signature from any fixture can be checked with
  // this key.
  static const std::string key = makeP256PrivateKeyPEM();
  return key;
}

}  // namespace cvn::testing
