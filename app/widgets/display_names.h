#pragma once
// How the desktop program names things for people: platforms by their marketing names and locale
// identifiers by their names in the user's language. Pure functions; thread-safe.

#include <string_view>

#include <QString>

namespace cvn::app {

// "IOS" gives "iOS", "MAC_OS" "macOS", "TV_OS" "tvOS", "VISION_OS" "visionOS" (exact,
// case-sensitive); any other text comes back unchanged.
QString platformDisplayName(std::string_view platform);

// The name of the locale identifier `code` in the user's language ("French (France)" for
// "fr-FR"), or `code` itself when there is no name for it. `inLocale` (an ICU id such as "en_US")
// stands in for the user's language in tests; empty means the user's.
QString localeDisplayName(std::string_view code, const std::string& inLocale = {});

}  // namespace cvn::app
