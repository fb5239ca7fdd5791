#include "core/sales/pacific_calendar.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "core/platform/icu_failures.h"

namespace cvn::sales {

namespace {

constexpr char16_t kZone[] = u"America/Los_Angeles";

// The Los Angeles zone. ICU's own data always holds it, so a zone ICU cannot make, or the unknown
// zone it gives for a zone whose data it could not load, is for want of memory: std::bad_alloc, as
// when one of ICU's allocations failed while it was made.
std::unique_ptr<icu::TimeZone> makePacificZone() {
  const platform::ICUAllocations allocations;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString(kZone)));
  allocations.throwIfFailed();
  if (!zone) throw std::bad_alloc();
  icu::UnicodeString madeID;
  if (zone->getID(madeID) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) throw std::bad_alloc();
  return zone;
}

// One zone per thread, as ICU's objects are not meant to be shared between threads. When making it
// throws, the thread keeps none and the next call tries again.
const icu::TimeZone& pacificZone() {
  thread_local const std::unique_ptr<icu::TimeZone> zone = makePacificZone();
  return *zone;
}

CivilDate civilDate(const std::chrono::year_month_day& date) {
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// `date` moved by `amount` days or months, a month step landing on the month's last day where the
// day is past it; nothing when the result lies outside the years std::chrono::year holds (whose
// arithmetic would wrap around there).
std::optional<CivilDate> moved(const CivilDate& date, CalendarStep step, int amount) {
  using namespace std::chrono;
  const year_month_day from{year(date.year), month(static_cast<unsigned>(date.month)),
                            day(static_cast<unsigned>(date.day))};
  if (!from.ok()) return std::nullopt;
  if (step == CalendarStep::days) {
    constexpr auto kFirst = sys_days(year::min() / January / 1).time_since_epoch().count();
    constexpr auto kLast = sys_days(year::max() / December / 31).time_since_epoch().count();
    const std::int64_t target = std::int64_t{sys_days(from).time_since_epoch().count()} + amount;
    if (target < kFirst || target > kLast) return std::nullopt;
    return civilDate(year_month_day{sys_days(days(target))});
  }
  const std::int64_t monthIndex =
      std::int64_t{date.year} * 12 + (static_cast<std::int64_t>(date.month) - 1) + amount;
  const std::int64_t targetYear = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
  if (targetYear < static_cast<int>(year::min()) || targetYear > static_cast<int>(year::max())) return std::nullopt;
  const year_month target{year(static_cast<int>(targetYear)),
                          month(static_cast<unsigned>(monthIndex - targetYear * 12 + 1))};
  const year_month_day_last last{target.year(), month_day_last(target.month())};
  return civilDate(year_month_day{target.year(), target.month(), std::min(from.day(), last.day())});
}

}  // namespace

// Only the zone's offset at the instant is read from ICU; the date is the civil date of the
// instant's wall time there (Gregorian for every year, as the UTC day arithmetic uses), and the
// move is day arithmetic on that date. A move keeps the wall time, and a daylight-saving change in
// Los Angeles never moves a time across midnight, so this is the date that moving a calendar gives;
// and it asks ICU for no calendar. (ICU's calendars can fault or leak when they run out
// of memory: a month step reads through a clone of the zone that could not be made, and changing
// the Gregorian cut-over keeps a calendar it could not finish making.)
CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount) {
  const icu::TimeZone& zone = pacificZone();
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant);
  std::int32_t rawOffset = 0;
  std::int32_t daylightOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  const platform::ICUAllocations allocations;
  zone.getOffset(static_cast<UDate>(milliseconds.time_since_epoch().count()), false, rawOffset, daylightOffset,
                 status);
  allocations.throwIfFailed();
  // For a finite instant the offset fails for want of memory only.
  if (U_FAILURE(status)) throw std::bad_alloc();
  const CivilDate date = civilDate(std::chrono::year_month_day{
      std::chrono::floor<std::chrono::days>(milliseconds + std::chrono::milliseconds(rawOffset + daylightOffset))});
  // No result for the move: the instant's own date.
  return amount == 0 ? date : moved(date, step, amount).value_or(date);
}

void preparePacificCalendar() { (void)makePacificZone(); }

}  // namespace cvn::sales
