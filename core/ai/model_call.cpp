/*
 * Converts ModelCall::Effort to its word and back; both functions must keep the same spellings, so
 * change them together.
 */
#include "core/ai/model_call.h"

namespace cvn::ai {

std::string_view rawValue(ModelCall::Effort effort) {
  return effort == ModelCall::Effort::careful ? "careful" : "light";
}

std::optional<ModelCall::Effort> effortFromRawValue(std::string_view text) {
  if (text == "light") return ModelCall::Effort::light;
  if (text == "careful") return ModelCall::Effort::careful;
  return std::nullopt;
}

}  // namespace cvn::ai
