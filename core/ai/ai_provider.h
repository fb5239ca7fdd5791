#pragma once
// AIProvider: the three kinds of model backend the user can choose, named by their raw values
// ("claude-code", "anthropic", "openai") in settings, in the keychain and in messages, and shown
// to people by their display names.
// Plain values; thread-safe.

#include <array>
#include <optional>
#include <string_view>

namespace cvn::ai {

enum class AIProvider { claudeCode, anthropic, openai };

// Every provider, in the order in which they are offered.
inline constexpr std::array<AIProvider, 3> allProviders = {AIProvider::claudeCode, AIProvider::anthropic,
                                                           AIProvider::openai};

std::string_view rawValue(AIProvider provider);
// Exactly one of the three raw values; anything else gives nullopt.
std::optional<AIProvider> providerFromRawValue(std::string_view text);
// The name shown to people: "Claude Code", "Anthropic API", "OpenAI API".
std::string_view displayName(AIProvider provider);

}  // namespace cvn::ai
