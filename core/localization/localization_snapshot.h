#pragma once
// LocalizationSnapshot: one reading of an app's store listing on one platform, the picture the
// adding, sync and retranslation planners start from: the newest, writable and live versions, the
// localizations of the writable one, the live texts per locale, whether a subscription is on sale
// and the privacy-policy URL. load() reads the version list, then four lists side by side; it only
// reads and holds no state. Thread-safe. Throws api::ASCError (refusals and the client's failures,
// unchanged) and platform::CancellationError.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/documents.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::localization {

struct LocalizationSnapshot {
  using Version = api::Resource<api::AppStoreVersionAttributes>;
  using Localization = api::Resource<api::AppStoreVersionLocalizationAttributes>;

  Version newest{};                    // the newest version by creation date
  std::optional<Version> target{};     // the newest version that is editable or waiting for review
  std::optional<Version> production{};  // the newest live version
  std::vector<Localization> targets{};  // the localizations of `target`, in API order
  std::map<std::string, api::AppStoreVersionLocalizationAttributes> shipped{};  // of `production`, by locale
  bool hasSubscriptions = false;        // a subscription that is not removed from sale
  std::optional<std::string> privacyURL{};

  // Reads the app's versions on `platform`, then the target's localizations, the live version's
  // localizations, the product catalog and the privacy URL at the same time. notFound "App <id> has
  // no <PLATFORM> version" when there is none. A failed read fails the load: the reads still
  // running are cancelled and awaited, and the first failure in the order subscriptions, live
  // localizations, target localizations, privacy URL is thrown.
  static LocalizationSnapshot load(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                   std::stop_token stop);

  // The localizations of `version` (all pages); empty, without a request, for no version.
  static std::vector<Localization> localizations(client::ASCClient& client, const std::optional<Version>& version,
                                                 std::stop_token stop);

  // Whether the app's product catalog holds a subscription whose state is neither
  // "REMOVED_FROM_SALE" nor "DEVELOPER_REMOVED_FROM_SALE" (a subscription without state counts).
  static bool hasActiveSubscription(client::ASCClient& client, std::string_view appID, std::stop_token stop);

  // The non-empty privacy-policy URL of the en-US localization of the working app info, else the
  // first such URL of any locale; nullopt without app info or URL.
  static std::optional<std::string> loadPrivacyURL(client::ASCClient& client, std::string_view appID,
                                                   std::stop_token stop);
};

}  // namespace cvn::localization
