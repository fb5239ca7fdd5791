#include "core/sales/pacific_calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <limits>
#include <memory>

namespace cvn::sales {

namespace {

// One calendar per thread: making an ICU calendar costs far more than using one, and a calendar
// is not safe to share between threads.
icu::Calendar* pacificCalendar() {
  thread_local std::unique_ptr<icu::Calendar> calendar = [] {
    std::unique_ptr<icu::Calendar> made;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("America/Los_Angeles"));
    icu::UnicodeString id;
    if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return made;
    UErrorCode status = U_ZERO_ERROR;
    auto gregorian = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return made;
    // Proleptic: the same Gregorian rules for every year, as the UTC day arithmetic uses.
    gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
    made = std::move(gregorian);
    return made;
  }();
  return calendar.get();
}

CivilDate utcDate(std::chrono::system_clock::time_point instant) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(instant)};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

}  // namespace

CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount) {
  icu::Calendar* calendar = pacificCalendar();
  if (calendar == nullptr) return utcDate(instant);
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
  const auto read = [&](UErrorCode& status) {
    CivilDate date;
    date.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    date.month = calendar->get(UCAL_MONTH, status) + 1;
    date.day = calendar->get(UCAL_DATE, status);
    return date;
  };
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(milliseconds), status);
  if (amount != 0 && U_SUCCESS(status)) {
    calendar->add(step == CalendarStep::days ? UCAL_DATE : UCAL_MONTH, amount, status);
  }
  CivilDate date = read(status);
  if (U_SUCCESS(status)) return date;
  // No result for the move: the instant's own date.
  status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(milliseconds), status);
  date = read(status);
  return U_SUCCESS(status) ? date : utcDate(instant);
}

}  // namespace cvn::sales
