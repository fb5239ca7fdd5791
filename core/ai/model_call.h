#pragma once
// ModelCall, the one form of every call to an AI model, and TranslationBackend, the interface the
// model backends implement (the claude tool, the OpenAI and Anthropic APIs). Values and immutable
// backends: a backend may be called from several threads at once.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_value.h"

namespace cvn::ai {

struct ModelCall {
  // How much effort the model should spend; each backend maps it to a setting of its own.
  enum class Effort { light, careful };

  std::string system;                 // the system instructions
  std::string user;                   // the material to work on
  std::optional<api::JSONValue> schema;  // a JSON Schema the reply must follow; absent: free text
  Effort effort = Effort::light;

  bool operator==(const ModelCall&) const = default;
};

// "light" or "careful".
std::string_view rawValue(ModelCall::Effort effort);
// Exactly "light" or "careful" (case-sensitive); anything else gives nullopt.
std::optional<ModelCall::Effort> effortFromRawValue(std::string_view text);

class TranslationBackend {
 public:
  virtual ~TranslationBackend() = default;

  // The backend's kind word ("claude-code", "anthropic", "openai"), one blank, the model.
  virtual std::string label() const = 0;

  // Sends one call and returns the model's reply text, unaltered. With a schema the reply is the
  // text of a JSON document meant to follow it (not validated here). Throws AIError,
  // cvn::platform::CancellationError, and the backend's own set-up errors as documented there.
  virtual std::string complete(const ModelCall& call, std::stop_token stop) const = 0;
};

}  // namespace cvn::ai
