#pragma once
// The calendar of Apple's sales reports: Gregorian days and months in the time zone
// "America/Los_Angeles", the zone's offsets read from ICU (the standard library of this compiler
// has no time zones). A day's or month's arithmetic keeps the wall time, so a day across a daylight-saving
// change is 23 or 25 hours long, and a month step from the 31st lands on the month's last day.
// Thread-safe (each thread keeps its own zone). Throws std::bad_alloc only: ICU running out of
// memory is never taken for a date. ICU keeps a failed first load of its zone data for the rest
// of the process, so the program loads it at its start with preparePacificCalendar().

#include <chrono>

namespace cvn::sales {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

enum class CalendarStep { days, months };

// The Los Angeles calendar date of `instant` moved by `amount` days or months. Should the move
// leave the years the calendar holds, the date of `instant` itself. ICU's own data always holds the
// zone, so a zone ICU cannot give, or whose offset it cannot read, is for want of memory: that
// throws std::bad_alloc, and a thread whose zone could not be made tries again on its next call.
CivilDate pacificCivilDate(std::chrono::system_clock::time_point instant, CalendarStep step, int amount);

// Makes one Los Angeles zone and lets it go, so that ICU loads its zone data now: at the program's
// start, before any thread asks for a date. Throws std::bad_alloc when the zone cannot be made (a
// load that failed then stays failed for the process, and the program cannot go on).
void preparePacificCalendar();

}  // namespace cvn::sales
