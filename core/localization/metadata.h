#pragma once
// Metadata: the store listing of an app's newest version on one platform, whatever its state, per
// locale, flat and read-only: the version's identity and state, the localization's texts and URLs,
// and the name and subtitle of the matching app-info localization. MetadataReport is also the JSON
// form the command-line tool prints: all fourteen snake_case keys, always, an absent value written
// as the empty text. Only reads App Store Connect; stateless and thread-safe. Throws api::ASCError
// (its refusals and the client's failures, unchanged) and platform::CancellationError.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/decoding.h"
#include "core/api/json_value.h"
#include "core/api/ordered_json.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::localization {

struct MetadataReport {
  std::string appID;
  std::string versionID;
  std::optional<std::string> version{};
  std::optional<std::string> state{};  // appVersionState, else appStoreState
  std::string platform;                // "IOS", "MAC_OS", "TV_OS", "VISION_OS"
  std::string locale;
  std::optional<std::string> name{};      // of the app-info localization of the same locale
  std::optional<std::string> subtitle{};  // likewise
  std::optional<std::string> keywords{};
  std::optional<std::string> promotionalText{};
  std::optional<std::string> description{};
  std::optional<std::string> whatsNew{};
  std::optional<std::string> supportURL{};
  std::optional<std::string> marketingURL{};

  // Reading requires "app_id", "version_id", "platform" and "locale"; the others may be missing
  // (absent) or null (absent), and an empty text stays an empty text.
  static constexpr auto fields = api::fields(
      api::field("app_id", &MetadataReport::appID), api::field("version_id", &MetadataReport::versionID),
      api::field("version", &MetadataReport::version), api::field("state", &MetadataReport::state),
      api::field("platform", &MetadataReport::platform), api::field("locale", &MetadataReport::locale),
      api::field("name", &MetadataReport::name), api::field("subtitle", &MetadataReport::subtitle),
      api::field("keywords", &MetadataReport::keywords),
      api::field("promotional_text", &MetadataReport::promotionalText),
      api::field("description", &MetadataReport::description), api::field("whats_new", &MetadataReport::whatsNew),
      api::field("support_url", &MetadataReport::supportURL),
      api::field("marketing_url", &MetadataReport::marketingURL));

  // Every key of `fields`, in that order; an absent value as "".
  api::OrderedJSON toJSON() const;
  static MetadataReport fromJSON(std::string_view text) { return api::decode<MetadataReport>(text); }

  friend bool operator==(const MetadataReport&, const MetadataReport&) = default;
};

namespace Metadata {

// One report per localization of the newest version that has a locale: "en-US" first, then the
// others by locale code. notFound "App <id> has no <PLATFORM> version" when there is none.
std::vector<MetadataReport> reports(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                    std::stop_token stop);

// The report of the localization whose locale is `locale` exactly, else, for a bare language code
// ("de"), of the first whose locale begins with it and "-". notFound "Locale <locale> not found on
// version <version>; available: <locales>" otherwise; the same refusal as reports() without versions.
MetadataReport report(client::ASCClient& client, std::string_view appID, api::Platform platform,
                      std::string_view locale, std::stop_token stop);

}  // namespace Metadata

}  // namespace cvn::localization
