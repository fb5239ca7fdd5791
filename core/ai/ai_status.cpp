/*
 * Builds one snapshot by asking the backend resolver, the key store and the environment in turn.
 * An AIError from a look-up is caught where it happens and becomes text in its entry. A backend
 * that cannot be resolved therefore still leaves the key list and the variables filled in.
 */
#include "core/ai/ai_status.h"

#include <exception>
#include <utility>

#include "core/ai/ai_backend_resolver.h"
#include "core/ai/ai_error.h"
#include "core/ai/ai_key_store.h"
#include "core/platform/error_text.h"

namespace cvn::ai {
namespace {

std::optional<std::string> nonEmpty(const platform::Environment& env, const std::string& name) {
  std::optional<std::string> value = platform::lookup(env, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

AIStatus AIStatus::current(const AISettings& settings, const platform::Environment& env, platform::Keychain& keychain,
                           std::shared_ptr<client::HTTPTransport> transport, const platform::Folders& folders) {
  AIStatus status;
  status.settings = settings;
  try {
    // The backend is asked only for its label; no model call is made.
    status.backend =
        AIBackendResolver::resolve(settings, env, AIKeyStore::reader(keychain), std::move(transport), folders)->label();
  } catch (const AIError& error) {
    status.backendError = error.description();
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    status.backendError = error.what();
  }
  for (AIProvider provider : {AIProvider::anthropic, AIProvider::openai}) {
    Key key{provider, false, AIKeyStore::environmentKey(provider, env).has_value(), {}};
    // The try lies inside the loop, so an error for anthropic still lets openai be read; stored
    // then stays false beside the error text.
    try {
      key.stored = AIKeyStore::read(provider, keychain).has_value();
    } catch (const AIError& error) {
      key.error = error.description();
    }
    status.keys.push_back(std::move(key));
  }
  status.environmentBackend = nonEmpty(env, "CVN_AI_BACKEND");
  status.environmentModel = nonEmpty(env, "CVN_AI_MODEL");
  return status;
}

}  // namespace cvn::ai
