/*
 * Builds pattern text as ordinary strings and leaves compiling, searching and text conversion to
 * the platform's ICU helpers. Literal text has to be escaped before it is joined to pattern
 * syntax, as the licence pattern does with the domain.
 */
#include "core/localization/legal_patterns.h"

#include "core/localization/legal_audit.h"
#include "core/platform/icu_failures.h"

namespace cvn::localization::LegalPatterns {

std::string escaped(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/-#&~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A dot in "a.b" gives "a\.b", so it matches only a dot. Bytes of multi-byte UTF-8 characters
    // are not in the list and pass through unchanged.
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string standardEULAPattern() {
  return escaped(LegalAudit::vendorWebDomain) + "/legal/(?:internet-services/itunes/dev|itunes/appstore/dev)/stdeula";
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, std::uint32_t flags) {
  return platform::compileFixedPattern(pattern, flags);
}

bool contains(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(pattern, text);
  const bool found = platform::searchNext(*matcher, status);
  return U_SUCCESS(status) && found;
}

icu::UnicodeString unicode(std::string_view text) { return platform::icuString(text); }

std::string utf8(const icu::UnicodeString& text) { return platform::utf8String(text); }

}  // namespace cvn::localization::LegalPatterns
