#include "core/platform/date_text.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/platform/icu_failures.h"

namespace cvn::platform {

namespace {

icu::Locale localeNamed(const std::string& locale) {
  return locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
}

using Formatters = std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>>;

// The thread's formatters, by locale and skeleton.
Formatters& formatters() {
  thread_local Formatters cache;
  return cache;
}

// The formatter of `skeleton` in `locale`, made once per thread: making one costs far more than
// formatting (a list of a thousand dates would take a quarter of a second). Null when ICU fails,
// or when one of its allocations failed meanwhile; such a formatter is not kept.
icu::SimpleDateFormat* formatter(std::string_view skeleton, const icu::Locale& locale) {
  Formatters& cache = formatters();
  const auto key = std::make_pair(std::string(locale.getName()), std::string(skeleton));
  if (const auto found = cache.find(key); found != cache.end()) return found->second.get();
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  const icu::UnicodeString pattern = generator->getBestPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
  if (U_FAILURE(status)) return nullptr;
  auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status) || allocations.failed()) return nullptr;
  return cache.emplace(key, std::move(made)).first->second.get();
}

// Formats `date` (ICU milliseconds) with the locale's best pattern for `skeleton`; empty when ICU
// fails. A formatter that met a failed allocation is let go (it may keep what it made then).
std::string format(UDate date, std::string_view skeleton, const icu::Locale& locale) {
  icu::SimpleDateFormat* made = formatter(skeleton, locale);
  if (made == nullptr) return {};
  const ICUAllocations allocations;
  icu::UnicodeString text;
  made->format(date, text);
  std::string out;
  text.toUTF8String(out);
  if (allocations.failed()) {
    formatters().erase(std::make_pair(std::string(locale.getName()), std::string(skeleton)));
    return {};
  }
  return out;
}

}  // namespace

std::string formatDate(std::chrono::system_clock::time_point moment, std::string_view skeleton,
                       const std::string& locale) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  const ICUAllocations allocations;
  const icu::Locale where = localeNamed(locale);
  if (allocations.failed()) return {};
  return format(static_cast<UDate>(millis), skeleton, where);
}

std::string formatCalendarMonth(int year, int month, std::string_view skeleton, const std::string& locale) {
  const ICUAllocations allocations;
  const icu::Locale where = localeNamed(locale);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
  if (U_FAILURE(status) || allocations.failed()) return {};
  calendar->clear();
  calendar->set(year, month - 1, 1, 12, 0, 0);
  const UDate date = calendar->getTime(status);
  if (U_FAILURE(status) || allocations.failed()) return {};
  return format(date, skeleton, where);
}

}  // namespace cvn::platform
