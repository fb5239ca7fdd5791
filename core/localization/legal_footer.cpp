/*
 * Builds the subscription legal footer and puts it into store descriptions. apply() drives the
 * work: it repairs licence links, asks LegalAudit which tags are still missing, and only then
 * strips bare legal links, appends the footer and checks the length. The audit and the repair both
 * decide on the standard agreement address, so text that gets a footer here is measured by the
 * same rules that report gaps. The compiled patterns are the only shared state; they are built
 * once and then only read.
 */
#include "core/localization/legal_footer.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/api/ordered_json.h"
#include "core/localization/legal_audit.h"
#include "core/localization/legal_patterns.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"

namespace cvn::localization::LegalFooter {

namespace {

using LegalPatterns::unicode;
using LegalPatterns::utf8;

// The patterns, compiled once (at the program's start: prepare()).
struct Patterns {
  // A link into the vendor's legal pages running to a "std..." segment.
  std::unique_ptr<icu::RegexPattern> legalStdLink;
  // One of the two accepted addresses of the standard licence agreement.
  std::unique_ptr<icu::RegexPattern> standardEULA;
  // A line holding nothing but a link into the vendor's legal pages, with the blank lines around it.
  std::unique_ptr<icu::RegexPattern> bareLegalLine;

  Patterns() {
    const std::string domain = LegalPatterns::escaped(LegalAudit::vendorWebDomain);
    // The lazy middle part stops at the first "std" that lets the match finish. The end takes one
    // slash if there is one, else stops at a word boundary, so a full stop after "stdeula" stays
    // in the text.
    legalStdLink = LegalPatterns::compile("https?://(?:www\\.)?" + domain + "/legal/\\S*?std[a-z]*(?:/|\\b)",
                                          UREGEX_CASE_INSENSITIVE);
    standardEULA = LegalPatterns::compile(LegalPatterns::standardEULAPattern(), UREGEX_CASE_INSENSITIVE);
    bareLegalLine = LegalPatterns::compile("^\\s*https?://\\S*" + domain + "/legal/\\S*\\s*$",
                                           UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE);
  }
};

const Patterns& patterns() {
  // Initialisation of a local static runs once even when threads race for it; if compiling throws,
  // the next call tries again.
  static const Patterns instance;
  return instance;
}

// `text` with every line that holds only a link into the vendor's legal pages removed.
std::string withoutBareLegalLines(const std::string& text) {
  const icu::RegexPattern* pattern = patterns().bareLegalLine.get();
  const icu::UnicodeString input = unicode(text);  // the matcher keeps a reference to it
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(*pattern, input);
  const icu::UnicodeString replaced = platform::replaceEveryMatch(*matcher, icu::UnicodeString(), status);
  // A failed replacement leaves the bare lines in place and does not lose the description.
  return U_SUCCESS(status) ? utf8(replaced) : text;
}

// Removes white space and line breaks from the end of `text`.
std::string trimmedEnd(const std::string& text) {
  const std::string trimmed = platform::trimWhitespace(text);
  if (trimmed.empty()) return trimmed;
  // trimWhitespace cuts both ends; keep the start as it was.
  const std::size_t start = text.find(trimmed);
  // For " Hi \n" the trimmed text is "Hi", found at 1, and the result is " Hi".
  return text.substr(0, start + trimmed.size());
}

}  // namespace

void prepare() { (void)patterns(); }

std::string Parts::jsonText() const {
  return api::OrderedJSON::object()
      .set("terms", terms)
      .set("labelTerms", labelTerms)
      .set("labelPrivacy", labelPrivacy)
      .compact();
}

// The "24 hours" in the terms is what the audit's terms tag looks for, and LegalFooterSource
// requires the figure in translations as well, so a rewording has to keep it.
const Parts& Parts::english() {
  static const Parts parts{
      "Payment will be charged to your Apple ID at confirmation of purchase. Subscription automatically renews unless "
      "auto-renew is turned off at least 24 hours before the end of the current period. Your account will be charged "
      "for renewal within 24 hours prior to the end of the current period. You can manage and cancel your "
      "subscriptions in your Account Settings on the App Store after purchase. Any unused portion of a free trial is "
      "forfeited when purchasing a subscription.",
      "Terms of Use", "Privacy Policy"};
  return parts;
}

std::string footerText(const Parts& parts, std::string_view privacyURL) {
  std::string footer = parts.terms;
  footer += "\n\n";
  footer += parts.labelTerms;
  footer += ": ";
  footer += LegalAudit::standardEULA;
  footer += '\n';
  footer += parts.labelPrivacy;
  footer += ": ";
  footer += privacyURL;
  return footer;
}

std::string repairEULALinks(std::string_view description) {
  const Patterns& compiled = patterns();
  icu::UnicodeString text = unicode(description);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(*compiled.legalStdLink, text);
  std::vector<std::pair<int32_t, int32_t>> ranges;
  // Ranges are gathered before anything is changed, because the matcher works on `text` itself.
  // Offsets are UTF-16 units, as the replacement below expects.
  while (platform::searchNext(*matcher, status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    ranges.emplace_back(start, end);
  }
  // From the last match to the first, so a replacement never moves a range still to be visited.
  const icu::UnicodeString standard = unicode(LegalAudit::standardEULA);
  bool changed = false;
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    const auto [start, end] = *range;
    if (start < 0 || end > text.length() || start > end) continue;
    const icu::UnicodeString link = text.tempSubStringBetween(start, end);
    // The link pattern also matches correct addresses; those stay exactly as written.
    if (LegalPatterns::contains(*compiled.standardEULA, link)) continue;
    const platform::ICUAllocations allocations;
    text.replace(start, end - start, standard);
    allocations.throwIfFailed();
    platform::notBogus(text);
    changed = true;
  }
  // Without a replacement the caller gets the original bytes back, so apply() can read any
  // difference as a repair.
  return changed ? utf8(text) : std::string(description);
}

Outcome apply(std::string_view description, const Parts& parts, const std::optional<std::string>& privacyURL) {
  if (platform::trimWhitespace(description).empty()) return Outcome{std::string(description), std::nullopt, false};

  std::string repaired = repairEULALinks(description);
  std::optional<std::string> note;
  if (repaired != description) note = "repaired EULA URL";

  // The audit runs on the repaired text, since a repair alone may supply the agreement link and
  // make the footer unnecessary.
  const std::vector<std::string> missing = LegalAudit::missingLinks(repaired);
  if (missing.empty()) return Outcome{std::move(repaired), std::move(note), false};

  const std::string tags = platform::joined(missing, "+");
  // Even when no footer can be made, the outcome carries the repaired links.
  if (!privacyURL || privacyURL->empty()) {
    return Outcome{std::move(repaired),
                   "legal footer missing (" + tags + ") and the app has no privacy policy URL to link", true};
  }
  // One missing tag is enough to append the whole footer. Bare legal links go first because the
  // footer brings its own labelled one, and the end is trimmed so that exactly one empty line
  // separates the two.
  std::string withFooter = trimmedEnd(withoutBareLegalLines(repaired)) + "\n\n" + footerText(parts, *privacyURL);
  const std::size_t length = platform::scalarCount(withFooter);
  // A text of exactly 4000 scalars is accepted; 4010 is reported as 10 over and returned without
  // the footer.
  if (length > descriptionLimit) {
    return Outcome{std::move(repaired),
                   "legal footer skipped: " + std::to_string(length - descriptionLimit) +
                       " characters over the 4000 limit; shorten the copy",
                   true};
  }
  // This note replaces an earlier "repaired EULA URL"; the repair note survives only when no tag
  // was missing.
  return Outcome{std::move(withFooter), "legal footer added (missing " + tags + ")", false};
}

}  // namespace cvn::localization::LegalFooter
