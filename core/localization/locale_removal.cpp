/*
 * Turns a request to drop locales into a change set of DELETE steps without sending any of them.
 * The base locale is refused before the first read, then the versions are read and the newest is
 * tested for being editable, and only then are its localizations listed. These are indexed by
 * normalized locale, and each wanted locale is looked up in that index: a hit becomes one step, a
 * miss is only reported. The index holds pointers into the list that was read, so that list has to
 * outlive the lookups.
 */
#include "core/localization/locale_removal.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization::LocaleRemove {

namespace {

using Localization = api::Resource<api::AppStoreVersionLocalizationAttributes>;
using ListingVersions::Version;

constexpr std::string_view kLocalizationsPath = "/v1/appStoreVersionLocalizations/";

// Letter case still counts under canonical equivalence, so "en-us" is not taken for the base
// locale.
bool isBaseLocale(std::string_view locale) { return platform::canonicallyEqual(locale, baseLocale); }

}  // namespace

changes::ChangeItem removalItem(const Localization& localization) {
  const std::string path = std::string(kLocalizationsPath) + localization.id;
  // Without attributes the locale stays nullopt and the step is still built, since the ID alone
  // addresses the resource.
  const std::optional<std::string> locale =
      localization.attributes ? localization.attributes->locale : std::optional<std::string>();

  changes::ChangeRequest request;
  request.method = "DELETE";
  request.path = path;
  // Still there before the write; gone once it is done (a 404 read counts as null).
  request.precondition = changes::ChangeRequest::Check{path, std::nullopt, "data.id", api::JSONValue(localization.id),
                                                       std::nullopt};
  request.verify = changes::ChangeRequest::Check{path, std::nullopt, "data.id", api::JSONValue(), std::nullopt};
  // Lets the other removals go ahead when this one fails.
  request.independent = true;
  // The locale goes in twice, as the item's locale and as its old value; the new value is nullopt
  // because nothing replaces it.
  return changes::ChangeItem::request(localization.type, localization.id, "remove locale", locale, locale,
                                      std::nullopt, request);
}

Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, api::Platform platform,
          const std::vector<std::string>& locales, std::chrono::system_clock::time_point now, std::stop_token stop) {
  // A single base locale in the list refuses the whole request, even if the other locales could be
  // removed.
  if (std::any_of(locales.begin(), locales.end(), [](const std::string& locale) { return isBaseLocale(locale); })) {
    throw api::ASCError::invalidInput("en-US is the base locale and is never removed");
  }

  const std::vector<Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  const std::string platformValue(api::platformRawValue(platform));
  if (versions.empty()) {
    throw api::ASCError::notFound("No " + platformValue + " versions on app " + std::string(appID));
  }

  // Only the newest version counts: an older one being prepared does not make the newest editable.
  const Version& version = versions.front();
  const std::optional<std::string> versionString = ListingVersions::versionString(version);
  // A version without a state becomes "?", which does not pass the editable check below.
  const std::string state = ListingVersions::state(version).value_or("?");
  if (!api::VersionState(state).isEditable()) {
    throw api::ASCError::invalidInput("Newest version " + versionString.value_or("?") + " is " + state +
                                      "; locales can only be removed from a version still being prepared");
  }

  const std::vector<Localization> read =
      client.list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(version.id), stop)
          .data;
  // Keyed by locale under canonical equivalence; the first localization read for a locale wins.
  std::map<std::string, const Localization*> byLocale;
  std::vector<std::string> readLocales;  // as read, one per key
  for (const Localization& localization : read) {
    // A localization without a locale can be neither matched nor named, so it never gets a removal
    // step.
    if (!localization.attributes || !localization.attributes->locale) continue;
    const std::string& locale = *localization.attributes->locale;
    // emplace keeps an existing key and reports false, so a second "fr-FR" changes neither the
    // index nor readLocales.
    if (byLocale.emplace(platform::nfc(locale), &localization).second) readLocales.push_back(locale);
  }

  std::vector<std::string> wanted = locales;
  // Here the wanted locales come from the index's own keys, so none can end up in `missing`.
  // Sorting makes the item order independent of the server's: fr-FR, en-US, de-DE gives de-DE,
  // fr-FR.
  if (wanted.empty()) {
    for (const std::string& locale : readLocales) {
      if (!isBaseLocale(locale)) wanted.push_back(locale);
    }
    std::sort(wanted.begin(), wanted.end());
  }

  Plan result;
  std::vector<changes::ChangeItem> items;
  for (const std::string& locale : wanted) {
    const auto found = byLocale.find(platform::nfc(locale));
    if (found == byLocale.end()) {
      result.missing.push_back(locale);
      continue;
    }
    const Localization& localization = *found->second;
    // The ID becomes the request path: it must name exactly this one resource.
    client::checkPathSegment(localization.id);
    items.push_back(removalItem(localization));
    // Reports the server's spelling, while `missing` keeps the caller's.
    result.removing.push_back(*localization.attributes->locale);
  }

  result.changeSet = changes::ChangeSet::create({.command = "remove",
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .platform = platformValue,
                                                 .version = versionString,
                                                 .versionID = version.id,
                                                 .state = state,
                                                 .items = std::move(items),
                                                 .now = now});
  // Only the plan's own field falls back to "?"; the change set above keeps an absent version
  // string as nullopt.
  result.version = versionString.value_or("?");
  result.state = state;
  return result;
}

}  // namespace cvn::localization::LocaleRemove
