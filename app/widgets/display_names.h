#pragma once
// How the desktop program names things for people: platforms by their marketing names, locale
// identifiers by their names in the user's language, and API state words and field names as
// display words (humanizedState, the one rule for them). Pure functions; thread-safe.

#include <string_view>

#include <QLocale>
#include <QString>

namespace cvn::app {

// "IOS" gives "iOS", "MAC_OS" "macOS", "TV_OS" "tvOS", "VISION_OS" "visionOS" (exact,
// case-sensitive); any other text comes back unchanged.
QString platformDisplayName(std::string_view platform);

// The name of the locale identifier `code` in the user's language ("French (France)" for
// "fr-FR"), or `code` itself when there is no name for it. `inLocale` (an ICU id such as "en_US")
// stands in for the user's language in tests; empty means the user's.
QString localeDisplayName(std::string_view code, const std::string& inLocale = {});

// Display words: "whatsNew" reads "What's New"; otherwise underscores become spaces, a lower-case
// letter followed by an upper-case one is split, the whole is lower-cased and every word (a run
// between white space) starts with its upper-case letter under `locale` (the user's by default):
// "PENDING_DEVELOPER_RELEASE" reads "Pending Developer Release", "promotionalText" "Promotional Text".
QString humanizedState(const QString& word, const QLocale& locale = QLocale());

}  // namespace cvn::app
