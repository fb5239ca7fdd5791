#pragma once
// AIBackendResolver: chooses the model backend and its model from the environment
// (CVN_AI_BACKEND, CVN_AI_MODEL, the providers' key variables), the AI settings, the stored keys
// and the installed `claude` tool. Nothing is cached: every call looks again. Thread-safe.
// Throws AIError::unavailable, and whatever the key reader throws.

#include <chrono>
#include <memory>

#include "core/ai/ai_key_store.h"
#include "core/ai/ai_settings.h"
#include "core/ai/model_call.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::ai::AIBackendResolver {

// The time-out of one call of a claude-code backend made here.
inline constexpr std::chrono::seconds claudeTimeout{600};

// The provider: CVN_AI_BACKEND when set (exactly a raw value, else an error), else the settings'
// provider, else the first that serves: the `claude` tool found (without the desktop app's copy),
// an Anthropic key, an OpenAI key, the desktop app's copy of the tool. The model: CVN_AI_MODEL,
// else the settings' model for the provider, else the provider's default. A provider chosen
// explicitly that cannot be served fails; there is no fall-back. `folders` gives the home and
// configuration folders in which the tool is looked for.
std::shared_ptr<TranslationBackend> resolve(const AISettings& settings, const platform::Environment& env,
                                            const AIKeyStore::KeyReader& keyReader,
                                            std::shared_ptr<client::HTTPTransport> transport,
                                            const platform::Folders& folders);

}  // namespace cvn::ai::AIBackendResolver
