/*
 * Turns test data into scripted answers: the free functions build resources, a serve helper wraps
 * them in a page, and the transport returns that page for one request line. The lines are derived
 * from the client and the endpoint builders instead of being written out, so a changed path or
 * query carries over to them. Answers have to be registered before the planner under test sends
 * its requests.
 */
#pragma once
// Test support for the listing planners: JSON:API resources of versions, localizations and app
// infos, and a fixture whose real ASCClient reads them from a scripted transport. Tests only.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::localization::test {

using api::JSONValue;

// An App Store version; `state` goes into appStoreState, `created` into createdDate (absent when
// empty), `versionString` is left out when nullopt.
inline JSONValue version(std::string id, std::string state, std::string created,
                         std::optional<std::string> versionString = "2.0") {
  // The platform attribute is "IOS" for every version built here, also when the versions are
  // served for another platform, where only the request line differs.
  JSONValue::Object attributes{{"appStoreState", JSONValue(std::move(state))}, {"platform", JSONValue("IOS")}};
  if (!created.empty()) attributes["createdDate"] = JSONValue(std::move(created));
  if (versionString) attributes["versionString"] = JSONValue(*versionString);
  return JSONValue::object(
      {{"type", "appStoreVersions"}, {"id", JSONValue(std::move(id))}, {"attributes", JSONValue(std::move(attributes))}});
}

// A resource of `type` with the given attributes (members with JSON null are written as null).
inline JSONValue resource(std::string type, std::string id, JSONValue::Object attributes) {
  return JSONValue::object({{"type", JSONValue(std::move(type))},
                            {"id", JSONValue(std::move(id))},
                            {"attributes", JSONValue(std::move(attributes))}});
}

inline JSONValue versionLocalization(std::string id, JSONValue::Object attributes) {
  return resource("appStoreVersionLocalizations", std::move(id), std::move(attributes));
}
inline JSONValue appInfoLocalization(std::string id, JSONValue::Object attributes) {
  return resource("appInfoLocalizations", std::move(id), std::move(attributes));
}
inline JSONValue appInfo(std::string id, std::string state) {
  return resource("appInfos", std::move(id), {{"state", JSONValue(std::move(state))}});
}

// The document has only a "data" member and no links to a further page, so the whole list is in
// this one answer. An empty vector gives an empty array, which is a valid page with no resources.
inline std::string page(std::vector<JSONValue> data) {
  return JSONValue::object({{"data", JSONValue(JSONValue::Array(std::move(data)))}}).serialized();
}

class ListingPlanTest : public ::testing::Test {
 protected:
  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  // The time lies 750 milliseconds past a full second, so a value cut to whole seconds
  // (1,700,000,000) is not equal to it.
  cvn::testing::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'750))};
  // Members are initialised in the order of their declaration, and the client takes both the
  // transport and the clock's function, so it has to stay below them.
  std::shared_ptr<client::ASCClient> client = std::make_shared<client::ASCClient>(
      client::ASCCredentials{"issuer", "KEY1", pem()}, transport, client::RetryPolicy::immediate(), clock.function());

  static const std::string& pem() {
    // The key is generated on the first call and kept for the rest of the process, so the tests
    // share one key instead of paying for a new one each time.
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }

  // "GET /path?query" of an endpoint, as the transport sees it.
  std::string line(const client::Endpoint& endpoint) const {
    const std::string url = client->url(endpoint);
    const std::string origin = "https://" + std::string(client::Endpoint::host);
    return "GET " + url.substr(origin.size());
  }
  std::string versionsLine(std::string_view appID, api::Platform platform = api::Platform::iOS) const {
    // The page limit of 200 goes into the endpoint, so the code under test has to ask for versions
    // with the same limit to get the scripted answer.
    return line(client::Endpoint::appStoreVersions(appID, platform, 200));
  }
  std::string versionLocalizationsLine(std::string_view versionID) const {
    return line(client::Endpoint::versionLocalizations(versionID));
  }
  std::string appInfosLine(std::string_view appID) const { return line(client::Endpoint::appInfos(appID)); }
  std::string appInfoLocalizationsLine(std::string_view infoID) const {
    return line(client::Endpoint::appInfoLocalizations(infoID));
  }

  // Each answer is a success with status 200. A test that needs an error status has to script the
  // transport directly, using the line helpers above for the request.
  void serve(const std::string& requestLine, std::vector<JSONValue> data) {
    transport->on(requestLine, client::HTTPResponse{200, page(std::move(data)), std::nullopt});
  }
  void serveVersions(std::string_view appID, std::vector<JSONValue> data, api::Platform platform = api::Platform::iOS) {
    serve(versionsLine(appID, platform), std::move(data));
  }
  void serveVersionLocalizations(std::string_view versionID, std::vector<JSONValue> data) {
    serve(versionLocalizationsLine(versionID), std::move(data));
  }
  void serveAppInfos(std::string_view appID, std::vector<JSONValue> data) { serve(appInfosLine(appID), std::move(data)); }
  void serveAppInfoLocalizations(std::string_view infoID, std::vector<JSONValue> data) {
    serve(appInfoLocalizationsLine(infoID), std::move(data));
  }
};

}  // namespace cvn::localization::test
