#pragma once
// The desktop program's translator, built in one place from the saved AI settings, the process
// environment, the keychain's provider keys and the shared URL loader, so every screen translates
// with the same backend, model and dash rule; and the notes a localization plan shows beside it.
// makeTranslator and translationAvailable read a small file and the keychain: call them where a
// short block is acceptable (a button's handler), or on a worker. Thread-safe. makeTranslator
// throws the backend choice's error unchanged (ai::AIError, shown through errorMessage).

#include <memory>

#include <QStringList>

#include "core/ai/ai_key_store.h"
#include "core/ai/translator.h"
#include "core/client/http.h"
#include "core/localization/localization_plan.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::app {

// Where a translator's inputs come from; current() is the running program's.
struct TranslatorSources {
  platform::Folders folders;
  platform::Environment environment;
  ai::AIKeyStore::KeyReader keyReader;
  std::shared_ptr<client::HTTPTransport> transport;

  // The XDG folders and environment of the process, the desktop's Secret Service and the shared
  // URL-loading transport.
  static TranslatorSources current();
};

// A translator with the backend chosen now: eight locales per call, four calls at once, the dash
// rule of the settings (off when unset).
ai::Translator makeTranslator();
ai::Translator makeTranslator(const TranslatorSources& sources);

// Whether makeTranslator would succeed; its error is neither shown nor reported.
bool translationAvailable();
bool translationAvailable(const TranslatorSources& sources);

// What the user reads beside a localization plan, in this order, each line only when it applies:
// the mode in display words, the backend (named by the plan only when it translated), the locales
// not translated and why (those left without text, then those that keep the text they had), the
// kept items, the skipped locales and why, then the warnings and the notes, each through
// groupedLines.
QStringList summaryText(const localization::LocalizationPlan& plan);

// `lines` with lines of the same message merged: a line "<head>: <message>" (split at the first
// ": ") joins the entry opened by the first line with that message, which reads "<heads joined by
// ', '>: <message>"; a line without ": " stands alone at its place, repeated or not.
QStringList groupedLines(const QStringList& lines);

}  // namespace cvn::app
