#include "core/platform/locale_text.h"

#include <algorithm>
#include <iterator>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/platform/icu_failures.h"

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

// The units of a relative time, largest first, each with its length in seconds; a time is written
// in the largest unit of which at least one whole fits, else in seconds.
struct TimeUnit {
  long long seconds;
  URelativeDateTimeUnit unit;
};
constexpr TimeUnit kTimeUnits[] = {{365LL * 86400, UDAT_REL_UNIT_YEAR}, {30LL * 86400, UDAT_REL_UNIT_MONTH},
                                   {7LL * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                   {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
                                   {1, UDAT_REL_UNIT_SECOND}};

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
  return U_SUCCESS(status) ? toUTF8(text) : std::string();
}

// What `make` gives, or `failed` when one of ICU's allocations failed meanwhile (ICU may have
// answered as if it had not).
template <class Make>
std::string unlessAllocationFailed(Make make, std::string failed = {}) {
  const ICUAllocations allocations;
  std::string made = make();
  return allocations.failed() ? std::move(failed) : made;
}

std::string displayName(const std::string& identifier, const std::string& inLocale) {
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

std::string capitalized(std::string_view text, const std::string& inLocale) {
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

}  // namespace

std::string localeDisplayName(std::string_view code, const std::string& inLocale) {
  std::string identifier(code);
  return unlessAllocationFailed([&] { return displayName(identifier, inLocale); }, identifier);
}

std::string decimalText(double value, int fractionDigits, const std::string& inLocale) {
  return unlessAllocationFailed([&] {
    const auto formatter = icu::number::NumberFormatter::withLocale(localeOf(inLocale))
                               .precision(icu::number::Precision::fixedFraction(fractionDigits));
    return formatted(formatter, value);
  });
}

std::string percentText(double percent, int fractionDigits, const std::string& inLocale) {
  return unlessAllocationFailed([&] {
    const auto formatter = icu::number::NumberFormatter::withLocale(localeOf(inLocale))
                               .unit(icu::MeasureUnit::getPercent())
                               .precision(icu::number::Precision::fixedFraction(fractionDigits));
    return formatted(formatter, percent);
  });
}

std::string capitalizedWords(std::string_view text, const std::string& inLocale) {
  return unlessAllocationFailed([&] { return capitalized(text, inLocale); });
}

std::string relativeTimeText(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now,
                             const std::string& inLocale) {
  const double seconds = std::chrono::duration<double>(then - now).count();
  const double magnitude = seconds < 0 ? -seconds : seconds;
  double amount = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const TimeUnit& step : kTimeUnits) {
    if (magnitude >= static_cast<double>(step.seconds)) {
      amount = static_cast<double>(static_cast<long long>(magnitude / static_cast<double>(step.seconds)));
      unit = step.unit;
      break;
    }
  }
  if (seconds < 0) amount = -amount;
  return unlessAllocationFailed([&] {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(localeOf(inLocale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return std::string();
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);  // the named form: "yesterday", "now"
    return U_SUCCESS(status) ? toUTF8(text) : std::string();
  });
}

std::chrono::milliseconds relativeTimeTextChangesIn(std::chrono::system_clock::time_point then,
                                                    std::chrono::system_clock::time_point now) {
  using std::chrono::milliseconds;
  const long long ahead = std::chrono::duration_cast<milliseconds>(then - now).count();
  const long long magnitude = ahead < 0 ? -ahead : ahead;
  const TimeUnit* unit = &kTimeUnits[std::size(kTimeUnits) - 1];
  for (const TimeUnit& step : kTimeUnits) {
    if (magnitude >= step.seconds * 1000) {
      unit = &step;
      break;
    }
  }
  const long long length = unit->seconds * 1000;
  if (ahead > 0) {
    // Coming closer: the amount drops once less than its whole units are left.
    return milliseconds(magnitude - magnitude / length * length + 1);
  }
  // Going by: the next whole unit, unless a larger unit's first whole comes earlier.
  long long next = (magnitude / length + 1) * length;
  if (unit != kTimeUnits) next = std::min(next, (unit - 1)->seconds * 1000);
  return milliseconds(next - magnitude);
}

}  // namespace cvn::platform
