#include "core/platform/date_text.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace cvn::platform {

namespace {

icu::Locale localeNamed(const std::string& locale) {
  return locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
}

// Formats `date` (ICU milliseconds) with the locale's best pattern for `skeleton`.
std::string format(UDate date, std::string_view skeleton, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat formatter(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  formatter.format(date, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string formatDate(std::chrono::system_clock::time_point moment, std::string_view skeleton,
                       const std::string& locale) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  return format(static_cast<UDate>(millis), skeleton, localeNamed(locale));
}

std::string formatCalendarMonth(int year, int month, std::string_view skeleton, const std::string& locale) {
  const icu::Locale where = localeNamed(locale);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
  if (U_FAILURE(status)) return {};
  calendar->clear();
  calendar->set(year, month - 1, 1, 12, 0, 0);
  const UDate date = calendar->getTime(status);
  if (U_FAILURE(status)) return {};
  return format(date, skeleton, where);
}

}  // namespace cvn::platform
