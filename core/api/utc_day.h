#pragma once
// UTCDay: the calendar day of a moment in UTC written "yyyy-MM-dd" (ASCII digits, year zero-filled
// to four digits), whatever the process's time zone and locale. Pure functions; never throw.

#include <chrono>
#include <string>

namespace cvn::api::UTCDay {

// The day text of `moment`.
std::string string(std::chrono::sys_seconds moment);
// The day text of the moment `days` calendar days after `moment` (negative: before).
std::string adding(std::chrono::sys_seconds moment, long long days);

template <class Duration>
std::string string(std::chrono::sys_time<Duration> moment) {
  return string(std::chrono::floor<std::chrono::seconds>(moment));
}
template <class Duration>
std::string adding(std::chrono::sys_time<Duration> moment, long long days) {
  return adding(std::chrono::floor<std::chrono::seconds>(moment), days);
}

}  // namespace cvn::api::UTCDay
