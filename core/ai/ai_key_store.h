#pragma once
// AIKeyStore: the providers' API keys, one keychain item per provider (service
// "com.brindlemoor.Corvane.aiKey", account the provider's raw value), and the key lookup that
// prefers the environment's ANTHROPIC_API_KEY / OPENAI_API_KEY. Keys are never written anywhere
// else. Thread-safe as the keychain is; keychain failures throw AIError::unavailable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/ai/ai_error.h"
#include "core/ai/ai_provider.h"
#include "core/platform/environment.h"
#include "core/platform/keychain.h"

namespace cvn::ai::AIKeyStore {

inline constexpr std::string_view service = "com.brindlemoor.Corvane.aiKey";

// The keychain could not be read because nothing provides one here (no session bus or no Secret
// Service on it: servers, containers, SSH sessions). An AIError::unavailable for every caller; the
// automatic provider choice alone reads it as "no key stored".
class KeychainAbsentError : public AIError {
 public:
  explicit KeychainAbsentError(std::string text) : AIError(Kind::unavailable, std::move(text), 0) {}
};

// Reads a provider's stored key; may throw (the application passes a reader over `read`).
using KeyReader = std::function<std::optional<std::string>(AIProvider)>;

// The stored key, or nullopt when there is none or it is empty.
std::optional<std::string> read(AIProvider provider, platform::Keychain& keychain);
// Stores `key`, or removes the item when `key` is absent. An item the keychain refuses to delete
// is overwritten with an empty key instead, which reads back as none.
void save(AIProvider provider, const std::optional<std::string>& key, platform::Keychain& keychain);
// A reader over `read` with `keychain`, which must outlive it.
KeyReader reader(platform::Keychain& keychain);
// The environment's key for `provider` when set and non-empty (never for claude-code), else what
// `reader` gives. Rethrows the reader's error.
std::optional<std::string> key(AIProvider provider, const platform::Environment& env, const KeyReader& reader);
// The variable whose non-empty value wins over the stored key: "ANTHROPIC_API_KEY",
// "OPENAI_API_KEY"; none for claude-code.
std::optional<std::string> environmentVariable(AIProvider provider);
// That variable's value when set and non-empty.
std::optional<std::string> environmentKey(AIProvider provider, const platform::Environment& env);
// Passes a successful status; otherwise throws AIError::unavailable with "Keychain could not ",
// `operation`, ": " and the status text.
void check(const platform::KeychainStatus& status, const platform::Keychain& keychain, std::string_view operation);

}  // namespace cvn::ai::AIKeyStore
