/*
 * Joins the saved settings, the resolved backend and the fixed batch sizes into one Translator,
 * doing all of it on each call; an error from the resolver passes straight through to the caller.
 */
#include "core/ai/translator_factory.h"

#include <utility>

#include "core/ai/ai_backend_resolver.h"
#include "core/ai/ai_settings.h"

namespace cvn::ai {

Translator makeTranslator(const platform::Folders& folders, const platform::Environment& env,
                          const AIKeyStore::KeyReader& keyReader, std::shared_ptr<client::HTTPTransport> transport) {
  const AISettings settings = AISettings::load(AISettings::fileURL(folders));
  std::shared_ptr<TranslationBackend> backend =
      AIBackendResolver::resolve(settings, env, keyReader, std::move(transport), folders);
  return Translator(std::move(backend), 8, 4, settings.forbidDashes.value_or(false));
}

}  // namespace cvn::ai
