/*
 * Builds a change set that copies the en-US support and privacy policy URLs into locales where
 * they are blank. The plan function picks the version being prepared, reads its localizations,
 * then does the same for the working app info, and both reads go through the one template fill.
 * Each call of fill appends to a shared item list, which is why support updates precede privacy
 * updates. Nothing is sent back to the server; the result is only a plan plus warnings.
 */
#include "core/localization/backfill_urls.h"

#include <optional>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization::BackfillURLs {

namespace {

using changes::ChangeItem;

constexpr std::string_view kReferenceLocale = "en-US";

// A localization without a locale never counts as the reference.
bool isReference(const std::optional<std::string>& locale) {
  return locale && ListingVersions::sameText(*locale, kReferenceLocale);
}

// Plans `url` of the en-US localization into every other localization whose `url` is blank.
// Returns false, planning nothing, when en-US has no such URL.
template <class A>
bool fill(const std::vector<api::Resource<A>>& localizations, std::optional<std::string> A::*url,
          std::string_view field, std::vector<ChangeItem>& items) {
  std::string source;
  for (const auto& localization : localizations) {
    if (localization.attributes && isReference(localization.attributes->locale)) {
      source = platform::trimWhitespace((*localization.attributes).*url ? *((*localization.attributes).*url) : "");
      break;
    }
  }
  // Covers both a missing en-US localization and a blank URL, and returns before any item is
  // added.
  if (source.empty()) return false;
  for (const auto& localization : localizations) {
    // Without a locale a localization cannot be named in the plan; it is passed over.
    if (!localization.attributes || !localization.attributes->locale) continue;
    const A& attributes = *localization.attributes;
    // Skips every en-US entry, not just the one the source came from, so a blank duplicate is not
    // filled.
    if (isReference(attributes.locale)) continue;
    const std::optional<std::string>& current = attributes.*url;
    // Trimming serves only the blank test; the item below records the untrimmed current value as
    // the old one, or no value if the field was absent.
    if (!platform::trimWhitespace(current.value_or("")).empty()) continue;
    items.push_back(ChangeItem{std::string(ChangeItem::updateAction), localization.type, localization.id,
                               std::string(field), attributes.locale, current, source, std::nullopt});
  }
  return true;
}

}  // namespace

Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string platformValue(api::platformRawValue(platform));
  std::vector<ListingVersions::Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  // Points into versions, so that vector must stay alive and unmodified until the change set has
  // been built.
  const ListingVersions::Version* chosen = ListingVersions::firstEditableOrWaiting(versions);
  // Thrown before any localization is read, so a refusal costs only the version lookup.
  if (!chosen) throw api::ASCError::notFound("No editable " + platformValue + " version; run create-version first");

  Plan result;
  std::vector<ChangeItem> items;

  auto versionLocalizations = client.list<api::AppStoreVersionLocalizationAttributes>(
      client::Endpoint::versionLocalizations(chosen->id), stop);
  // The member pointer selects which URL fill reads, and the field name must match it because it
  // goes into the plan unchecked.
  if (!fill(versionLocalizations.data, &api::AppStoreVersionLocalizationAttributes::supportUrl, "supportUrl", items)) {
    result.warnings.emplace_back(noSupportURLWarning);
  }

  auto infos = client.list<api::AppInfoAttributes>(client::Endpoint::appInfos(appID), stop);
  // An app without a working app info gets no privacy updates and no warning either; the warning
  // is kept for an en-US URL that is missing.
  if (std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos.data)) {
    auto infoLocalizations =
        client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop);
    if (!fill(infoLocalizations.data, &api::AppInfoLocalizationAttributes::privacyPolicyUrl, "privacyPolicyUrl",
              items)) {
      result.warnings.emplace_back(noPrivacyURLWarning);
    }
  }

  result.changeSet = changes::ChangeSet::create({.command = std::string(command),
                                                 .accountKeyID = accountKeyID,
                                                 .appID = appID,
                                                 .platform = platformValue,
                                                 .version = ListingVersions::versionString(*chosen),
                                                 .versionID = chosen->id,
                                                 .state = ListingVersions::state(*chosen),
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

}  // namespace cvn::localization::BackfillURLs
