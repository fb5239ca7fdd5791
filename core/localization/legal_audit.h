#pragma once
// LegalAudit: checks that the end of every locale's App Store description carries the licence
// agreement link, the privacy policy link and the subscription terms that an app selling
// auto-renewable subscriptions needs, and reports the locales that miss some. Only reads App Store
// Connect. Thread-safe (no state); audit() throws api::ASCError (its refusal and the client's
// failures, unchanged) and platform::CancellationError; missingLinks never throws.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::localization::LegalAudit {

// The platform vendor's web domain and host, and its standard licence agreement for apps (which
// satisfies the "eula" test). The legal footer links to the same address.
inline constexpr std::string_view vendorWebDomain = "apple.com";
inline constexpr std::string_view vendorWebHost = "www.apple.com";
inline constexpr std::string_view standardEULA = "https://www.apple.com/legal/internet-services/itunes/dev/stdeula/";

// The legal tags, in report order.
inline constexpr std::string_view eulaTag = "eula";
inline constexpr std::string_view privacyTag = "privacy";
inline constexpr std::string_view termsTag = "terms";

// How many user-perceived characters at the end of a description are searched.
inline constexpr int windowCharacters = 900;

struct Report {
  // One locale that misses at least one tag.
  struct Gap {
    std::string locale;                // "?" for a localization without a locale
    std::vector<std::string> missing;  // in the order "eula", "privacy", "terms"; never empty

    static constexpr auto fields = api::fields(api::field("locale", &Gap::locale), api::field("missing", &Gap::missing));
    friend bool operator==(const Gap&, const Gap&) = default;
  };

  std::string appID;
  bool required = false;  // whether a subscription on sale calls for the links
  std::optional<std::string> version;
  std::optional<std::string> state;
  std::vector<Gap> locales;  // sorted by locale
  int total = 0;             // localizations of the audited version (0 when not required)

  // Reading requires every member but "version" and "state" (absent when missing or null); written
  // (api::encode) in this order, absent ones left out.
  static constexpr auto fields =
      api::fields(api::field("app_id", &Report::appID), api::field("required", &Report::required),
                  api::field("version", &Report::version), api::field("state", &Report::state),
                  api::field("locales", &Report::locales), api::field("total", &Report::total));
  friend bool operator==(const Report&, const Report&) = default;
};

// Loads the app's products; when a subscription is on sale, audits every localization of the newest
// live version on `platform` (else of the newest version). notFound "No <PLATFORM> versions on app
// <appID>" when a required audit finds no version.
Report audit(client::ASCClient& client, std::string_view appID, api::Platform platform, std::stop_token stop);

// The tags whose pattern has no match in the last windowCharacters characters of `description`.
std::vector<std::string> missingLinks(std::string_view description);

// Compiles the audit's patterns (startup::prepareICU).
void prepare();

}  // namespace cvn::localization::LegalAudit
