/*
 * Brings locale codes to one spelling, derives a language key from them, and works out which
 * standard locales a list lacks. canonical() is the base: languageCode() and language() pass their
 * argument through it before using the result. The entry table is the single source; the lookup
 * maps are built from it on first use, and both stay constant afterwards. A code the tables do not
 * know is passed along rather than reported as an error.
 */
#include "core/api/locales.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/platform/text.h"

namespace cvn::api::Locales {
namespace {

// Row order is visible outside: all() exposes it and resolveList() reports in it. The flag marks
// the locales resolveList() may report as missing; a row with false, such as en-GB, can only cover
// its language.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
      {"ar-SA", "Arabic", true},
      {"bn-BD", "Bengali", true},
      {"ca", "Catalan", true},
      {"cs", "Czech", true},
      {"da", "Danish", true},
      {"de-DE", "German", true},
      {"el", "Greek", true},
      {"en-AU", "Australian English", false},
      {"en-CA", "Canadian English", false},
      {"en-GB", "British English", false},
      {"en-US", "English", true},
      {"es-ES", "Spanish (Spain)", true},
      {"es-MX", "Spanish (Mexico)", false},
      {"fi", "Finnish", true},
      {"fr-CA", "Canadian French", false},
      {"fr-FR", "French", true},
      {"gu-IN", "Gujarati", true},
      {"he", "Hebrew", true},
      {"hi", "Hindi", true},
      {"hr", "Croatian", true},
      {"hu", "Hungarian", true},
      {"id", "Indonesian", true},
      {"it", "Italian", true},
      {"ja", "Japanese", true},
      {"kn-IN", "Kannada", true},
      {"ko", "Korean", true},
      {"ml-IN", "Malayalam", true},
      {"mr-IN", "Marathi", true},
      {"ms", "Malay", true},
      {"nl-NL", "Dutch", true},
      {"no", "Norwegian", true},
      {"or-IN", "Odia", true},
      {"pa-IN", "Punjabi", true},
      {"pl", "Polish", true},
      {"pt-BR", "Brazilian Portuguese", true},
      {"pt-PT", "European Portuguese", false},
      {"ro", "Romanian", true},
      {"ru", "Russian", true},
      {"sk", "Slovak", true},
      {"sl-SI", "Slovenian", true},
      {"sv", "Swedish", true},
      {"ta-IN", "Tamil", true},
      {"te-IN", "Telugu", true},
      {"th", "Thai", true},
      {"tr", "Turkish", true},
      {"uk", "Ukrainian", true},
      {"ur-PK", "Urdu", true},
      {"vi", "Vietnamese", true},
      {"zh-Hans", "Simplified Chinese", true},
      {"zh-Hant", "Traditional Chinese", false},
  };
  return entries;
}

// Lower-cased table codes and aliases, each to the table's spelling of the code. Built once.
struct Lookup {
  std::unordered_map<std::string, std::string> codes;
  std::unordered_map<std::string, std::string> aliases;
};

const Lookup& lookup() {
  static const Lookup built = [] {
    Lookup result;
    for (const auto& entry : table()) result.codes.emplace(platform::lowercased(entry.code), entry.code);
    // Each target must be spelled exactly as in the table, since canonical() returns it as it
    // stands and language() then compares it with the entry codes byte for byte.
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"ca-ES", "ca"},    {"cs-CZ", "cs"},    {"da-DK", "da"},    {"el-GR", "el"},    {"fi-FI", "fi"},
        {"he-IL", "he"},    {"hi-IN", "hi"},    {"hr-HR", "hr"},    {"hu-HU", "hu"},    {"id-ID", "id"},
        {"it-IT", "it"},    {"ja-JP", "ja"},    {"ko-KR", "ko"},    {"ms-MY", "ms"},    {"no-NO", "no"},
        {"pl-PL", "pl"},    {"ru-RU", "ru"},    {"sk-SK", "sk"},    {"sv-SE", "sv"},    {"th-TH", "th"},
        {"tr-TR", "tr"},    {"uk-UA", "uk"},    {"vi-VI", "vi"},    {"vi-VN", "vi"},    {"de", "de-DE"},
        {"es", "es-ES"},    {"fr", "fr-FR"},    {"nl", "nl-NL"},    {"pt", "pt-BR"},    {"nb", "no"},
        {"nb-NO", "no"},    {"ro-RO", "ro"},    {"ar", "ar-SA"},    {"zh", "zh-Hans"},  {"bn", "bn-BD"},
        {"gu", "gu-IN"},    {"kn", "kn-IN"},    {"ml", "ml-IN"},    {"mr", "mr-IN"},    {"or", "or-IN"},
        {"pa", "pa-IN"},    {"sl", "sl-SI"},    {"ta", "ta-IN"},    {"te", "te-IN"},    {"ur", "ur-PK"},
    };
    // The count has to be changed together with the list.
    static_assert(std::size(kAliases) == 45);
    for (const auto& [alias, code] : kAliases) {
      result.aliases.emplace(platform::lowercased(alias), std::string(code));
    }
    return result;
  }();
  return built;
}

// Chinese keeps its full code, so zh-Hans and zh-Hant count as separate languages; otherwise the
// first non-empty piece is the key, as in "pt-BR" to "pt". Empty pieces are skipped, so "-de"
// gives "de".
std::string keyOfCanonical(const std::string& canonicalCode) {
  if (canonicalCode.starts_with("zh-")) return canonicalCode;
  std::string_view rest = canonicalCode;
  while (!rest.empty()) {
    const auto dash = rest.find('-');
    const auto piece = rest.substr(0, dash);
    if (!piece.empty()) return platform::lowercased(piece);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // Reached when there is no non-empty piece, as for "" or "-".
  return platform::lowercased(canonicalCode);
}

}  // namespace

// The span views the static table, so it stays valid while the program runs.
std::span<const Entry> all() { return table(); }

// Table codes are tried before aliases, ignoring case: " EN-us " gives "en-US", and "DE" goes
// through the alias to "de-DE". An unknown code comes back trimmed but in its own case.
std::string canonical(std::string_view code) {
  std::string trimmed = platform::trimSpacesAndTabs(code);
  const std::string folded = platform::lowercased(trimmed);
  const auto& tables = lookup();
  if (auto found = tables.codes.find(folded); found != tables.codes.end()) return found->second;
  if (auto found = tables.aliases.find(folded); found != tables.aliases.end()) return found->second;
  return trimmed;
}

std::string languageCode(std::string_view code) { return keyOfCanonical(canonical(code)); }

bool isEnglish(std::string_view code) { return languageCode(code) == "en"; }

// For an unknown code the result is the argument as passed, without the trimming that canonical()
// does.
std::string language(std::string_view code) {
  const std::string canonicalCode = canonical(code);
  for (const auto& entry : table()) {
    if (entry.code == canonicalCode) return entry.language;
  }
  return std::string(code);
}

// Compares by language key, so a regional variant covers its language: with "en-GB" and "es-MX"
// present, neither en-US nor es-ES is missing. "zh-Hant" does not cover zh-Hans, whose key
// differs. An empty list yields every standard entry.
std::vector<std::string> resolveList(const std::vector<std::string>& present) {
  std::unordered_set<std::string> keys;
  for (const auto& code : present) keys.insert(languageCode(code));
  std::vector<std::string> missing;
  for (const auto& entry : table()) {
    if (entry.standard && !keys.contains(keyOfCanonical(entry.code))) missing.push_back(entry.code);
  }
  return missing;
}

}  // namespace cvn::api::Locales
