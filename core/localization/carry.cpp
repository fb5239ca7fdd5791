/*
 * Plans copying release notes or promotional text from the newest shipped version into blank
 * locales of the version being prepared. The plan function finds both versions, indexes the
 * shipped texts by locale, then walks the target's localizations and sorts each into an update,
 * kept or noSource. The Field value selects the attribute read, the name written into the plan and
 * the command. If either version is missing, the result carries only a reason and nothing is
 * thrown for it.
 */
#include "core/localization/carry.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/api/app_records.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"
#include "core/platform/text.h"

namespace cvn::localization::Carry {

namespace {

using api::AppStoreVersionLocalizationAttributes;
using changes::ChangeItem;

// Returns a reference into attributes, so the result is valid only as long as the localization it
// came from.
const std::optional<std::string>& fieldValue(const AppStoreVersionLocalizationAttributes& attributes, Field field) {
  return field == Field::whatsNew ? attributes.whatsNew : attributes.promotionalText;
}

// Only the reason is set; the change set and both locale lists keep their defaults, so callers
// should look at the reason first.
Plan nothingToDo(std::string reason) {
  Plan plan;
  plan.nothingToDo = std::move(reason);
  return plan;
}

}  // namespace

std::string_view rawValue(Field field) { return field == Field::whatsNew ? "whatsNew" : "promotionalText"; }

// The inverse of rawValue. Matching is exact, so "whatsnew" gives nullopt.
std::optional<Field> fieldFromRawValue(std::string_view text) {
  if (text == "whatsNew") return Field::whatsNew;
  if (text == "promotionalText") return Field::promotionalText;
  return std::nullopt;
}

std::string_view command(Field field) { return field == Field::whatsNew ? "carry-notes" : "carry-promo"; }

std::string noEditableVersion(api::Platform platform) {
  return "no editable " + std::string(api::platformRawValue(platform)) + " version";
}

Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, Field field, std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string platformValue(api::platformRawValue(platform));
  std::vector<ListingVersions::Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  // Both target and source point into versions, which must not change or go away before the plan
  // is complete.
  const ListingVersions::Version* target = ListingVersions::firstEditableOrWaiting(versions);
  if (!target) return nothingToDo(noEditableVersion(platform));
  const ListingVersions::Version* source = ListingVersions::firstLive(versions);
  if (!source) return nothingToDo("no shipped " + platformValue + " version (first release)");

  // Keyed by the NFC form so that locale codes match under canonical equivalence; a later
  // localization of the same locale replaces an earlier one.
  std::map<std::string, std::string> sourceTexts;
  auto sourceLocalizations =
      client.list<AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(source->id), stop);
  for (const auto& localization : sourceLocalizations.data) {
    if (!localization.attributes || !localization.attributes->locale) continue;
    // A blank shipped text is stored as an empty string, so the locale is found later but still
    // counts as having no text. A blank duplicate also overwrites an earlier filled one.
    sourceTexts[platform::nfc(*localization.attributes->locale)] =
        platform::trimWhitespace(fieldValue(*localization.attributes, field).value_or(""));
  }
  // Only promotional text falls back to en-US. If fr-FR has no shipped text and en-US has "Hello",
  // promotional text plans "Hello" for fr-FR, while release notes list fr-FR in noSource.
  std::string fallback;
  if (field == Field::promotionalText) {
    if (auto it = sourceTexts.find("en-US"); it != sourceTexts.end()) fallback = it->second;
  }

  Plan result;
  std::vector<ChangeItem> items;
  auto targetLocalizations =
      client.list<AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(target->id), stop);
  for (const auto& localization : targetLocalizations.data) {
    if (!localization.attributes || !localization.attributes->locale) continue;
    const std::string& locale = *localization.attributes->locale;
    const std::optional<std::string>& current = fieldValue(*localization.attributes, field);
    // Text already on the target wins, even if it differs from the shipped one; only absent or
    // whitespace-only values are filled.
    if (!platform::trimWhitespace(current.value_or("")).empty()) {
      result.kept.push_back(locale);
      continue;
    }
    std::string text;
    // The lookup key is normalized just as the stored keys were; a raw locale could miss its
    // entry.
    if (auto it = sourceTexts.find(platform::nfc(locale)); it != sourceTexts.end()) text = it->second;
    if (text.empty()) text = fallback;
    if (text.empty()) {
      result.noSource.push_back(locale);
      continue;
    }
    // The old value is the untrimmed current one, while the new text was trimmed when it was
    // indexed.
    items.push_back(ChangeItem{std::string(ChangeItem::updateAction), localization.type, localization.id,
                               std::string(rawValue(field)), locale, current, std::move(text), std::nullopt});
  }
  // The two locale lists are sorted for a stable report; the items keep the order in which the
  // target's localizations were returned.
  std::sort(result.kept.begin(), result.kept.end());
  std::sort(result.noSource.begin(), result.noSource.end());
  // The change set is created even when no locale needed filling. Its version, id and state
  // describe the target, not the shipped source.
  result.changeSet = changes::ChangeSet::create({.command = std::string(command(field)),
                                                 .accountKeyID = accountKeyID,
                                                 .appID = appID,
                                                 .platform = platformValue,
                                                 .version = ListingVersions::versionString(*target),
                                                 .versionID = target->id,
                                                 .state = ListingVersions::state(*target),
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

}  // namespace cvn::localization::Carry
