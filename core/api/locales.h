#pragma once
// The table of store-listing locales that App Store Connect offers, and the operations that turn
// any locale code into the store's spelling, reduce it to its language and name it in English.
// Pure functions over constant tables; thread-safe; nothing here throws (beyond std::bad_alloc).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::api::Locales {

struct Entry {
  std::string code;      // as the store spells it: "en-US", "zh-Hans", "ca"
  std::string language;  // English name
  bool standard = true;  // false for the regional variants that "add all missing" never offers
  bool operator==(const Entry&) const = default;
};

// The 50 store locales, ascending by code.
std::span<const Entry> all();

// The store's code for `code`: leading/trailing spaces and tabs removed (line breaks are kept),
// matched ignoring letter case against the table and then against the aliases; a code that names
// no locale comes back trimmed with its letter case unchanged.
std::string canonical(std::string_view code);

// The language key: the whole canonical code for "zh-" codes (Simplified and Traditional Chinese
// are two languages), else the first "-" separated piece in lower case.
std::string languageCode(std::string_view code);

// True when the language key is "en".
bool isEnglish(std::string_view code);

// The English name of the locale, or `code` exactly as passed when it names no locale.
std::string language(std::string_view code);

// The standard locales whose language is missing from `present`, in table order.
std::vector<std::string> resolveList(const std::vector<std::string>& present);

}  // namespace cvn::api::Locales
