/*
 * Wraps std::to_chars and std::from_chars, which do not consult the C locale, in functions that
 * return strings and optionals. Parsing succeeds only if the text is used up to its last
 * character.
 */
#include "core/platform/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace cvn::platform {

std::string formatDouble(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
  // The largest double has 309 digits before the point, which leaves room for about 200 decimals.
  // When the text does not fit, to_chars sets `ec` and the shortest form is returned instead.
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return formatDouble(value);
  std::string text(buffer, result.ptr);
  if (text.starts_with("-")) {
    // "-0.00" reads badly; a value that rounds to zero is written without its sign.
    bool allZero = text.find_first_not_of("-0.") == std::string::npos;
    if (allZero) text.erase(0, 1);
  }
  return text;
}

std::string formatInt(std::int64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first unusable character, so "1 " leaves `ptr` short of the end;
  // 9223372036854775808 sets `ec` as out of range.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace cvn::platform
