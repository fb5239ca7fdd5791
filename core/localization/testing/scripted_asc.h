#pragma once
// Test helpers of the listing planners: a real ASCClient over a scripted transport, the request
// lines of endpoints, and JSON:API list pages of versions and localizations. Test-only; a fixture
// is used from one test thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::localization::testing {

// "GET /path?query" of `endpoint`, as the scripted transport keys its routes.
inline std::string getLine(const client::Endpoint& endpoint) {
  const std::string prefix = "https://" + std::string(client::Endpoint::host);
  return "GET " + endpoint.url().substr(prefix.size());
}

// A list page (no next link) of `resources`.
inline std::string listPage(std::vector<api::JSONValue> resources) {
  return api::JSONValue::object({{"data", api::JSONValue(std::move(resources))}}).serialized();
}

// A resource of `type` with `attributes` (none when null).
inline api::JSONValue resource(std::string type, std::string id, api::JSONValue attributes = {}) {
  api::JSONValue::Object members{{"type", std::move(type)}, {"id", std::move(id)}};
  if (!attributes.isNull()) members.emplace("attributes", std::move(attributes));
  return api::JSONValue(std::move(members));
}

// An App Store version; absent members are left out of its attributes.
inline api::JSONValue version(std::string id, std::optional<std::string> versionString, std::optional<std::string> state,
                              std::optional<std::string> created) {
  api::JSONValue::Object attributes;
  if (versionString) attributes.emplace("versionString", *versionString);
  if (state) attributes.emplace("appStoreState", *state);
  if (created) attributes.emplace("createdDate", *created);
  return resource("appStoreVersions", std::move(id), api::JSONValue(std::move(attributes)));
}

// A version localization with a locale and any further attributes.
inline api::JSONValue localization(std::string id, std::optional<std::string> locale,
                                   api::JSONValue::Object attributes = {}) {
  if (locale) attributes.emplace("locale", *locale);
  return resource("appStoreVersionLocalizations", std::move(id), api::JSONValue(std::move(attributes)));
}

class ScriptedASC {
 public:
  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  cvn::testing::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'750))};
  std::shared_ptr<client::ASCClient> client = std::make_shared<client::ASCClient>(
      client::ASCCredentials{"issuer", "KEY1", pem()}, transport, client::RetryPolicy::immediate(), clock.function());

  void on(const client::Endpoint& endpoint, std::string body) {
    transport->on(getLine(endpoint), cvn::testing::ScriptedAnswer::status(200, std::move(body)));
  }
  std::vector<std::string> lines() const { return transport->requestLines(); }

  static const std::string& pem() {
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }
};

}  // namespace cvn::localization::testing
