#pragma once
// AIStatus: what the AI settings pane and `cvn ai status` show: the backend that translations
// would use now (or why there is none), the saved choice, which provider keys are stored and which
// environment variables win over the settings. Made fresh on every call, nothing cached. Never
// throws: a failing look-up becomes the error text of its entry.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/ai_provider.h"
#include "core/ai/ai_settings.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/keychain.h"

namespace cvn::ai {

struct AIStatus {
  // The key of one provider that takes one (anthropic, openai).
  struct Key {
    AIProvider provider = AIProvider::anthropic;
    bool stored = false;       // a key is in the keychain
    bool environment = false;  // the provider's key variable is set (non-empty) and wins
    std::string error;         // the keychain's error; empty when it answered
  };

  std::string backend;       // the label of the backend translations would use; empty when none
  std::string backendError;  // why there is none
  AISettings settings;       // the saved choice
  std::vector<Key> keys;     // anthropic, then openai
  // CVN_AI_BACKEND and CVN_AI_MODEL when set and non-empty: they win over the settings.
  std::optional<std::string> environmentBackend;
  std::optional<std::string> environmentModel;

  // The status with `settings` (the saved ones), the process environment `env`, the keychain's
  // keys, `transport` for HTTP backends and `folders` for finding the claude tool.
  static AIStatus current(const AISettings& settings, const platform::Environment& env, platform::Keychain& keychain,
                          std::shared_ptr<client::HTTPTransport> transport, const platform::Folders& folders);
};

}  // namespace cvn::ai
