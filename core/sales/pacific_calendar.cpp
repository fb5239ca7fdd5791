#include "core/sales/pacific_calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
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

// The Los Angeles calendar, proleptic Gregorian; null when ICU has no such zone. Throws
// std::bad_alloc when ICU cannot make it for want of memory.
std::unique_ptr<icu::Calendar> makePacificCalendar() {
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
  UErrorCode status = U_ZERO_ERROR;
  // The zone is copied (not adopted), so that it is not lost when no calendar could be allocated.
  std::unique_ptr<icu::GregorianCalendar> gregorian(new icu::GregorianCalendar(*zone, icu::Locale::getRoot(), status));
  if (!gregorian) throw std::bad_alloc();  // ICU's operator new gives null
  throwIfOutOfMemory(status);
  if (U_FAILURE(status)) return nullptr;
  // Proleptic: the same Gregorian rules for every year, as the UTC day arithmetic uses.
  gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
  throwIfOutOfMemory(status);
  return gregorian;
}

// One calendar per thread: making an ICU calendar costs far more than using one, and a calendar
// is not safe to share between threads. When making it throws, the thread keeps none and the next
// call tries again.
icu::Calendar* pacificCalendar() {
  thread_local const std::unique_ptr<icu::Calendar> calendar = makePacificCalendar();
  return calendar.get();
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

// Only the instant's own date is read from ICU; the move is day arithmetic on that date. A move
// keeps the wall time, and a daylight-saving change in Los Angeles never moves a time across
// midnight, so this is the date that moving the calendar gives; and it asks ICU for nothing that
// can fail (ICU's month step clones the calendar, and reads through the clone's zone even when
// there was no memory to copy it).
CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount) {
  icu::Calendar* calendar = pacificCalendar();
  if (calendar == nullptr) return utcDate(instant);
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(milliseconds), status);
  CivilDate date;
  date.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  date.month = calendar->get(UCAL_MONTH, status) + 1;
  date.day = calendar->get(UCAL_DATE, status);
  throwIfOutOfMemory(status);
  if (U_FAILURE(status)) return utcDate(instant);
  // No result for the move: the instant's own date.
  return amount == 0 ? date : moved(date, step, amount).value_or(date);
}

}  // namespace cvn::sales
