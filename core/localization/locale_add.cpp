/*
 * Plans new localizations for the version being edited, starting from its en-US texts. The
 * snapshot gives the target version and its locales, from which the codes to add follow; the codes
 * that are not English are translated in one batch, and each code then gets its creation requests.
 * A missing target version or en-US source throws before any translation, and an empty list of
 * codes returns early. ListingPlanSteps::finish takes over the collected writes at the end.
 */
#include "core/localization/locale_add.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/ai/ai_error.h"
#include "core/api/locales.h"
#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/listing_plan_steps.h"
#include "core/localization/listing_versions.h"
#include "core/localization/listing_writes.h"
#include "core/localization/localization_snapshot.h"
#include "core/platform/text.h"

namespace cvn::localization::LocaleAdd {

namespace {

using ListingPlanSteps::sourceLocale;
// The en-US fields given to a new locale; What's New only while a version is live.
constexpr std::array<std::string_view, 3> kSourceFields{"description", "keywords", "promotionalText"};

// Compares codes exactly, so a code named in the options is made canonical before it is looked up.
bool contains(const std::vector<std::string>& codes, const std::string& code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The app info being edited, its en-US app name and the locales it has.
struct AppInfoListing {
  std::optional<std::string> id;
  std::optional<std::string> englishName;
  std::vector<std::string> locales;
};

AppInfoListing readAppInfo(client::ASCClient& client, const std::string& appID, std::stop_token stop) {
  AppInfoListing listing;
  const auto infos = client.list<api::AppInfoAttributes>(client::Endpoint::appInfos(appID), stop).data;
  const std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos);
  // With no working info the listing stays empty, and the plan then creates no app-info
  // localizations.
  if (!info) return listing;
  listing.id = info->id;
  const auto localizations =
      client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop).data;
  for (const auto& localization : localizations) {
    if (!localization.attributes || !localization.attributes->locale) continue;
    const std::string& locale = *localization.attributes->locale;
    // The first en-US entry that has a name gives it; later ones do not replace it.
    if (locale == sourceLocale && !listing.englishName) listing.englishName = localization.attributes->name;
    listing.locales.push_back(locale);
  }
  return listing;
}

}  // namespace

LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop) {
  const LocalizationSnapshot snapshot = LocalizationSnapshot::load(client, appID, platform, stop);
  const std::string platformValue(api::platformRawValue(platform));
  if (!snapshot.target) {
    throw api::ASCError::notFound("Cannot add localizations: no editable " + platformValue + " version (newest is " +
                                  ListingVersions::state(snapshot.newest).value_or("?") +
                                  "). Create a new version first");
  }
  const LocalizationSnapshot::Version& target = *snapshot.target;
  const std::string version = ListingVersions::versionString(target).value_or("?");

  const LocalizationSnapshot::Localization* english = ListingPlanSteps::englishSource(snapshot.targets);
  if (!english) throw api::ASCError::notFound("Version " + version + " has no en-US localization to translate from");
  // Refers into the snapshot, which lives until the plan is returned. The dereference counts on
  // englishSource giving a localization that has attributes.
  const api::AppStoreVersionLocalizationAttributes& source = *english->attributes;
  std::vector<std::string> existing;
  for (const auto& localization : snapshot.targets) {
    if (localization.attributes && localization.attributes->locale) existing.push_back(*localization.attributes->locale);
  }

  LocalizationPlan result(version, std::nullopt);  // the backend is named once it translated

  std::vector<std::string> codes;
  if (options.locales) {
    for (const std::string& named : *options.locales) {
      const std::string code = api::Locales::canonical(named);
      // Two spellings of one locale become the same code here and are added once. A repeat is
      // dropped silently, while a locale the version already has is listed as skipped.
      if (contains(codes, code)) continue;
      if (contains(existing, code)) {
        result.skipped.insert_or_assign(code, "already on v" + version);
        continue;
      }
      codes.push_back(code);
    }
  } else {
    codes = api::Locales::resolveList(existing);
  }
  if (codes.empty()) {
    result.nothingToDo = options.locales ? "Nothing to add" : "Nothing to add: every standard language is present";
    return result;
  }

  ai::FieldMap sourceTexts;
  for (std::string_view key : kSourceFields) {
    // A blank en-US field is left out, so it is neither translated nor sent to the new locales.
    if (auto text = ListingWrites::trimmedValue(key, source)) sourceTexts.emplace(key, std::move(*text));
  }
  if (snapshot.production) {
    if (auto text = ListingWrites::trimmedValue("whatsNew", source)) sourceTexts.emplace("whatsNew", std::move(*text));
  }
  std::vector<std::string> toTranslate;
  for (const std::string& code : codes) {
    // English locales take the en-US texts as they are, so adding just those works without a
    // translator.
    if (!api::Locales::isEnglish(code)) toTranslate.push_back(code);
  }

  ai::Translator::Batch translated;
  if (!toTranslate.empty()) {
    if (!options.translator) {
      throw ai::AIError::unavailable("adding " + platform::joined(toTranslate, ", ") + " needs an AI backend");
    }
    std::set<std::string> keys;
    for (const auto& [key, text] : sourceTexts) keys.insert(key);
    std::map<std::string, std::set<std::string>> needed;
    // A new locale has no texts of its own yet, so each code needs the same full set of keys.
    for (const std::string& code : toTranslate) needed.emplace(code, keys);
    translated = LocalizationPlan::translate(needed, sourceTexts, *options.translator, stop);
    result.takeTranslation(translated, *options.translator);
  }

  // Read once for all codes, and after the translation, so a translation that throws ends the plan
  // before these requests.
  const AppInfoListing appInfo = readAppInfo(client, appID, stop);
  const std::optional<std::string> supportURL = ListingWrites::trimmedValue("supportUrl", source);

  ListingWrites writes;
  for (const std::string& code : codes) {
    ai::FieldMap values;
    if (api::Locales::isEnglish(code)) {
      values = sourceTexts;
    } else {
      auto found = translated.translations.find(code);
      // A code that got no translation is left out whole: neither its version localization nor its
      // app-info localization is planned.
      if (found == translated.translations.end()) continue;
      values = found->second;
    }
    // The support URL is copied from en-US and not translated. It is set before the requests are
    // built, so English and translated locales both carry it.
    if (supportURL) values.insert_or_assign("supportUrl", *supportURL);
    // A new locale has no current description, hence nullopt. If the text with its footer is over
    // the limit, the description is dropped from the values, but the localization is still created
    // with the remaining fields.
    writes.settleDescription(values, std::nullopt, code, snapshot.hasSubscriptions, snapshot.privacyURL,
                             options.legalFooter, stop);
    // The app name is copied untranslated, and just where the app info lacks the locale: it may
    // already have one that the version does not.
    if (appInfo.id && appInfo.englishName && !contains(appInfo.locales, code)) {
      writes.createAppInfoLocalization(code, *appInfo.id, *appInfo.englishName);
    }
    writes.createVersionLocalization(code, target.id, values);
  }

  // The command passed on depends on whether locales were named or the whole list was asked for.
  // `writes` is moved from here and must not be used afterwards.
  ListingPlanSteps::finish(result, std::move(writes), options.legalFooter, options.locales ? addCommand : addAllCommand,
                           accountKeyID, appID, platform, target, now);
  return result;
}

}  // namespace cvn::localization::LocaleAdd
