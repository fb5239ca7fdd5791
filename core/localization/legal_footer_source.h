#pragma once
// LegalFooterSource: supplies the legal footer texts of any store locale for one planning run:
// English as it is, 33 languages from the built-in table, the others from the cache folder
// ("Corvane/legal-footer" under the cache folder, one file per locale; a symbolic link there is no
// cache, and a write replaces it, never its target) or, failing that, from one
// model call whose answer is checked, remembered and cached. Thread-safe: one lock guards the memo
// and the warnings and is never held during a model call or file access. parts() never fails:
// every failure ends in the English parts; it throws only platform::CancellationError and
// std::bad_alloc.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/model_call.h"
#include "core/localization/legal_footer.h"
#include "core/platform/folders.h"

namespace cvn::localization {

class LegalFooterSource {
 public:
  // The separator of the three parts in the model call and its answer.
  static constexpr std::string_view separator = "[[SEP]]";

  // `backend` may be null (no AI service set up); `cacheDirectory` need not exist yet.
  LegalFooterSource(std::shared_ptr<const ai::TranslationBackend> backend, std::filesystem::path cacheDirectory);

  // The cache folder of the footers: "Corvane/legal-footer" under the cache folder.
  static std::filesystem::path cacheDirectory(const platform::Folders& folders);

  // The cache file name of a canonical locale code: the code without every character that is not a
  // letter, a number or "-", then ".json"; nullopt when nothing is left of the code.
  static std::optional<std::string> cacheFileName(std::string_view canonicalCode);

  // The footer parts of the language of `locale` (any spelling Locales::canonical accepts).
  LegalFooter::Parts parts(std::string_view locale, std::stop_token stop);

  // The warnings collected so far, in order.
  std::vector<std::string> warnings() const;

 private:
  std::optional<LegalFooter::Parts> cached(const std::string& code) const;
  LegalFooter::Parts translate(const std::string& code, std::stop_token stop);

  const std::shared_ptr<const ai::TranslationBackend> backend_;
  const std::filesystem::path cacheDirectory_;
  mutable std::mutex mutex_;
  std::map<std::string, LegalFooter::Parts, std::less<>> memo_;
  std::vector<std::string> warnings_;
};

}  // namespace cvn::localization
