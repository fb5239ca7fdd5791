/*
 * Finds the footer texts for a locale, trying the cheapest source first: English, results
 * remembered in memory, the built-in table, the cache folder and finally a model call. Whatever
 * comes from the cache folder or the model is remembered for later calls. One mutex guards the
 * memory and the warnings, and it is not held during file access or the model call, so two threads
 * may translate the same language at once and the later result replaces the earlier. Apart from
 * cancellation, a failed translation ends in English parts and a warning.
 */
#include "core/localization/legal_footer_source.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <exception>
#include <utility>

#include "core/api/locales.h"
#include "core/ai/translation_prompts.h"
#include "core/api/decoding.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace cvn::localization {

namespace {

using LegalFooter::Parts;

std::string systemPrompt(const std::string& code) {
  return "You are a professional translator who specializes in localizing App Store listings.\n\n"
         "Translate the following text to " +
         api::Locales::language(code) +
         ". Maintain the same tone, formatting, and any special characters (like bullet points). Return only the "
         "translated text without any explanations. " +
         std::string(ai::Prompts::formatting);
}

// The pieces go out in the order terms, terms label, privacy label, and partsOfAnswer() assigns
// them by position, so both must change together.
std::string userText() {
  const Parts& english = Parts::english();
  const std::string separator = "\n" + std::string(LegalFooterSource::separator) + "\n";
  return english.terms + separator + english.labelTerms + separator + english.labelPrivacy;
}

// The three parts of a good answer: exactly three pieces between the separators, none empty after
// trimming, the first holding the 24-hour figure.
std::optional<Parts> partsOfAnswer(std::string_view answer) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = answer.find(LegalFooterSource::separator);
    // Without a further separator `at` is npos and the piece is the whole rest. Two separators
    // therefore give three pieces, and an empty answer gives a single empty one, which is refused
    // below.
    pieces.push_back(platform::trimWhitespace(answer.substr(0, at)));
    if (at == std::string_view::npos) break;
    answer.remove_prefix(at + LegalFooterSource::separator.size());
  }
  if (pieces.size() != 3) return std::nullopt;
  for (const std::string& piece : pieces) {
    if (piece.empty()) return std::nullopt;
  }
  // Looks for the ASCII digits, so an answer that spells the number out or writes it in another
  // script's digits is refused.
  if (pieces[0].find("24") == std::string::npos) return std::nullopt;
  return Parts{std::move(pieces[0]), std::move(pieces[1]), std::move(pieces[2])};
}

}  // namespace

// The backend may be null; languages found nowhere else then get the English parts.
LegalFooterSource::LegalFooterSource(std::shared_ptr<const ai::TranslationBackend> backend,
                                     std::filesystem::path cacheDirectory)
    : backend_(std::move(backend)), cacheDirectory_(std::move(cacheDirectory)) {}

std::filesystem::path LegalFooterSource::cacheDirectory(const platform::Folders& folders) {
  return folders.appCache() / "legal-footer";
}

// Keeps letters and numbers of any script and the hyphen, so a slash or dot in the code never
// reaches the path: "pt-BR" gives "pt-BR.json" and "../x" gives "x.json". With nothing left there
// is no name, and the callers skip the disk.
std::optional<std::string> LegalFooterSource::cacheFileName(std::string_view canonicalCode) {
  std::string name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(canonicalCode.data());
  const auto length = static_cast<int32_t>(canonicalCode.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past the character and sets a negative `c` for malformed bytes, so the loop
    // advances even on bad input.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // not UTF-8: dropped
    const uint32_t category = U_MASK(u_charType(c));
    if (c == '-' || (category & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
      name.append(canonicalCode.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  if (name.empty()) return std::nullopt;
  return name + ".json";
}

Parts LegalFooterSource::parts(std::string_view locale, std::stop_token stop) {
  const std::string code = api::Locales::canonical(locale);
  if (api::Locales::languageCode(code) == "en") return Parts::english();
  {
    // The lock lives only in this block, so the slower steps below run without it.
    std::lock_guard lock(mutex_);
    if (auto found = memo_.find(code); found != memo_.end()) return found->second;
  }
  const auto& table = LegalFooter::builtIn();
  if (auto found = table.find(code); found != table.end()) return found->second;
  if (std::optional<Parts> parts = cached(code)) {
    std::lock_guard lock(mutex_);
    // Saves reading the file again for the next request of this language.
    memo_.insert_or_assign(code, *parts);
    return *parts;
  }
  if (backend_) return translate(code, std::move(stop));
  // Not remembered and not warned about, unlike a translation that was tried and failed.
  return Parts::english();
}

std::vector<std::string> LegalFooterSource::warnings() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}

std::optional<Parts> LegalFooterSource::cached(const std::string& code) const {
  const std::optional<std::string> name = cacheFileName(code);
  if (!name) return std::nullopt;
  // Missing, a link, unreadable or undecodable: as if absent.
  const std::optional<std::string> text = platform::readCacheFile(cacheDirectory_ / *name);
  if (!text) return std::nullopt;
  try {
    return api::decode<Parts>(*text);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return std::nullopt;
  }
}

Parts LegalFooterSource::translate(const std::string& code, std::stop_token stop) {
  const ai::ModelCall call{systemPrompt(code), userText(), std::nullopt, ai::ModelCall::Effort::light};
  std::string answer;
  try {
    answer = backend_->complete(call, stop);
  } catch (const platform::CancellationError&) {
    // Must stand before the general handler, or a cancelled run would be recorded as a malformed
    // translation.
    throw;
  } catch (...) {
    platform::passOutOfMemory();
    answer.clear();  // a failed call counts as an unusable answer
  }
  std::optional<Parts> parts = partsOfAnswer(answer);
  if (!parts) {
    std::lock_guard lock(mutex_);
    // The English fallback is not remembered or cached, so the next request for this language
    // calls the model again and may add another warning.
    warnings_.push_back(code + ": legal footer translation malformed, used English");
    return Parts::english();
  }
  {
    std::lock_guard lock(mutex_);
    // Stored before the disk is touched, so the translation serves this run even if writing fails.
    memo_.insert_or_assign(code, *parts);
  }
  if (const std::optional<std::string> name = cacheFileName(code)) {
    // The cache only saves later runs a model call: a folder or file that cannot be written leaves
    // the parts of this run as they are.
    try {
      platform::createFolders(cacheDirectory_);
    } catch (const std::exception&) {
      platform::passOutOfMemory();
    }
    try {
      // Has its own handler, so the write is tried even when creating the folder failed. cached()
      // decodes this same JSON in later runs.
      platform::writeCacheFile(cacheDirectory_ / *name, parts->jsonText());
    } catch (const std::exception&) {
      platform::passOutOfMemory();
    }
  }
  return *parts;
}

}  // namespace cvn::localization
