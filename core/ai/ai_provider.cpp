/*
 * Translates providers to their stored and displayed names and back. The stored names also serve
 * as keychain accounts and settings keys, so changing one would cut users off from what they
 * saved.
 */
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

std::string_view displayName(AIProvider provider) {
  switch (provider) {
    case AIProvider::claudeCode: return "Claude Code";
    case AIProvider::anthropic: return "Anthropic API";
    case AIProvider::openai: return "OpenAI API";
  }
  return {};
}

// Searches allProviders by rawValue(), so each spelling stands in one place; a provider left out
// of that array could not be read back.
std::optional<AIProvider> providerFromRawValue(std::string_view text) {
  for (AIProvider provider : allProviders) {
    if (rawValue(provider) == text) return provider;
  }
  return std::nullopt;
}

}  // namespace cvn::ai
