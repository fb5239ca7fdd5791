#pragma once
// Dates as the user reads them: a moment or a calendar month formatted with a date-format skeleton
// ("yMMMd", "yMMM") in a locale's own pattern (en_US: "Jun 3, 2025", "Jun 2025"), in the process's
// time zone. Backed by ICU. Thread-safe; nothing throws (a failure of ICU gives an empty text).

#include <chrono>
#include <string>
#include <string_view>

namespace cvn::platform {

// `moment` in the local time zone with the pattern `skeleton` stands for in `locale` (empty: the
// process default).
std::string formatDate(std::chrono::system_clock::time_point moment, std::string_view skeleton,
                       const std::string& locale = {});

// The first day of `month` (1-12) of `year`, formatted the same way.
std::string formatCalendarMonth(int year, int month, std::string_view skeleton, const std::string& locale = {});

}  // namespace cvn::platform
