#pragma once
// Translator: turns the English text of up to four store-listing fields into many locales at
// once (chunks of locales per model call, chunks in parallel, one retry of missing locales), then
// finishes each locale: Markdown clean-up, keyword form, dash repair and the store's length limits.
// A value: copies may run concurrently. translate() reports trouble per locale in its result and
// throws only cvn::platform::CancellationError and std::bad_alloc.

#include <cstddef>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/model_call.h"
#include "core/ai/translation_prompts.h"

namespace cvn::ai {

class Translator {
 public:
  // The outcome of one batch translation.
  struct Batch {
    // Locale code (as the caller passed it) to field key to final text. A locale whose every
    // field was left out by the length limits is present with an empty map.
    std::map<std::string, FieldMap> translations;
    // Each: the locale code, ": " and one warning.
    std::vector<std::string> warnings;
    // Locale code to the reason it has no translation.
    std::map<std::string, std::string> failed;

    bool operator==(const Batch&) const = default;
  };

  // A chunk size or concurrency below 1 is taken as 1.
  Translator(std::shared_ptr<const TranslationBackend> backend, int chunkSize, int concurrency, bool forbidDashes);

  std::shared_ptr<const TranslationBackend> backend;
  int chunkSize = 8;     // locales per model call
  int concurrency = 4;   // model calls in flight at once, and locales finished at once
  bool forbidDashes = false;  // ban em and en dashes from every translated field

  // Translates the fields of `source` that have content into `locales`. Repeated locale codes
  // are translated once, under their first occurrence. No model call is made when nothing is
  // left to translate. Throws only CancellationError, once `stop` has been requested, and
  // std::bad_alloc: running out of memory is no locale's failure.
  Batch translate(const FieldMap& source, const std::vector<std::string>& locales, std::stop_token stop) const;

  // Asks the model once to shorten `text` to `limit` scalars. Errors of the call are passed on.
  std::string shorten(const std::string& text, const std::string& field, const std::string& locale,
                      std::size_t limit, std::stop_token stop) const;

  // Compiles the patterns with which a translation is finished (startup::prepareICU).
  static void prepare();

 private:
  // The translations and failures of one or more chunks.
  struct ChunkResult {
    std::map<std::string, FieldMap> translations;
    std::map<std::string, std::string> failures;
  };

  // Cuts `locales` into chunks of `size` and translates them, `concurrency` chunks at a time.
  ChunkResult translateChunks(const FieldMap& source, const std::vector<std::string>& fields,
                              const std::vector<std::string>& locales, int size, std::stop_token stop) const;
  // One model call for one chunk; every failure is reported per locale, nothing is thrown but
  // std::bad_alloc.
  ChunkResult translateChunk(const FieldMap& source, const std::vector<std::string>& fields,
                             const std::vector<std::string>& chunk, std::stop_token stop) const;
};

}  // namespace cvn::ai
