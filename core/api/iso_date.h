#pragma once
// The date form of stored and printed records (change sets, reports, the tool's output): ISO 8601
// UTC date-times in whole seconds with the zone designator "Z" ("2026-03-01T09:30:00Z"); records
// declare such members as std::chrono::sys_seconds. Pure functions; thread-safe; nothing throws.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::api {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string formatISODate(std::chrono::sys_seconds date);

// Reads the internet date-time form with a zone designator ("Z" or "+HH:MM"/"-HH:MM") and without
// fractional seconds; nullopt for any other text, an impossible date, or a time outside the years
// 1 to 9999 in UTC once the offset is applied (what is read can be written back).
std::optional<std::chrono::sys_seconds> parseISODate(std::string_view text);

}  // namespace cvn::api
