/*
 * Builds the full sentence once, when the error is made, so that what() can return a pointer into
 * a stored string and stay noexcept. Equality ignores that sentence, as it follows from the kind
 * and the payload.
 */
#include "core/ai/ai_error.h"

#include "core/platform/numbers.h"

namespace cvn::ai {

AIError::AIError(Kind kind, std::string text, std::int64_t seconds)
    : kind_(kind), text_(std::move(text)), seconds_(seconds) {
  // Works from the members, not the parameter: `text` has already been moved into text_ by the
  // initializer list.
  switch (kind_) {
    case Kind::unavailable: description_ = "AI backend unavailable: " + text_; break;
    case Kind::failed: description_ = "AI call failed: " + text_; break;
    case Kind::refused: description_ = "The model declined: " + text_; break;
    case Kind::malformed: description_ = "AI reply unusable: " + text_; break;
    case Kind::timedOut: description_ = "AI call timed out after " + platform::formatInt(seconds_) + "s"; break;
  }
}

std::string_view toString(AIError::Kind kind) {
  using Kind = AIError::Kind;
  switch (kind) {
    case Kind::unavailable: return "unavailable";
    case Kind::failed: return "failed";
    case Kind::refused: return "refused";
    case Kind::malformed: return "malformed";
    case Kind::timedOut: return "timedOut";
  }
  return "unknown";
}

}  // namespace cvn::ai
