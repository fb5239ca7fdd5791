#pragma once
// The calendar of Apple's sales reports: Gregorian days and months in the time zone
// "America/Los_Angeles", the zone's offsets read from ICU (the standard library of this compiler
// has no time zones). A day's or month's arithmetic keeps the wall time, so a day across a daylight-saving
// change is 23 or 25 hours long, and a month step from the 31st lands on the month's last day.
// Thread-safe (each thread keeps its own zone). Throws std::bad_alloc only: ICU running out of
// memory is never taken for a date.

#include <chrono>

namespace cvn::sales {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

enum class CalendarStep { days, months };

// The Los Angeles calendar date of `instant` moved by `amount` days or months. Should the
// calendar give no result for the move, the date of `instant` itself; should ICU give no Los
// Angeles zone at all, the UTC date. Never either of these for want of memory: that throws
// std::bad_alloc, and a thread whose zone could not be made tries again on its next call.
CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount);

}  // namespace cvn::sales
