#pragma once
// Texts in the user's language, from ICU: display names of locale identifiers, numbers and
// percentages formatted as a locale writes them, and words capitalized by a locale's case rules.
// Every function takes the locale to write in as an ICU locale id ("en_US", "de"); an empty id
// means the process default (from LANG / LC_ALL). Thread-safe; nothing here throws.

#include <chrono>
#include <string>
#include <string_view>

namespace cvn::platform {

// The display name of the locale identifier `code` ("fr-FR", "zh-Hans", "pt_BR") in `inLocale`:
// "French (France)" in English. The identifier itself when ICU has no name for its language or
// region (it would echo them: "xx (YY)" for "xx-YY"), or when it is not an identifier at all.
std::string localeDisplayName(std::string_view code, const std::string& inLocale = {});

// `value` with exactly `fractionDigits` digits after the separator, grouped as the locale groups:
// 1200 with 2 digits is "1,200.00" in en_US and "1.200,00" in de.
std::string decimalText(double value, int fractionDigits, const std::string& inLocale = {});

// `percent` (12.5 meaning 12.5 %) as the locale writes a percentage, with exactly
// `fractionDigits` digits after the separator: "12.5%" in en_US, "12,5 %" in de.
std::string percentText(double percent, int fractionDigits, const std::string& inLocale = {});

// Every whitespace-separated word with its first character in title case and the rest in lower
// case, by the case rules of `inLocale`: "app STORE_version" becomes "App Store_version".
std::string capitalizedWords(std::string_view text, const std::string& inLocale = {});

// How long before (or after) `now` the moment `then` is, in the largest whole unit that fits
// (seconds, minutes, hours, days, weeks, months, years), written with full unit names and the
// locale's named phrases where it has them: "5 minutes ago", "yesterday", "now", "in 2 hours".
std::string relativeTimeText(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now,
                             const std::string& inLocale = {});

// How long after `now` relativeTimeText(then, ...) first writes another amount or unit: the next
// whole unit of the one it writes in, or the moment a larger unit takes over if that comes first.
// At least a millisecond.
std::chrono::milliseconds relativeTimeTextChangesIn(std::chrono::system_clock::time_point then,
                                                    std::chrono::system_clock::time_point now);

}  // namespace cvn::platform
