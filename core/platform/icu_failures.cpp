#include "core/platform/icu_failures.h"

namespace cvn::platform {

icu::UnicodeString icuString(std::string_view text) {
  icu::UnicodeString made =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  notBogus(made);
  return made;
}

std::string utf8String(const icu::UnicodeString& text) {
  std::string out;
  notBogus(text).toUTF8String(out);
  return out;
}

std::unique_ptr<icu::RegexPattern> compileFixedPattern(std::string_view pattern, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icuString(pattern), flags, where, status));
  if (U_FAILURE(status) || compiled == nullptr) throw std::bad_alloc();
  return compiled;
}

std::unique_ptr<icu::RegexMatcher> matcherOver(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  madeByICU(matcher.get(), status);
  matcher->reset(text);
  return matcher;
}

}  // namespace cvn::platform
