#include "core/api/utc_day.h"

#include <fmt/format.h>

namespace cvn::api::UTCDay {

std::string string(std::chrono::sys_seconds moment) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(moment)};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string adding(std::chrono::sys_seconds moment, long long days) {
  // Beyond the calendar's years the moment itself is used.
  constexpr long long kLimit = 10'000'000;  // days: far inside the range of year_month_day
  const auto day = std::chrono::floor<std::chrono::days>(moment).time_since_epoch().count();
  if (days > kLimit || days < -kLimit || day + days > kLimit || day + days < -kLimit) return string(moment);
  return string(moment + std::chrono::days(days));
}

}  // namespace cvn::api::UTCDay
