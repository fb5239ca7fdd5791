#pragma once
// The day arithmetic of the sales history. Report days are calendar days in Los Angeles, written
// "YYYY-MM-DD" (zero-padded, so comparing the texts compares the days); moving a day text by a
// number of days uses the Gregorian calendar in UTC. Pure functions; thread-safe; nothing here
// throws but std::bad_alloc (pacificDate, when ICU runs out of memory).

#include <chrono>
#include <string>
#include <string_view>

namespace cvn::sales::SalesHistory {

// The Los Angeles calendar day `offset` days from `instant` (calendar days, so a day across a
// daylight-saving change is 23 or 25 hours long). With offset 0 it is the Pacific "today" of the
// reports; the demo's report generator dates its reports with it too.
std::string pacificDate(std::chrono::system_clock::time_point instant, int offset);

// The day text `offset` days after `day` (before it for a negative offset). A text that is not a
// day ("latest", "2026-02-30") comes back unchanged.
std::string shiftDay(std::string_view day, long long offset);

}  // namespace cvn::sales::SalesHistory
