#pragma once
// Test helper: switches LC_NUMERIC to a locale whose decimal separator is a comma (de_DE.UTF-8), as
// the desktop toolkit does for a German user. When the system has no such locale compiled, it is
// compiled once into a temporary folder with localedef and found through LOCPATH.

#include <string>

namespace cvn::testing {

// Sets LC_NUMERIC to de_DE.UTF-8 and returns the previous LC_NUMERIC name, or returns an empty text
// (locale unchanged) when the locale cannot be had on this machine.
std::string switchToCommaLocale();

}  // namespace cvn::testing
