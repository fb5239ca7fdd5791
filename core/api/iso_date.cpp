#include "core/api/iso_date.h"

#include <fmt/format.h>

namespace cvn::api {

using namespace std::chrono;

std::string formatISODate(sys_seconds date) {
  const sys_days day = floor<days>(date);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(date - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

namespace {

// The decimal value of text[pos, pos + count), all ASCII digits, or -1.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t pos, char expected) {
  return pos < text.size() && text[pos] == expected;
}

}  // namespace

std::optional<sys_seconds> parseISODate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
  const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (!charAt(text, 4, '-') || !charAt(text, 7, '-') || !charAt(text, 10, 'T') || !charAt(text, 13, ':') ||
      !charAt(text, 16, ':'))
    return std::nullopt;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;

  seconds offset{0};
  const std::string_view zone = text.substr(19);
  if (zone == "Z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (zone[0] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const sys_seconds time = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - offset;
  // Only times that formatISODate writes back as they were read: the years 1 to 9999 in UTC (an
  // offset can carry the last day of 9999 into 10000, the first of year 1 into year 0).
  constexpr sys_seconds first = sys_days(year(1) / January / 1);
  constexpr sys_seconds end = sys_days(year(10000) / January / 1);
  if (time < first || time >= end) return std::nullopt;
  return time;
}

}  // namespace cvn::api
