#pragma once
// Locale-independent number formatting and parsing. The desktop toolkit changes the C locale, after
// which printf/strtod would write and read "4,99"; the core uses only these functions. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::platform {

// Shortest text that reads back as the same double ("2.5", "1e+15", "0.1"). Not for NaN/inf.
std::string formatDouble(double value);
// Fixed notation with `decimals` digits after the point ("4.99").
std::string formatFixed(double value, int decimals);
std::string formatInt(std::int64_t value);

// The whole text must be a number; no leading/trailing space, no "+" sign, "." as separator.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace cvn::platform
