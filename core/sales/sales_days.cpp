#include "core/sales/sales_days.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "core/api/utc_day.h"
#include "core/sales/pacific_calendar.h"

namespace cvn::sales::SalesHistory {

namespace {

// Reads the digits of `text` from `position` up to the next "-" or the end; advances past the "-".
std::optional<int> number(std::string_view text, std::size_t& position, std::size_t maxDigits) {
  const std::size_t end = std::min(text.find('-', position), text.size());
  const std::size_t length = end - position;
  if (length == 0 || length > maxDigits) return std::nullopt;
  int value = 0;
  const auto [last, error] = std::from_chars(text.data() + position, text.data() + end, value);
  if (error != std::errc() || last != text.data() + end) return std::nullopt;
  position = end + 1;
  return value;
}

// The UTC midnight of a "yyyy-MM-dd" text (one- or two-digit month and day accepted, as a date
// formatter reads them), or nothing.
std::optional<std::chrono::sys_days> parseDay(std::string_view text) {
  std::size_t position = 0;
  const std::optional<int> year = number(text, position, 9);
  if (!year || position > text.size()) return std::nullopt;
  const std::optional<int> month = number(text, position, 2);
  if (!month || position > text.size()) return std::nullopt;
  const std::optional<int> day = number(text, position, 2);
  if (!day || position != text.size() + 1) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

}  // namespace

std::string pacificDate(std::chrono::system_clock::time_point instant, int offset) {
  const CivilDate date = pacificCivilDate(instant, CalendarStep::days, offset);
  return fmt::format("{:04d}-{:02d}-{:02d}", date.year, date.month, date.day);
}

std::string shiftDay(std::string_view day, long long offset) {
  const std::optional<std::chrono::sys_days> parsed = parseDay(day);
  if (!parsed) return std::string(day);
  return api::UTCDay::adding(std::chrono::sys_seconds(*parsed), offset);
}

}  // namespace cvn::sales::SalesHistory
