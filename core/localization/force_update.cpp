/*
 * Builds the force-update plan in one pass: load a snapshot, pick the en-US source, translate its
 * texts for the non-English locales, then turn the results into update items. The set of source
 * fields that hold text drives everything after it: what is requested per locale, and what counts
 * as text a failed locale keeps. Refusals are thrown before the translator is called. The snapshot
 * must outlive the loops, because the candidates are pointers into it.
 */
#include "core/localization/force_update.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/api/locales.h"
#include "core/api/asc_error.h"
#include "core/localization/listing_plan_steps.h"
#include "core/localization/listing_versions.h"
#include "core/localization/listing_writes.h"
#include "core/localization/localization_snapshot.h"

namespace cvn::localization::ForceUpdate {

namespace {

// The en-US fields translated anew; What's New only while a version is live. Promotional texts
// are the developer's to keep.
constexpr std::array<std::string_view, 2> kSourceFields{"keywords", "description"};

}  // namespace

// Works on existing localizations only, so the plan holds updates and no creations. `now` is
// passed in rather than read from a clock, which lets tests fix the change set's times.
LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop) {
  const LocalizationSnapshot snapshot = LocalizationSnapshot::load(client, appID, platform, stop);
  if (!snapshot.target) {
    throw api::ASCError::invalidInput("No editable " + std::string(api::platformRawValue(platform)) +
                                      " version (newest is " + ListingVersions::state(snapshot.newest).value_or("?") +
                                      "); create a new version first");
  }
  const LocalizationSnapshot::Version& target = *snapshot.target;
  const std::string version = ListingVersions::versionString(target).value_or("?");
  const LocalizationSnapshot::Localization* english = ListingPlanSteps::englishSource(snapshot.targets);
  if (!english) throw api::ASCError::notFound("v" + version + " has no en-US localization to translate from");
  const api::AppStoreVersionLocalizationAttributes& source = *english->attributes;

  ai::FieldMap sourceTexts;
  for (std::string_view key : kSourceFields) {
    // A blank en-US field is left out altogether, so it is not requested and the other locales
    // keep what they hold there.
    if (auto text = ListingWrites::trimmedValue(key, source)) sourceTexts.emplace(key, std::move(*text));
  }
  if (snapshot.production) {
    if (auto text = ListingWrites::trimmedValue("whatsNew", source)) sourceTexts.emplace("whatsNew", std::move(*text));
  }
  std::set<std::string> keys;
  for (const auto& [key, text] : sourceTexts) keys.insert(key);

  // A localization without a locale counts as English: there is nothing to translate it into.
  std::vector<const LocalizationSnapshot::Localization*> candidates;
  // Keyed by locale: if two localizations shared one, emplace would keep the first entry, the
  // locale would be requested once and both records would receive the same texts.
  std::map<std::string, std::set<std::string>> needed;
  for (const auto& localization : snapshot.targets) {
    if (!localization.attributes || !localization.attributes->locale) continue;
    const std::string& locale = *localization.attributes->locale;
    if (api::Locales::isEnglish(locale)) continue;
    candidates.push_back(&localization);
    needed.emplace(locale, keys);
  }

  ai::Translator::Batch translated = LocalizationPlan::translate(needed, sourceTexts, options.translator, stop);
  LocalizationPlan result(version, std::nullopt);
  result.mode = std::string(mode);
  // Must run before the loop below, which reads `result.failed`. The translations in `translated`
  // are still needed after it.
  result.takeTranslation(translated, options.translator);
  // A locale whose translation failed keeps what it holds: it is left without text only when it had
  // none of the fields translated anew.
  for (const LocalizationSnapshot::Localization* candidate : candidates) {
    const std::string& locale = *candidate->attributes->locale;
    if (!result.failed.contains(locale)) continue;
    // `keys` holds only fields that en-US has text for, so a failed locale with just a promotional
    // text is not counted as keeping text.
    if (std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
          return ListingWrites::trimmedValue(key, *candidate->attributes).has_value();
        })) {
      result.failedKeepingText.insert(locale);
    }
  }

  const std::optional<std::string> supportURL = ListingWrites::trimmedValue("supportUrl", source);
  ListingWrites writes;
  for (const LocalizationSnapshot::Localization* candidate : candidates) {
    const api::AppStoreVersionLocalizationAttributes& attributes = *candidate->attributes;
    const std::string& locale = *attributes.locale;
    auto found = translated.translations.find(locale);
    // A locale without a translation gets no items at all, not even the support URL.
    if (found == translated.translations.end()) continue;
    // A copy, since the support URL and the settled description are added for this record only.
    ai::FieldMap values = found->second;
    // A locale's own support URL wins; a blank one counts as none. For example "  " is replaced by
    // en-US's trimmed URL.
    if (supportURL && !ListingWrites::trimmedValue("supportUrl", attributes)) {
      values.insert_or_assign("supportUrl", *supportURL);
    }
    // Has to come before updateItems, so that the comparison with the stored text sees the
    // description in its final form, footer included. Otherwise a locale that already has the
    // footer would be planned again on each run.
    writes.settleDescription(values, attributes.description, locale, snapshot.hasSubscriptions, snapshot.privacyURL,
                             options.legalFooter, stop);
    writes.updateItems(*candidate, values);
  }

  // Completes `result` with the change set, also when no items were collected; `writes` is moved
  // from and must not be used afterwards.
  ListingPlanSteps::finish(result, std::move(writes), options.legalFooter, command, accountKeyID, appID, platform,
                           target, now);
  return result;
}

}  // namespace cvn::localization::ForceUpdate
