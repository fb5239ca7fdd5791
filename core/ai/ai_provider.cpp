#include "core/ai/ai_provider.h"

namespace cvn::ai {

std::string_view rawValue(AIProvider provider) {
  switch (provider) {
    case AIProvider::claudeCode: return "claude-code";
    case AIProvider::anthropic: return "anthropic";
    case AIProvider::openai: return "openai";
  }
  return {};
}

std::optional<AIProvider> providerFromRawValue(std::string_view text) {
  for (AIProvider provider : allProviders) {
    if (rawValue(provider) == text) return provider;
  }
  return std::nullopt;
}

}  // namespace cvn::ai
