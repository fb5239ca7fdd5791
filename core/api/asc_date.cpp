// ISO 8601 date-times of the API, read as UTC by plain arithmetic (no time-zone database, no
// dependence on the process's TZ).

#include "core/api/asc_date.h"

#include <cstdint>

namespace cvn::api::ASCDate {

namespace {

using Clock = std::chrono::system_clock;

struct Reader {
  std::string_view s;
  std::size_t i = 0;

  // Reads exactly `count` digits at the cursor, building "2024" as 2, 20, 202, 2024. A short or
  // non-digit text leaves both the cursor and `out` untouched.
  bool digits(int count, int& out) {
    if (i + static_cast<std::size_t>(count) > s.size()) return false;
    int v = 0;
    for (int k = 0; k < count; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += static_cast<std::size_t>(count);
    return true;
  }
  // Steps past the character only when it is next, so a caller may ignore the result to make that
  // character optional.
  bool literal(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool atEnd() const { return i == s.size(); }
};

// One of the two forms: with `fraction` true, fractional seconds are required after the seconds.
std::optional<Clock::time_point> read(std::string_view text, bool fraction) {
  Reader r{text};
  int year, month, day, hour, minute, second;
  // The chain stops at the first mismatch, so the six ints, which start uninitialised, may be read
  // only after this check has passed.
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') || !r.digits(2, day) ||
      !r.literal('T') || !r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':') ||
      !r.digits(2, second)) {
    return std::nullopt;
  }
  std::chrono::nanoseconds fractionPart{0};
  if (fraction) {
    if (!r.literal('.')) return std::nullopt;
    std::int64_t nanos = 0;
    int count = 0;
    while (r.i < text.size() && text[r.i] >= '0' && text[r.i] <= '9') {
      // Digits after the ninth are consumed but dropped: the fraction is truncated to nanoseconds
      // and stays below one second.
      if (count < 9) nanos = nanos * 10 + (text[r.i] - '0');
      ++count;
      ++r.i;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" leaves 5 with count 1, and eight more
    // factors of ten make 500000000.
    for (int k = count; k < 9; ++k) nanos *= 10;
    fractionPart = std::chrono::nanoseconds(nanos);
  }
  int offsetMinutes = 0;
  if (r.literal('Z')) {
  } else if (r.i < text.size() && (text[r.i] == '+' || text[r.i] == '-')) {
    const int sign = text[r.i] == '-' ? -1 : 1;
    ++r.i;
    int oh = 0, om = 0;
    if (!r.digits(2, oh)) return std::nullopt;
    // Accepts "+02", "+0200" and "+02:00"; a colon with no minutes after it fails.
    if (!r.atEnd()) {
      r.literal(':');
      if (!r.digits(2, om)) return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (!r.atEnd()) return std::nullopt;

  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days the calendar lacks, such as 30 February. Second 60 is refused too, so a leap
  // second is unreadable.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The offset is subtracted to reach UTC: 05:30 at -0700 is 330 + 420 = 750 minutes, which is
  // 12:30.
  auto tp = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
  // The system clock counts nanoseconds in 64 bits (about 1678 to 2262); a date outside that range
  // is unreadable rather than wrapped around into a wrong moment.
  constexpr auto kLimit = duration_cast<seconds>(Clock::duration::max()) - seconds(1);
  // Compared in whole seconds, before the conversion to nanoseconds could overflow; the second
  // held back in kLimit leaves room for the fraction.
  if (tp.time_since_epoch() > kLimit || tp.time_since_epoch() < -kLimit) return std::nullopt;
  return time_point_cast<Clock::duration>(tp + fractionPart);
}

}  // namespace

std::optional<Clock::time_point> parse(std::string_view text) {
  // The plain form stops at a '.', so no text can match both forms and the order of the attempts
  // does not affect the result.
  if (auto plain = read(text, false)) return plain;
  return read(text, true);
}

std::optional<Clock::time_point> parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse(std::string_view(*text));
}

}  // namespace cvn::api::ASCDate
