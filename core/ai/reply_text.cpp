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
  const std::unique_ptr<icu::BreakIterator> characters = platform::rootCharacterIterator();
  // Without ICU's character rules (for another reason than memory), a cut at a byte count.
  if (!characters) return std::string(text.substr(0, count));
  UErrorCode status = U_ZERO_ERROR;
  const platform::ICUAllocations allocations;
  const std::unique_ptr<UText, UText* (*)(UText*)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  if (U_SUCCESS(status)) characters->setText(utext.get(), status);
  allocations.throwIfFailed(status);
  if (U_FAILURE(status)) return std::string(text.substr(0, count));
  // Native indexes of a UTF-8 UText are byte offsets.
  const int32_t end = platform::characterWalk([&] {
    int32_t last = characters->first();
    for (std::size_t i = 0; i < count; ++i) {
      const int32_t next = characters->next();
      if (next == icu::BreakIterator::DONE) break;
      last = next;
    }
    return last;
  });
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

}  // namespace cvn::ai
