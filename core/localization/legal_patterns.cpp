#include "core/localization/legal_patterns.h"

#include <stdexcept>

#include "core/localization/legal_audit.h"

namespace cvn::localization::LegalPatterns {

std::string escaped(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/-#&~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string standardEULAPattern() {
  return escaped(LegalAudit::vendorWebDomain) + "/legal/(?:internet-services/itunes/dev|itunes/appstore/dev)/stdeula";
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !compiled) throw std::logic_error("legal-link pattern does not compile: " + pattern);
  return compiled;
}

bool contains(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace cvn::localization::LegalPatterns
