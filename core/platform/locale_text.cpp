#include "core/platform/locale_text.h"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace cvn::platform {
namespace {

icu::Locale localeOf(const std::string& id) { return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str()); }

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
  return U_SUCCESS(status) ? toUTF8(text) : std::string();
}

}  // namespace

std::string localeDisplayName(std::string_view code, const std::string& inLocale) {
  const std::string identifier(code);
  UErrorCode status = U_ZERO_ERROR;
  // App Store codes are BCP 47 tags ("en-US"); ICU ids ("en_US") read as tags once "_" is "-".
  std::string tag = identifier;
  for (char& c : tag) c = c == '_' ? '-' : c;
  const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return identifier;

  const icu::Locale display = localeOf(inLocale);
  icu::UnicodeString part;
  // ICU echoes the code of a language or region it has no name for.
  if (toUTF8(locale.getDisplayLanguage(display, part)) == locale.getLanguage()) return identifier;
  if (*locale.getCountry() != '\0' && toUTF8(locale.getDisplayCountry(display, part)) == locale.getCountry()) {
    return identifier;
  }
  icu::UnicodeString name;
  locale.getDisplayName(display, name);
  return name.isEmpty() ? identifier : toUTF8(name);
}

std::string decimalText(double value, int fractionDigits, const std::string& inLocale) {
  const auto formatter = icu::number::NumberFormatter::withLocale(localeOf(inLocale))
                             .precision(icu::number::Precision::fixedFraction(fractionDigits));
  return formatted(formatter, value);
}

std::string percentText(double percent, int fractionDigits, const std::string& inLocale) {
  const auto formatter = icu::number::NumberFormatter::withLocale(localeOf(inLocale))
                             .unit(icu::MeasureUnit::getPercent())
                             .precision(icu::number::Precision::fixedFraction(fractionDigits));
  return formatted(formatter, percent);
}

std::string capitalizedWords(std::string_view text, const std::string& inLocale) {
  const icu::Locale locale = localeOf(inLocale);
  const icu::UnicodeString source = fromUTF8(text);
  icu::UnicodeString out;
  int32_t i = 0;
  while (i < source.length()) {
    const UChar32 c = source.char32At(i);
    const int32_t next = source.moveIndex32(i, 1);
    if (u_isUWhiteSpace(c)) {
      out.append(c);
      i = next;
      continue;
    }
    int32_t end = next;
    while (end < source.length() && !u_isUWhiteSpace(source.char32At(end))) end = source.moveIndex32(end, 1);
    icu::UnicodeString first(source, i, next - i);
    icu::UnicodeString rest(source, next, end - next);
    // A title-casing of the first character alone, without ICU's adjustment to the next letter.
    first.toTitle(nullptr, locale, U_TITLECASE_NO_BREAK_ADJUSTMENT);
    rest.toLower(locale);
    out.append(first).append(rest);
    i = end;
  }
  return toUTF8(out);
}

}  // namespace cvn::platform
