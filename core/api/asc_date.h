#pragma once
// ASCDate: the API's ISO 8601 date-time texts ("2024-05-01T12:30:00Z", with or without fractional
// seconds, "Z" or a numeric offset) as time points. Always UTC, whatever the process time zone.
// Pure functions; never throw: an unreadable text gives nullopt.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::api::ASCDate {

std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);
std::optional<std::chrono::system_clock::time_point> parse(const std::optional<std::string>& text);
inline std::optional<std::chrono::system_clock::time_point> parse(const char* text) {
  return parse(std::string_view(text));
}

}  // namespace cvn::api::ASCDate
