/*
 * Turns settings, environment and keys into a ready backend: chooseProvider() picks the provider,
 * resolve() picks the model for it, and the last part fetches the key or the executable and builds
 * the object. The automatic choice asks whether a key or tool exists and keeps only the answer, so
 * the same lookup runs again when the backend is built. A provider named by the user is not tested
 * during the choice; if its key or tool is missing, the error comes from the building step.
 */
#include "core/ai/ai_backend_resolver.h"

#include "core/ai/ai_error.h"
#include "core/ai/claude_code_backend.h"
#include "core/ai/http_model_backends.h"

namespace cvn::ai::AIBackendResolver {
namespace {

// Treats an empty variable as unset, so CVN_AI_MODEL="" falls through to the settings instead of
// asking for a model with no name.
std::optional<std::string> nonEmpty(const platform::Environment& env, const std::string& name) {
  auto value = platform::lookup(env, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

AIProvider chooseProvider(const AISettings& settings, const platform::Environment& env,
                          const AIKeyStore::KeyReader& keyReader, const platform::Folders& folders) {
  if (auto chosen = nonEmpty(env, "CVN_AI_BACKEND")) {
    // The comparison is exact: "openai" is accepted, while "OpenAI" ends in the error below and
    // does not fall back to the settings.
    if (auto provider = providerFromRawValue(*chosen)) return *provider;
    std::string names;
    for (AIProvider provider : allProviders) names += (names.empty() ? "" : ", ") + std::string(rawValue(provider));
    throw AIError::unavailable("CVN_AI_BACKEND must be one of " + names);
  }
  if (settings.provider) return *settings.provider;
  // `false` leaves out the desktop app's copy, which is tried at the very end with `true`, so that
  // a usable API key is preferred to that copy.
  if (ClaudeCodeBackend::locate(env, false, folders)) return AIProvider::claudeCode;
  // Where no keychain exists at all the automatic choice goes on as if none were stored, so a key
  // in the environment still counts; a locked or refusing keychain stays an error.
  const auto hasKey = [&](AIProvider provider) {
    // AIKeyStore::key looks at the environment first, so a missing keychain matters just for a
    // provider without a variable. With OPENAI_API_KEY set and no keychain, the Anthropic test is
    // caught as false and the OpenAI test then succeeds.
    try {
      return AIKeyStore::key(provider, env, keyReader).has_value();
    } catch (const AIKeyStore::KeychainAbsentError&) {
      return false;
    }
  };
  if (hasKey(AIProvider::anthropic)) return AIProvider::anthropic;
  if (hasKey(AIProvider::openai)) return AIProvider::openai;
  if (ClaudeCodeBackend::locate(env, true, folders)) return AIProvider::claudeCode;
  throw AIError::unavailable(
      "no AI backend: install Claude Code and log in, or store a key with `cvn ai set-key anthropic|openai`");
}

std::string defaultModel(AIProvider provider) {
  switch (provider) {
    case AIProvider::claudeCode: return std::string(ClaudeCodeBackend::defaultModel);
    case AIProvider::anthropic: return std::string(AnthropicBackend::defaultModel);
    case AIProvider::openai: return std::string(OpenAIBackend::defaultModel);
  }
  return {};
}

}  // namespace

std::shared_ptr<TranslationBackend> resolve(const AISettings& settings, const platform::Environment& env,
                                            const AIKeyStore::KeyReader& keyReader,
                                            std::shared_ptr<client::HTTPTransport> transport,
                                            const platform::Folders& folders) {
  const AIProvider provider = chooseProvider(settings, env, keyReader, folders);

  std::string model;
  if (auto fromEnv = nonEmpty(env, "CVN_AI_MODEL")) {
    model = *fromEnv;
  } else if (auto it = settings.models.find(std::string(rawValue(provider)));
             it != settings.models.end() && !it->second.empty()) {
    model = it->second;
  } else {
    model = defaultModel(provider);
  }

  switch (provider) {
    case AIProvider::anthropic: {
      // Read again because the choice kept no key, and an explicitly chosen provider has not been
      // checked at all until now.
      auto key = AIKeyStore::key(provider, env, keyReader);
      if (!key) throw AIError::unavailable("no Anthropic key; run `cvn ai set-key anthropic`");
      return std::make_shared<AnthropicBackend>(std::move(*key), std::move(model), std::move(transport));
    }
    case AIProvider::openai: {
      auto key = AIKeyStore::key(provider, env, keyReader);
      if (!key) throw AIError::unavailable("no OpenAI key; run `cvn ai set-key openai`");
      return std::make_shared<OpenAIBackend>(std::move(*key), std::move(model), std::move(transport));
    }
    case AIProvider::claudeCode:
      break;
  }
  // The desktop app's copy is accepted here even when claude-code was chosen explicitly. This
  // backend runs a program, so it gets a time-out where the others get the transport.
  auto executable = ClaudeCodeBackend::locate(env, true, folders);
  if (!executable) throw AIError::unavailable("`claude` not found; install Claude Code or set CVN_CLAUDE_PATH");
  return std::make_shared<ClaudeCodeBackend>(std::move(*executable), std::move(model), claudeTimeout);
}

}  // namespace cvn::ai::AIBackendResolver
