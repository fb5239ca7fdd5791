#pragma once
// Internal helpers of the JSON layer: the number rule and string escaping shared by the writer
// and by the value-to-tape layout. Pure functions; thread-safe.

#include <cmath>
#include <string>
#include <string_view>

namespace cvn::api::jsontext {

// A whole number below 10^15 in magnitude is written as an integer ("3", never "3.0"; -0 as "0").
inline bool isWrittenAsInteger(double d) { return std::isfinite(d) && d == std::round(d) && std::fabs(d) < 1e15; }

// Well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// Appends `text` as a JSON string literal, quotes included.
void appendQuoted(std::string& out, std::string_view text, bool escapeSlashes);

}  // namespace cvn::api::jsontext
