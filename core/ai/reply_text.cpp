#include "core/ai/reply_text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

#include "core/platform/icu_failures.h"

namespace cvn::ai {

std::string firstCharacters(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  if (text.size() <= count) return std::string(text);  // never more characters than bytes
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  platform::madeByICU(characters.get(), status);
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    if (utext != nullptr) utext_close(utext);
    platform::throwIfICUOutOfMemory(status);
    return std::string(text.substr(0, count));
  }
  characters->setText(utext, status);
  if (U_FAILURE(status)) {
    utext_close(utext);
    platform::throwIfICUOutOfMemory(status);
    return std::string(text.substr(0, count));
  }
  // Native indexes of a UTF-8 UText are byte offsets.
  int32_t end = characters->first();
  for (std::size_t i = 0; i < count; ++i) {
    int32_t next = characters->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  utext_close(utext);
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

}  // namespace cvn::ai
