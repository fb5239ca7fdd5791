#pragma once
// Version comparison for updates: "1.10" is newer than "1.9", "1.0" equals "1.0.0", and a letter
// part marks a pre-release, so "1.0b2" comes after "1.0b1" and before "1.0" and "1.0.1". Pure;
// thread-safe; never throws.

#include <string_view>

namespace cvn::updates {

// Negative when `a` is older than `b`, zero when they name the same version, positive when `a` is
// newer. Numbers compare by value (any length), letter parts without regard to ASCII case; dots,
// dashes, plus signs and white space only separate parts.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace cvn::updates
