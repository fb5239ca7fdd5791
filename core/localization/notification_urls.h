#pragma once
// NotificationURLs: lists the App Store server notification URLs (production and sandbox, with their
// notification versions) of every app of an account, and plans setting both URLs of chosen apps
// from one URL template in which "{suffix}" stands for the last part of each app's bundle ID.
// Thread-safe (no state). list() and plan() throw api::ASCError (the template refusal and the
// client's failures, unchanged) and platform::CancellationError; checkTemplate() throws the
// template refusal; expand() never throws.

#include <chrono>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::localization {

// The notification members of an app resource, by their API keys.
struct NotificationAttributes {
  std::optional<std::string> name{};
  std::optional<std::string> bundleId{};
  std::optional<std::string> subscriptionStatusUrl{};
  std::optional<std::string> subscriptionStatusUrlVersion{};
  std::optional<std::string> subscriptionStatusUrlForSandbox{};
  std::optional<std::string> subscriptionStatusUrlVersionForSandbox{};

  using T = NotificationAttributes;
  static constexpr auto fields = api::fields(
      api::field("name", &T::name), api::field("bundleId", &T::bundleId),
      api::field("subscriptionStatusUrl", &T::subscriptionStatusUrl),
      api::field("subscriptionStatusUrlVersion", &T::subscriptionStatusUrlVersion),
      api::field("subscriptionStatusUrlForSandbox", &T::subscriptionStatusUrlForSandbox),
      api::field("subscriptionStatusUrlVersionForSandbox", &T::subscriptionStatusUrlVersionForSandbox));
};

namespace NotificationURLs {

// The placeholder of a URL template, and the notification version every planned URL gets.
inline constexpr std::string_view suffixPlaceholder = "{suffix}";
inline constexpr std::string_view notificationVersion = "V2";

// One app of the listing.
struct Row {
  std::string id;
  std::string name;      // "?" when the API gives none
  std::string bundleID;  // "" when the API gives none
  std::optional<std::string> production;  // absent when the API gives none or ""
  std::optional<std::string> productionVersion;
  std::optional<std::string> sandbox;  // absent when the API gives none or ""
  std::optional<std::string> sandboxVersion;

  // Written (api::encode) in this order, absent members left out.
  static constexpr auto fields =
      api::fields(api::field("id", &Row::id), api::field("name", &Row::name), api::field("bundle_id", &Row::bundleID),
                  api::field("production", &Row::production), api::field("production_version", &Row::productionVersion),
                  api::field("sandbox", &Row::sandbox), api::field("sandbox_version", &Row::sandboxVersion));
  friend bool operator==(const Row&, const Row&) = default;
};

struct Plan {
  changes::ChangeSet changeSet;
  std::vector<std::string> skipped;  // "<app name> (no bundle ID)" per selected app without a suffix
};

// Every app of the account (GET /v1/apps, all pages), sorted by name case-insensitively in the
// user's locale; apps with equal names keep the order read.
std::vector<Row> list(client::ASCClient& client, std::stop_token stop);

// The URL of the app with `bundleID`: the template with every "{suffix}" replaced by the bundle
// ID's last non-empty dot-separated part; nullopt when there is none.
std::optional<std::string> expand(std::string_view urlTemplate, std::string_view bundleID);

// The check of a URL template, callable before anything is read: invalidInput "The URL template
// must be https and contain {suffix}, e.g. https://example.com/notify.php?app={suffix}" unless it
// begins with "https://" and holds "{suffix}" (both exactly as written).
void checkTemplate(std::string_view urlTemplate);

// Plans both URLs (and "V2" as both versions) of the apps in `appIDs` (empty: every app) from
// `urlTemplate`, leaving out values already in place. Refuses, before reading, what checkTemplate
// refuses.
Plan plan(client::ASCClient& client, std::string_view accountKeyID, const std::set<std::string>& appIDs,
          std::string_view urlTemplate, std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace NotificationURLs

}  // namespace cvn::localization
