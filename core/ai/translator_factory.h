#pragma once
// The translator that every listing job of the desktop program and of `cvn` uses: the backend and
// model chosen afresh from the saved AI settings ("Corvane/ai.json" under the data folder), the
// environment and the stored keys, eight locales per model call, four calls at once, and the
// settings' dash rule (off when unset). Nothing is cached, so a changed setting counts at the next
// call. Thread-safe; throws what AIBackendResolver::resolve throws (AIError::unavailable, or the
// key reader's error).

#include <memory>

#include "core/ai/ai_key_store.h"
#include "core/ai/translator.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::ai {

Translator makeTranslator(const platform::Folders& folders, const platform::Environment& env,
                          const AIKeyStore::KeyReader& keyReader, std::shared_ptr<client::HTTPTransport> transport);

}  // namespace cvn::ai
