#include "core/localization/legal_audit.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/localization/legal_patterns.h"
#include "core/localization/listing_versions.h"
#include "core/localization/localization_snapshot.h"
#include "core/platform/icu_failures.h"

namespace cvn::localization::LegalAudit {

namespace {

using LegalPatterns::compile;
using LegalPatterns::contains;

static_assert(standardEULA.substr(0, 8) == "https://" && standardEULA.substr(8, vendorWebHost.size()) == vendorWebHost &&
              vendorWebHost.ends_with(vendorWebDomain));

// The three patterns in tag order, compiled once (at the program's start: prepare()). A compiled
// pattern is immutable and may make matchers on many threads at once.
struct Patterns {
  std::vector<std::pair<std::string_view, std::unique_ptr<icu::RegexPattern>>> tags;

  Patterns() {
    tags.emplace_back(eulaTag, compile(LegalPatterns::standardEULAPattern(), UREGEX_CASE_INSENSITIVE));
    tags.emplace_back(privacyTag, compile("https?://\\S*privacy", UREGEX_CASE_INSENSITIVE));
    // The renewal notice ("at least 24 hours before ...") keeps its number in every language; a 24
    // inside a longer number does not count.
    tags.emplace_back(termsTag, compile("(?<!\\d)24(?!\\d)", 0));
  }
};

const Patterns& patterns() {
  static const Patterns instance;
  return instance;
}

// The last `count` grapheme clusters of `text` (all of it when shorter, or when ICU has no
// character rules for another reason than memory).
icu::UnicodeString lastCharacters(const icu::UnicodeString& text, int count) {
  const std::unique_ptr<icu::BreakIterator> characters = platform::rootCharacterIterator();
  if (!characters) return text;
  const int32_t start = platform::characterWalk([&] {
    characters->setText(text);
    int32_t first = characters->last();
    for (int i = 0; i < count && first > 0; ++i) {
      const int32_t previous = characters->previous();
      if (previous == icu::BreakIterator::DONE) break;
      first = previous;
    }
    return first;
  });
  return text.tempSubString(start);
}

}  // namespace

void prepare() { (void)patterns(); }

std::vector<std::string> missingLinks(std::string_view description) {
  const icu::UnicodeString text = LegalPatterns::unicode(description);
  const icu::UnicodeString window = lastCharacters(text, windowCharacters);
  std::vector<std::string> missing;
  for (const auto& [tag, pattern] : patterns().tags) {
    if (!contains(*pattern, window)) missing.emplace_back(tag);
  }
  return missing;
}

Report audit(client::ASCClient& client, std::string_view appID, api::Platform platform, std::stop_token stop) {
  Report report;
  report.appID = std::string(appID);
  report.required = LocalizationSnapshot::hasActiveSubscription(client, appID, stop);
  if (!report.required) return report;

  const std::vector<ListingVersions::Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  if (versions.empty()) {
    throw api::ASCError::notFound("No " + std::string(api::platformRawValue(platform)) + " versions on app " +
                                  std::string(appID));
  }
  // The newest live version; when none is live, the newest whatever its state.
  const ListingVersions::Version* audited = ListingVersions::firstLive(versions);
  if (!audited) audited = &versions.front();

  const auto localizations =
      client.list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(audited->id), stop)
          .data;
  for (const auto& localization : localizations) {
    const auto& attributes = localization.attributes;
    std::vector<std::string> missing = missingLinks(attributes ? attributes->description.value_or("") : "");
    if (missing.empty()) continue;
    report.locales.push_back(
        Report::Gap{attributes ? attributes->locale.value_or("?") : "?", std::move(missing)});
  }
  std::stable_sort(report.locales.begin(), report.locales.end(),
                   [](const Report::Gap& a, const Report::Gap& b) { return a.locale < b.locale; });
  report.version = ListingVersions::versionString(*audited);
  report.state = ListingVersions::state(*audited);
  report.total = static_cast<int>(localizations.size());
  return report;
}

}  // namespace cvn::localization::LegalAudit
