/*
 * Compares given listing texts with what the server holds and collects the differences in a change
 * set, writing nothing itself. A version is chosen first, even when only a name or subtitle is
 * given, because the change set records it. Then come up to two passes, one over the version's
 * localization and one over the app info's, and each reads its lists only if a field of its group
 * was given. Both passes append to the same two vectors, which puts version texts before app info
 * texts.
 */
#include "core/localization/locale_write.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_versions.h"

namespace cvn::localization::LocaleWrite {

namespace {

using api::AppInfoAttributes;
using api::AppInfoLocalizationAttributes;
using api::AppStoreVersionLocalizationAttributes;
using changes::ChangeItem;

// Pairs a field's key in LocaleFields with a pointer to the matching attribute member, so that one
// compare() serves both attribute types.
template <class A>
struct FieldAccess {
  std::string_view name;
  std::optional<std::string> A::*value;
};

// The updates follow this order, whatever the order of the given keys. A name in
// LocaleFields::versionFields() without an entry here would cause the read but never be compared.
constexpr std::array<FieldAccess<AppStoreVersionLocalizationAttributes>, 4> kVersionFieldOrder{{
    {"keywords", &AppStoreVersionLocalizationAttributes::keywords},
    {"promotionalText", &AppStoreVersionLocalizationAttributes::promotionalText},
    {"whatsNew", &AppStoreVersionLocalizationAttributes::whatsNew},
    {"description", &AppStoreVersionLocalizationAttributes::description},
}};

constexpr std::array<FieldAccess<AppInfoLocalizationAttributes>, 2> kAppInfoFieldOrder{{
    {"name", &AppInfoLocalizationAttributes::name},
    {"subtitle", &AppInfoLocalizationAttributes::subtitle},
}};

bool holdsAny(const LocaleFields& fields, const std::set<std::string, std::less<>>& names) {
  // Only the key is tested, so a field given with an empty text counts as given.
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return fields.values().contains(name); });
}

// The first localization of `locale`, or nullptr.
template <class A>
const api::Resource<A>* findLocale(const std::vector<api::Resource<A>>& localizations, const std::string& locale) {
  // The result points into the vector passed in, so the caller has to keep that vector alive while
  // using it.
  for (const auto& localization : localizations) {
    if (localization.attributes && localization.attributes->locale &&
        ListingVersions::sameText(*localization.attributes->locale, locale)) {
      return &localization;
    }
  }
  return nullptr;
}

// Appends an update for each given text that differs from the localization's value (an absent
// value counts as empty), and the names of equal ones to `unchanged`.
template <class A, std::size_t N>
void compare(const api::Resource<A>& localization, const std::array<FieldAccess<A>, N>& order,
             const LocaleFields& fields, const std::string& locale, std::vector<ChangeItem>& items,
             std::vector<std::string>& unchanged) {
  for (const auto& field : order) {
    auto given = fields.values().find(field.name);
    if (given == fields.values().end()) continue;
    // The attributes are dereferenced without a check because findLocale returns only
    // localizations that have them.
    const std::optional<std::string>& current = (*localization.attributes).*field.value;
    // An empty text given for an absent value is therefore unchanged, while an empty text given
    // for "Old" becomes an update that clears it.
    if (ListingVersions::sameText(given->second, current.value_or(""))) {
      unchanged.emplace_back(field.name);
      continue;
    }
    // The old value is stored as read, so an absent one stays nullopt and does not turn into an
    // empty text.
    items.push_back(ChangeItem{std::string(ChangeItem::updateAction), localization.type, localization.id,
                               std::string(field.name), locale, current, given->second, std::nullopt});
  }
}

}  // namespace

changes::ChangeSet plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                        api::Platform platform, const std::string& locale, const LocaleFields& fields,
                        std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string platformValue(api::platformRawValue(platform));
  std::vector<ListingVersions::Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  if (versions.empty()) throw api::ASCError::notFound("App " + appID + " has no " + platformValue + " version");
  // The choice may fall on a version older than the latest. It is used until the change set is
  // built, so `versions` must stay alive and unmodified until then.
  const ListingVersions::Version* chosen = ListingVersions::firstEditableOrWaiting(versions);
  if (!chosen) {
    // front() is valid here, since an empty list was refused above.
    throw api::ASCError::notFound("No editable " + platformValue + " version. Latest is " +
                                  ListingVersions::state(versions.front()).value_or("?") +
                                  "; run create-version first");
  }
  const std::optional<std::string> versionString = ListingVersions::versionString(*chosen);

  std::vector<ChangeItem> items;
  std::vector<std::string> unchanged;

  if (holdsAny(fields, LocaleFields::versionFields())) {
    auto localizations = client.list<AppStoreVersionLocalizationAttributes>(
        client::Endpoint::versionLocalizations(chosen->id), stop);
    const auto* localization = findLocale(localizations.data, locale);
    // Planning never adds a locale; a missing one ends the whole plan. The message names the
    // version by its ID when it has no version string.
    if (!localization) {
      throw api::ASCError::notFound("No " + locale + " localization on version " + versionString.value_or(chosen->id) +
                                    ". Run add first");
    }
    compare(*localization, kVersionFieldOrder, fields, locale, items, unchanged);
  }

  // A refusal in this block also discards the updates gathered above, so the caller never gets
  // half a plan. With keywords and name given, a locale that only the version has still throws.
  if (holdsAny(fields, LocaleFields::appInfoFields())) {
    auto infos = client.list<AppInfoAttributes>(client::Endpoint::appInfos(appID), stop);
    std::optional<api::Resource<AppInfoAttributes>> info = AppInfoAttributes::workingInfo(infos.data);
    if (!info) throw api::ASCError::notFound("App " + appID + " has no appInfo");
    auto localizations =
        client.list<AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop);
    const auto* localization = findLocale(localizations.data, locale);
    if (!localization) throw api::ASCError::notFound("No " + locale + " appInfo localization. Run add first");
    compare(*localization, kAppInfoFieldOrder, fields, locale, items, unchanged);
  }

  // When all given texts already match, the set is still created, with no items and the field
  // names in `unchanged`.
  return changes::ChangeSet::create({.command = std::string(command),
                                     .accountKeyID = accountKeyID,
                                     .appID = appID,
                                     .platform = platformValue,
                                     .version = versionString,
                                     .versionID = chosen->id,
                                     .state = ListingVersions::state(*chosen),
                                     .items = std::move(items),
                                     .unchanged = std::move(unchanged),
                                     .now = now});
}

}  // namespace cvn::localization::LocaleWrite
