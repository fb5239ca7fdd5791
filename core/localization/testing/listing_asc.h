#pragma once
// Test helpers of the listing planners: JSON:API resources of versions, localizations and app
// infos, and the scripted App Store Connect (testing/scripted_asc.h) with the request lines of the
// listing reads and list pages served for them (also as a GoogleTest fixture). Test-only; a fixture
// is used from one test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/endpoint.h"
#include "testing/scripted_asc.h"

namespace cvn::localization::testing {

using cvn::testing::getLine;
using cvn::testing::listPage;
using cvn::testing::resource;

// An App Store version; absent members are left out of its attributes.
inline api::JSONValue version(std::string id, std::optional<std::string> versionString,
                              std::optional<std::string> state, std::optional<std::string> created) {
  api::JSONValue::Object attributes;
  if (versionString) attributes.emplace("versionString", *versionString);
  if (state) attributes.emplace("appStoreState", *state);
  if (created) attributes.emplace("createdDate", *created);
  return resource("appStoreVersions", std::move(id), api::JSONValue(std::move(attributes)));
}

// A version localization with a locale and any further attributes (members holding JSON null are
// written as null).
inline api::JSONValue localization(std::string id, std::optional<std::string> locale,
                                   api::JSONValue::Object attributes = {}) {
  if (locale) attributes.emplace("locale", *locale);
  return resource("appStoreVersionLocalizations", std::move(id), api::JSONValue(std::move(attributes)));
}

// An app info localization with a locale and any further attributes.
inline api::JSONValue infoLocalization(std::string id, std::optional<std::string> locale,
                                       api::JSONValue::Object attributes = {}) {
  if (locale) attributes.emplace("locale", *locale);
  return resource("appInfoLocalizations", std::move(id), api::JSONValue(std::move(attributes)));
}

// An app info in `state`.
inline api::JSONValue appInfo(std::string id, std::string state) {
  return resource("appInfos", std::move(id), api::JSONValue::object({{"state", api::JSONValue(std::move(state))}}));
}

// The scripted App Store Connect with the listing reads served; its clock starts at 2023-11-14
// 22:13:20.750 UTC, inside a second, so that plans show they keep whole seconds.
class ListingASC : public cvn::testing::ScriptedASC {
 public:
  ListingASC() : ScriptedASC(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'750))) {}

  // The reads of the listing planners, as request lines, and list pages served for them.
  static std::string versionsLine(std::string_view appID, api::Platform platform = api::Platform::iOS) {
    return getLine(client::Endpoint::appStoreVersions(appID, platform, 200));
  }
  static std::string versionLocalizationsLine(std::string_view versionID) {
    return getLine(client::Endpoint::versionLocalizations(versionID));
  }
  static std::string appInfosLine(std::string_view appID) { return getLine(client::Endpoint::appInfos(appID)); }
  static std::string appInfoLocalizationsLine(std::string_view infoID) {
    return getLine(client::Endpoint::appInfoLocalizations(infoID));
  }
  void serveVersions(std::string_view appID, std::vector<api::JSONValue> data,
                     api::Platform platform = api::Platform::iOS) {
    on(client::Endpoint::appStoreVersions(appID, platform, 200), listPage(std::move(data)));
  }
  void serveVersionLocalizations(std::string_view versionID, std::vector<api::JSONValue> data) {
    on(client::Endpoint::versionLocalizations(versionID), listPage(std::move(data)));
  }
  void serveAppInfos(std::string_view appID, std::vector<api::JSONValue> data) {
    on(client::Endpoint::appInfos(appID), listPage(std::move(data)));
  }
  void serveAppInfoLocalizations(std::string_view infoID, std::vector<api::JSONValue> data) {
    on(client::Endpoint::appInfoLocalizations(infoID), listPage(std::move(data)));
  }

  // Expects `set` to be a plan of `command` for version 2.0 (V2) of app A1 being prepared, made
  // with KEY1 at the clock's time (whole seconds) and valid for 1800 seconds.
  void expectPlanOfV2(const changes::ChangeSet& set, std::string_view command) const {
    EXPECT_EQ(set.command, command);
    EXPECT_EQ(set.accountKeyID, "KEY1");
    EXPECT_EQ(set.appID, "A1");
    EXPECT_EQ(set.platform, "IOS");
    EXPECT_EQ(set.version, "2.0");
    EXPECT_EQ(set.versionID, "V2");
    EXPECT_EQ(set.state, "PREPARE_FOR_SUBMISSION");
    EXPECT_EQ(set.created, std::chrono::floor<std::chrono::seconds>(clock.now()));
    EXPECT_EQ(set.expires, set.created + std::chrono::seconds(1800));
  }
};

// A fixture whose planners read from the scripted transport.
class ListingPlanTest : public ::testing::Test, public ListingASC {};

}  // namespace cvn::localization::testing
