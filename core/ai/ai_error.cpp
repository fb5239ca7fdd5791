#include "core/ai/ai_error.h"

#include "core/platform/numbers.h"

namespace cvn::ai {

AIError::AIError(Kind kind, std::string text, std::int64_t seconds)
    : kind_(kind), text_(std::move(text)), seconds_(seconds) {
  switch (kind_) {
    case Kind::unavailable: description_ = "AI backend unavailable: " + text_; break;
    case Kind::failed: description_ = "AI call failed: " + text_; break;
    case Kind::refused: description_ = "The model declined: " + text_; break;
    case Kind::malformed: description_ = "AI reply unusable: " + text_; break;
    case Kind::timedOut: description_ = "AI call timed out after " + platform::formatInt(seconds_) + "s"; break;
  }
}

}  // namespace cvn::ai
