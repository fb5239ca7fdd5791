/*
 * Builds flat per-locale reports from App Store Connect data. Both public functions begin with the
 * newest version and its localizations, then read the localizations of the working app info, and
 * join the two by exact locale code. They share the two read helpers and makeReport but differ in
 * which app-info entry wins when a locale occurs twice. Nothing is kept between calls, so each
 * call reads everything again.
 */
#include "core/localization/metadata.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization {

namespace {

using Localization = api::Resource<api::AppStoreVersionLocalizationAttributes>;
using InfoLocalization = api::Resource<api::AppInfoLocalizationAttributes>;

// The newest version of the app on the platform and its localizations.
struct Listing {
  // Holds the first entry of the newest-first list; its id is what the localizations below are
  // requested with.
  ListingVersions::Version version;
  std::vector<Localization> localizations;
};

// Throws notFound before any localization is requested when the app has no version on the
// platform, so callers can rely on a real version. The localizations may still be empty.
Listing readListing(client::ASCClient& client, std::string_view appID, api::Platform platform, std::stop_token stop) {
  std::vector<ListingVersions::Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  if (versions.empty()) {
    throw api::ASCError::notFound("App " + std::string(appID) + " has no " +
                                  std::string(api::platformRawValue(platform)) + " version");
  }
  Listing listing{std::move(versions.front()), {}};
  listing.localizations = client
                              .list<api::AppStoreVersionLocalizationAttributes>(
                                  client::Endpoint::versionLocalizations(listing.version.id), std::move(stop))
                              .data;
  return listing;
}

// The localizations of the app's working app info; none without one.
std::vector<InfoLocalization> readInfoLocalizations(client::ASCClient& client, std::string_view appID,
                                                    std::stop_token stop) {
  // Takes two requests: the app infos, then the localizations of the one workingInfo picks.
  // Without a pick the second request is not made and the result is empty, which callers treat as
  // no name or subtitle rather than as an error.
  const auto infos = client.list<api::AppInfoAttributes>(client::Endpoint::appInfos(appID), stop).data;
  const std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos);
  if (!info) return {};
  return client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop).data;
}

// A null `info` leaves name and subtitle absent. Both callers pass attributes whose locale is set,
// so the empty-text fallback for the locale is not reached from here.
MetadataReport makeReport(std::string_view appID, api::Platform platform, const ListingVersions::Version& version,
                          const api::AppStoreVersionLocalizationAttributes& attributes,
                          const api::AppInfoLocalizationAttributes* info) {
  MetadataReport report;
  report.appID = std::string(appID);
  report.versionID = version.id;
  report.version = ListingVersions::versionString(version);
  report.state = ListingVersions::state(version);
  report.platform = std::string(api::platformRawValue(platform));
  report.locale = attributes.locale.value_or("");
  if (info) {
    report.name = info->name;
    report.subtitle = info->subtitle;
  }
  report.keywords = attributes.keywords;
  report.promotionalText = attributes.promotionalText;
  report.description = attributes.description;
  report.whatsNew = attributes.whatsNew;
  report.supportURL = attributes.supportUrl;
  report.marketingURL = attributes.marketingUrl;
  return report;
}

}  // namespace

api::OrderedJSON MetadataReport::toJSON() const {
  api::OrderedJSON object = api::OrderedJSON::object();
  // The comma fold runs left to right, so keys are set in the order of `fields`; a field added
  // there appears in the JSON without a change here.
  std::apply(
      [&](const auto&... members) {
        (
            [&](const auto& member) {
              const auto& value = this->*(member.member);
              // Chosen at compile time for each field: a plain string has no value_or, so the two
              // kinds of member need separate branches.
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
                object.set(std::string(member.key), value);
              } else {
                // Absent and empty both become "", so a reader of the JSON can't tell them apart.
                object.set(std::string(member.key), value.value_or(std::string()));
              }
            }(members),
            ...);
      },
      fields);
  return object;
}

namespace Metadata {

std::vector<MetadataReport> reports(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                    std::stop_token stop) {
  // Read first, so a missing version is refused before the app infos are requested.
  const Listing listing = readListing(client, appID, platform, stop);
  std::map<std::string, api::AppInfoLocalizationAttributes> infos;
  for (const InfoLocalization& info : readInfoLocalizations(client, appID, stop)) {
    // Entries without a locale can't be joined and are dropped. For a repeated locale the later
    // entry replaces the earlier: "Ruhe" then "Ruhe 2", both de-DE, leaves "Ruhe 2".
    if (info.attributes && info.attributes->locale) infos.insert_or_assign(*info.attributes->locale, *info.attributes);
  }
  std::vector<MetadataReport> reports;
  for (const Localization& localization : listing.localizations) {
    if (!localization.attributes || !localization.attributes->locale) continue;
    auto info = infos.find(*localization.attributes->locale);
    reports.push_back(makeReport(appID, platform, listing.version, *localization.attributes,
                                 info == infos.end() ? nullptr : &info->second));
  }
  // Two "en-US" entries fall through to the plain comparison and count as equal, which keeps the
  // ordering valid; the stable sort then leaves reports of the same locale in the order they were
  // received.
  std::stable_sort(reports.begin(), reports.end(), [](const MetadataReport& a, const MetadataReport& b) {
    const bool aEnglish = a.locale == "en-US";
    const bool bEnglish = b.locale == "en-US";
    if (aEnglish != bEnglish) return aEnglish;
    return a.locale < b.locale;
  });
  return reports;
}

MetadataReport report(client::ASCClient& client, std::string_view appID, api::Platform platform,
                      std::string_view locale, std::stop_token stop) {
  const Listing listing = readListing(client, appID, platform, stop);
  const api::AppStoreVersionLocalizationAttributes* chosen = nullptr;
  for (const Localization& localization : listing.localizations) {
    // An absent locale compares unequal to any text, so it needs no check of its own. `chosen`
    // points into `listing`, which must stay unchanged until the report is made.
    if (localization.attributes && localization.attributes->locale == locale) {
      chosen = &*localization.attributes;
      break;
    }
  }
  // Only a code without "-" falls back to a region: "pt" matches "pt-PT", while "en-GB" never
  // settles for "en-US". The "-" in the prefix keeps a short code from matching a longer language
  // code that starts with the same letters.
  if (!chosen && locale.find('-') == std::string_view::npos) {
    const std::string prefix = std::string(locale) + "-";
    for (const Localization& localization : listing.localizations) {
      if (localization.attributes && localization.attributes->locale &&
          localization.attributes->locale->starts_with(prefix)) {
        chosen = &*localization.attributes;
        break;
      }
    }
  }
  if (!chosen) {
    std::vector<std::string> available;
    for (const Localization& localization : listing.localizations) {
      if (localization.attributes && localization.attributes->locale) available.push_back(*localization.attributes->locale);
    }
    std::sort(available.begin(), available.end());
    // A version without a version string is named by its id instead.
    throw api::ASCError::notFound("Locale " + std::string(locale) + " not found on version " +
                                  ListingVersions::versionString(listing.version).value_or(listing.version.id) +
                                  "; available: " + platform::joined(available, ", "));
  }
  const api::AppInfoLocalizationAttributes* info = nullptr;
  // Requested only once a locale is chosen, so a refusal costs no app-info requests. The vector
  // must outlive `info`, which points into it.
  const std::vector<InfoLocalization> infos = readInfoLocalizations(client, appID, stop);
  for (const InfoLocalization& candidate : infos) {
    // Compares with the locale found, not the one asked for: "de" has become "de-DE" by now. The
    // first match wins here, whereas reports() keeps the last.
    if (candidate.attributes && candidate.attributes->locale == chosen->locale) {
      info = &*candidate.attributes;
      break;
    }
  }
  return makeReport(appID, platform, listing.version, *chosen, info);
}

}  // namespace Metadata

}  // namespace cvn::localization
