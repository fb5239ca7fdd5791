/*
 * Works out the changes that complete the localizations of an app's editable version and returns
 * them as a plan. plan() loads one snapshot, stops early if the newest version is live or locked,
 * and otherwise builds a Listing, picks an English source locale and chooses one of three modes.
 * The mode's function puts ready texts into the listing's fills and returns what still needs
 * translating; translations and promotional texts join the fills, which then become writes per
 * locale. current() shows the state before the run throughout, while filled() shows what the run
 * has added.
 */
#include "core/localization/smart_update.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/ai/ai_error.h"
#include "core/api/locales.h"
#include "core/api/asc_error.h"
#include "core/localization/listing_plan_steps.h"
#include "core/localization/listing_versions.h"
#include "core/localization/listing_writes.h"
#include "core/localization/localization_snapshot.h"
#include "core/platform/text.h"

namespace cvn::localization::SmartUpdate {

namespace {

using Attributes = api::AppStoreVersionLocalizationAttributes;
using ai::FieldMap;

constexpr std::string_view kDescription = "description";
constexpr std::string_view kPromotionalText = "promotionalText";
constexpr std::string_view kSupportURL = "supportUrl";
constexpr std::string_view kWhatsNew = "whatsNew";

// The fields a new locale takes from its live localization (else the live en-US one).
constexpr std::array<std::string_view, 3> kNewLocaleFields{"keywords", kSupportURL, kDescription};
// The fields COPY takes from the live version.
constexpr std::array<std::string_view, 3> kCopiedFields{kWhatsNew, kDescription, kSupportURL};
// The fields a first release fills from the source.
constexpr std::array<std::string_view, 2> kFirstReleaseFields{kDescription, kPromotionalText};

// An absent state counts as not live.
bool isLiveState(const std::optional<std::string>& state) { return state && api::VersionState(*state).isLive(); }

// One run's picture of the listing: the editable version's localizations, the locales the live
// version adds, and what the run fills in per locale.
struct Listing {
  // Held by reference, and the pointers below lead into it too, so the snapshot must outlive the
  // Listing.
  const LocalizationSnapshot& snapshot;
  std::map<std::string, const LocalizationSnapshot::Localization*> targets;  // by locale
  const Attributes* englishShipped = nullptr;
  std::map<std::string, FieldMap> newLocales;  // locale to what the live version gives it
  std::vector<std::string> all;                // every locale, ascending
  std::map<std::string, FieldMap> fills;

  explicit Listing(const LocalizationSnapshot& snapshot) : snapshot(snapshot) {
    for (const auto& localization : snapshot.targets) {
      // A localization without a locale can't be keyed and is left out; if two share a locale, the
      // later one stays.
      if (localization.attributes && localization.attributes->locale) {
        targets.insert_or_assign(*localization.attributes->locale, &localization);
      }
    }
    // This has to be set before the next loop, because live() falls back on it.
    if (auto english = snapshot.shipped.find(std::string(ListingPlanSteps::sourceLocale));
        english != snapshot.shipped.end()) {
      englishShipped = &english->second;
    }
    for (const auto& [locale, attributes] : snapshot.shipped) {
      if (targets.contains(locale)) continue;
      // The subscript creates the entry even when no field is found, so the locale is still listed
      // and later created.
      FieldMap& fields = newLocales[locale];
      for (std::string_view key : kNewLocaleFields) {
        if (auto text = live(locale, key)) fields.emplace(key, std::move(*text));
      }
    }
    for (const auto& [locale, localization] : targets) all.push_back(locale);
    for (const auto& [locale, fields] : newLocales) all.push_back(locale);
    // The two maps share no locale, since the loop above skips those in targets, so the list has
    // no duplicates. Sorting merges the two groups.
    std::sort(all.begin(), all.end());
  }

  // The field as the listing holds it: the editable version's localization, else what a new locale
  // is given from the live version; trimmed, a blank text counting as absent.
  std::optional<std::string> current(const std::string& locale, std::string_view key) const {
    if (auto target = targets.find(locale); target != targets.end() && target->second->attributes) {
      if (auto text = ListingWrites::trimmedValue(key, *target->second->attributes)) return text;
    }
    if (auto added = newLocales.find(locale); added != newLocales.end()) {
      if (auto text = added->second.find(std::string(key)); text != added->second.end()) return text->second;
    }
    return std::nullopt;
  }

  // The live version's text of the locale, else of its en-US localization.
  std::optional<std::string> live(const std::string& locale, std::string_view key) const {
    // The fallback works per field, not per locale: a live German localization with a description
    // but no keywords keeps its description and takes only the keywords from en-US.
    if (auto shipped = snapshot.shipped.find(locale); shipped != snapshot.shipped.end()) {
      if (auto text = ListingWrites::trimmedValue(key, shipped->second)) return text;
    }
    return englishShipped ? ListingWrites::trimmedValue(key, *englishShipped) : std::nullopt;
  }

  bool filled(const std::string& locale, std::string_view key) const {
    // Looks at the run's additions only; text the listing held before is found by current().
    auto found = fills.find(locale);
    return found != fills.end() && found->second.contains(std::string(key));
  }
  void fill(const std::string& locale, std::string_view key, std::string text) {
    // A later fill for the same key replaces the earlier one.
    fills[locale].insert_or_assign(std::string(key), std::move(text));
  }
};

// "en-US" when the listing has it, else the first English locale in order.
std::optional<std::string> sourceLocale(const std::vector<std::string>& all) {
  const std::string english(ListingPlanSteps::sourceLocale);
  if (std::find(all.begin(), all.end(), english) != all.end()) return english;
  // For "de-DE", "en-AU", "en-GB" the result is "en-AU", as the list is in ascending order.
  for (const std::string& locale : all) {
    if (api::Locales::isEnglish(locale)) return locale;
  }
  return std::nullopt;
}

// What a mode hands back to plan(): the source texts to translate from, the fields wanted per
// locale, and the locales left as they are. Texts that need no translation go straight into
// Listing::fills.
struct Rules {
  FieldMap sourceFields;
  std::map<std::string, std::set<std::string>> requests;
  std::vector<std::string> kept;
};

Rules firstRelease(Listing& listing, const std::string& source) {
  Rules rules;
  for (std::string_view key : kFirstReleaseFields) {
    // A field the source lacks is not entered, so it never counts as missing in another locale. If
    // the source has neither field, all other locales end up in kept.
    if (auto text = listing.current(source, key)) rules.sourceFields.emplace(key, std::move(*text));
  }
  for (const std::string& locale : listing.all) {
    if (locale == source) continue;
    std::vector<std::string> missing;
    for (const auto& [key, text] : rules.sourceFields) {
      if (!listing.current(locale, key)) missing.push_back(key);
    }
    if (missing.empty()) {
      rules.kept.push_back(locale);
    } else if (api::Locales::isEnglish(locale)) {
      // Other English locales get the source text word for word. A French locale that has a
      // description but no promotional text would instead be queued for the promotional text
      // alone.
      for (const std::string& key : missing) listing.fill(locale, key, rules.sourceFields.at(key));
    } else {
      rules.requests[locale].insert(missing.begin(), missing.end());
    }
  }
  return rules;
}

Rules translate(Listing& listing, const std::string& source) {
  Rules rules;
  // The dereference relies on plan() choosing this mode only when the source has a What's New
  // text.
  const std::string whatsNew = *listing.current(source, kWhatsNew);
  rules.sourceFields.emplace(kWhatsNew, whatsNew);
  // Needed as source text for locales that turn out to have no description of their own.
  if (auto description = listing.current(source, kDescription)) rules.sourceFields.emplace(kDescription, *description);
  // Unchanged since the live version: each locale can keep its own live What's New.
  std::optional<std::string> shippedWhatsNew;
  if (listing.englishShipped) shippedWhatsNew = ListingWrites::trimmedValue(kWhatsNew, *listing.englishShipped);
  // Without a live en-US What's New this is false, and locales that need the text go to
  // translation.
  const bool unchanged = shippedWhatsNew && ListingVersions::sameText(*shippedWhatsNew, whatsNew);

  for (const std::string& locale : listing.all) {
    if (locale == source) continue;
    if (listing.current(locale, kWhatsNew)) {
      rules.kept.push_back(locale);
      continue;
    }
    if (api::Locales::isEnglish(locale)) {
      listing.fill(locale, kWhatsNew, whatsNew);
      continue;
    }
    std::optional<std::string> own;
    // Reads the shipped text directly and not through live(), which would fall back to en-US and
    // pass English text off as the locale's own.
    if (auto shipped = listing.snapshot.shipped.find(locale); unchanged && shipped != listing.snapshot.shipped.end()) {
      own = ListingWrites::trimmedValue(kWhatsNew, shipped->second);
    }
    if (own) {
      listing.fill(locale, kWhatsNew, std::move(*own));
      continue;
    }
    // Reached by non-English locales without a What's New to reuse. One that also lacks a
    // description asks for both fields in the same request.
    std::set<std::string>& fields = rules.requests[locale];
    fields.insert(std::string(kWhatsNew));
    if (!listing.current(locale, kDescription)) fields.insert(std::string(kDescription));
  }
  // A URL needs no translation, so the source's is copied to every locale without one. This takes
  // its own loop because the one above moves on early for kept, English and reused locales.
  if (auto supportURL = listing.current(source, kSupportURL)) {
    for (const std::string& locale : listing.all) {
      if (!listing.current(locale, kSupportURL)) listing.fill(locale, kSupportURL, *supportURL);
    }
  }
  return rules;
}

Rules copy(Listing& listing) {
  for (const std::string& locale : listing.all) {
    for (std::string_view key : kCopiedFields) {
      // Reads live() and never asks current(), so a live text is filled in even where the editable
      // version holds a different one. A field that neither the live locale nor live en-US has is
      // not filled.
      if (auto text = listing.live(locale, key)) listing.fill(locale, key, std::move(*text));
    }
  }
  // Empty rules mean that nothing is translated and no locale is reported as kept.
  return Rules{};
}

}  // namespace

std::string_view rawValue(Mode mode) {
  switch (mode) {
    case Mode::firstRelease:
      return "FIRST RELEASE";
    case Mode::copy:
      return "COPY";
    case Mode::translate:
      return "TRANSLATE";
  }
  // Only a value outside the three enumerators gets here.
  return "";
}

std::optional<Mode> modeFromRawValue(std::string_view text) {
  for (Mode mode : {Mode::firstRelease, Mode::copy, Mode::translate}) {
    // The comparison is exact, so "copy" in lower case gives nullopt.
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

LocalizationPlan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
                      api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
                      std::stop_token stop) {
  const LocalizationSnapshot snapshot = LocalizationSnapshot::load(client, appID, platform, stop);
  const std::string newestVersion = ListingVersions::versionString(snapshot.newest).value_or("?");
  const std::optional<std::string> newestState = ListingVersions::state(snapshot.newest);
  // Checked before the missing target below, so a live newest version gives an ordinary result
  // with a message and not an error.
  if (isLiveState(newestState)) {
    LocalizationPlan live(newestVersion, std::nullopt);
    live.nothingToDo = "v" + newestVersion + " is live; no updates needed";
    return live;
  }
  if (!snapshot.target) {
    throw api::ASCError::invalidInput("v" + newestVersion + " is " + newestState.value_or("?") +
                                      "; its metadata is locked");
  }
  const LocalizationSnapshot::Version& target = *snapshot.target;
  // The backend is named once it translated.
  LocalizationPlan result(ListingVersions::versionString(target).value_or("?"), std::nullopt);

  Listing listing(snapshot);
  const std::optional<std::string> source = sourceLocale(listing.all);
  if (!source) throw api::ASCError::notFound("v" + result.version + " has no English localization to work from");

  // Without a live version the mode is FIRST RELEASE. With one, the source's What's New decides:
  // if it is written the others are derived from it (TRANSLATE), if it is blank or absent the live
  // texts are reused (COPY).
  Mode mode = Mode::copy;
  if (!snapshot.production) {
    mode = Mode::firstRelease;
  } else if (listing.current(*source, kWhatsNew)) {
    mode = Mode::translate;
  }
  result.mode = std::string(rawValue(mode));

  Rules rules;
  switch (mode) {
    case Mode::firstRelease:
      rules = firstRelease(listing, *source);
      break;
    case Mode::translate:
      rules = translate(listing, *source);
      break;
    case Mode::copy:
      rules = copy(listing);
      break;
  }
  result.kept = std::move(rules.kept);

  if (!rules.requests.empty()) {
    // A backend is required only once something needs translating, so runs that merely copy texts
    // work without one. The error names the locales concerned.
    if (!options.translator) {
      std::vector<std::string> codes;
      for (const auto& [locale, fields] : rules.requests) codes.push_back(locale);
      throw ai::AIError::unavailable(platform::joined(codes, ", ") + " need translating; no AI backend");
    }
    ai::Translator::Batch batch = LocalizationPlan::translate(rules.requests, rules.sourceFields, *options.translator, stop);
    // Comes before the loop below, which moves the texts out of the batch.
    result.takeTranslation(batch, *options.translator);
    for (auto& [locale, fields] : batch.translations) {
      for (auto& [key, text] : fields) listing.fill(locale, key, std::move(text));
    }
  }

  if (snapshot.production) {
    for (const std::string& locale : listing.all) {
      // Both checks are needed because current() doesn't see fills. Text that was there before or
      // was added by this run is kept; only a gap takes the live text.
      if (listing.current(locale, kPromotionalText) || listing.filled(locale, kPromotionalText)) continue;
      if (auto text = listing.live(locale, kPromotionalText)) listing.fill(locale, kPromotionalText, std::move(*text));
    }
  }

  ListingWrites writes;
  for (const std::string& locale : listing.all) {
    FieldMap fields;
    // A locale without fills goes on with an empty map and still has its description settled
    // below.
    if (auto filled = listing.fills.find(locale); filled != listing.fills.end()) fields = filled->second;
    if (auto existing = listing.targets.find(locale); existing != listing.targets.end()) {
      const LocalizationSnapshot::Localization& localization = *existing->second;
      const std::optional<std::string> description =
          localization.attributes ? ListingWrites::value(kDescription, *localization.attributes) : std::nullopt;
      writes.settleDescription(fields, description, locale, snapshot.hasSubscriptions, snapshot.privacyURL,
                               options.legalFooter, stop);
      writes.updateItems(localization, fields);
    } else {
      // A new locale starts from its live texts, and the run's fills replace those with the same
      // key. In TRANSLATE mode, for instance, What's New joins the keywords, support URL and
      // description. at() finds an entry because every listed locale outside targets is in
      // newLocales.
      FieldMap created = listing.newLocales.at(locale);
      for (auto& [key, text] : fields) created.insert_or_assign(key, std::move(text));
      // The locale doesn't exist in the editable version yet, so there is no present description
      // to pass, hence the nullopt.
      writes.settleDescription(created, std::nullopt, locale, snapshot.hasSubscriptions, snapshot.privacyURL,
                               options.legalFooter, stop);
      writes.createVersionLocalization(locale, target.id, created);
    }
  }

  // A first release is left out, as the App Store takes What's New only for updates. For the rest,
  // a locale is named when it had no text before and got none in this run.
  if (snapshot.production) {
    std::vector<std::string> withoutWhatsNew;
    for (const std::string& locale : listing.all) {
      if (!listing.current(locale, kWhatsNew) && !listing.filled(locale, kWhatsNew)) withoutWhatsNew.push_back(locale);
    }
    if (!withoutWhatsNew.empty()) {
      result.warnings.push_back("no What's New for " + platform::joined(withoutWhatsNew, ", ") +
                                "; review submission will fail until it is written");
    }
  }

  result.missing = api::Locales::resolveList(listing.all);
  // Comes last because it takes over the collected writes, once the kept, missing and warning
  // lists are set.
  ListingPlanSteps::finish(result, std::move(writes), options.legalFooter, command, accountKeyID, appID, platform,
                           target, now);
  return result;
}

}  // namespace cvn::localization::SmartUpdate
