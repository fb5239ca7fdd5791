#include "core/sales/pacific_calendar.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

namespace cvn::sales {

namespace {

constexpr char16_t kZone[] = u"America/Los_Angeles";

// ICU reports running out of memory as a null object or as this status, never by throwing: it is
// thrown here as std::bad_alloc, which ends the operation as anywhere else.
void throwIfOutOfMemory(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

// The Los Angeles zone; null when ICU has no such zone. Throws std::bad_alloc when ICU cannot make
// it for want of memory.
std::unique_ptr<icu::TimeZone> makePacificZone() {
  const icu::UnicodeString id(kZone);
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  if (!zone) throw std::bad_alloc();  // ICU gives at least the unknown zone, unless out of memory
  icu::UnicodeString madeID;
  if (zone->getID(madeID) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
    // The unknown zone stands for a zone ICU lacks, and for one it could not load for want of
    // memory: a zone whose name ICU knows was the latter.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(id, canonical, status);
    throwIfOutOfMemory(status);
    if (U_SUCCESS(status)) throw std::bad_alloc();
    return nullptr;
  }
  return zone;
}

// One zone per thread, as ICU's objects are not meant to be shared between threads. When making it
// throws, the thread keeps none and the next call tries again.
const icu::TimeZone* pacificZone() {
  thread_local const std::unique_ptr<icu::TimeZone> zone = makePacificZone();
  return zone.get();
}

CivilDate civilDate(const std::chrono::year_month_day& date) {
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

CivilDate utcDate(std::chrono::system_clock::time_point instant) {
  return civilDate(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(instant)});
}

// `date` moved by `amount` days or months, a month step landing on the month's last day where the
// day is past it; nothing when the result lies outside the calendar's years.
std::optional<CivilDate> moved(const CivilDate& date, CalendarStep step, int amount) {
  using namespace std::chrono;
  const year_month_day from{year(date.year), month(static_cast<unsigned>(date.month)),
                            day(static_cast<unsigned>(date.day))};
  if (!from.ok()) return std::nullopt;
  if (step == CalendarStep::days) {
    const year_month_day to{sys_days(from) + days(amount)};
    return to.ok() ? std::optional(civilDate(to)) : std::nullopt;
  }
  const year_month target = year_month(from.year(), from.month()) + months(amount);
  if (!target.ok()) return std::nullopt;
  const year_month_day_last last{target.year(), month_day_last(target.month())};
  return civilDate(year_month_day{target.year(), target.month(), std::min(from.day(), last.day())});
}

}  // namespace

// Only the zone's offset at the instant is read from ICU; the date is the civil date of the
// instant's wall time there (Gregorian for every year, as the UTC day arithmetic uses), and the
// move is day arithmetic on that date. A move keeps the wall time, and a daylight-saving change in
// Los Angeles never moves a time across midnight, so this is the date that moving a calendar gives;
// and it asks ICU for nothing that can fail. (ICU's calendars can fault or leak when they run out
// of memory: a month step reads through a clone of the zone that could not be made, and changing
// the Gregorian cut-over keeps a calendar it could not finish making.)
CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount) {
  const icu::TimeZone* zone = pacificZone();
  if (zone == nullptr) return utcDate(instant);
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant);
  std::int32_t rawOffset = 0;
  std::int32_t daylightOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(static_cast<UDate>(milliseconds.time_since_epoch().count()), false, rawOffset, daylightOffset,
                  status);
  throwIfOutOfMemory(status);
  if (U_FAILURE(status)) return utcDate(instant);
  const CivilDate date = civilDate(std::chrono::year_month_day{
      std::chrono::floor<std::chrono::days>(milliseconds + std::chrono::milliseconds(rawOffset + daylightOffset))});
  // No result for the move: the instant's own date.
  return amount == 0 ? date : moved(date, step, amount).value_or(date);
}

}  // namespace cvn::sales
