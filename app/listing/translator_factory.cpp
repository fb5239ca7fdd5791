/*
 * Builds translators from the saved settings and turns a finished localization plan into lines for
 * the user. The overloads without arguments gather the running program's sources anew on each call
 * and hand them to the overloads that take sources. Availability is found by building a translator
 * and dropping it, so it follows the same rules as the real construction. The summary puts its
 * lines in a fixed order, using one helper for reasons per locale and another for merging repeated
 * messages.
 */
#include "app/listing/translator_factory.h"

#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "app/widgets/display_names.h"
#include "core/ai/translator_factory.h"
#include "core/client/url_session_transport.h"
#include "core/platform/keychain.h"

namespace cvn::app {
namespace {

// "<key> (<reason>)" for each entry, in the map's (plain text) order, joined by "; ".
QString reasons(const std::map<std::string, std::string>& entries) {
  QStringList parts;
  for (const auto& [key, reason] : entries) {
    parts << QString::fromStdString(key) + QStringLiteral(" (") + QString::fromStdString(reason) + u')';
  }
  return parts.join(QStringLiteral("; "));
}

QStringList toList(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) out << QString::fromStdString(line);
  return out;
}

}  // namespace

TranslatorSources TranslatorSources::current() {
  // One keychain for the process; libsecret keeps its own connection.
  static platform::SecretServiceKeychain keychain;
  return {platform::Folders::current(), platform::processEnvironment(), ai::AIKeyStore::reader(keychain),
          client::URLSessionTransport::shared()};
}

ai::Translator makeTranslator() { return makeTranslator(TranslatorSources::current()); }

ai::Translator makeTranslator(const TranslatorSources& sources) {
  return ai::makeTranslator(sources.folders, sources.environment, sources.keyReader, sources.transport);
}

bool translationAvailable() { return translationAvailable(TranslatorSources::current()); }

bool translationAvailable(const TranslatorSources& sources) {
  // Every exception counts as unavailable, whatever its cause; a caller who needs the reason has
  // to call makeTranslator itself.
  try {
    makeTranslator(sources);
    return true;
  } catch (...) {
    return false;
  }
}

QStringList summaryText(const localization::LocalizationPlan& plan) {
  QStringList lines;
  if (plan.mode) lines << QStringLiteral("Mode: ") + humanizedState(QString::fromStdString(*plan.mode)) + u'.';
  if (plan.backend) lines << QStringLiteral("Translated with ") + QString::fromStdString(*plan.backend) + u'.';
  std::map<std::string, std::string> withoutText;
  std::map<std::string, std::string> keepingText;
  // Each failed locale goes into exactly one of the two maps. If de and fr failed and only fr is
  // in failedKeepingText, de is listed as left without text and fr as kept as it was.
  for (const auto& [locale, reason] : plan.failed) {
    (plan.failedKeepingText.contains(locale) ? keepingText : withoutText).emplace(locale, reason);
  }
  if (!withoutText.empty()) lines << QStringLiteral("Not translated, left without text: ") + reasons(withoutText);
  if (!keepingText.empty()) {
    lines << (keepingText.size() == 1 ? QStringLiteral("Not translated, kept as it was: ")
                                      : QStringLiteral("Not translated, kept as they were: ")) +
                 reasons(keepingText);
  }
  if (!plan.kept.empty()) {
    lines << QStringLiteral("Kept as they are: ") + toList(plan.kept).join(QStringLiteral(", ")) + u'.';
  }
  if (!plan.skipped.empty()) lines << QStringLiteral("Skipped: ") + reasons(plan.skipped);
  // Appending a list adds its elements one by one, so empty warnings or notes add no line.
  lines << groupedLines(toList(plan.warnings));
  lines << groupedLines(toList(plan.notes));
  return lines;
}

QStringList groupedLines(const QStringList& lines) {
  struct Entry {
    QString text;           // a line without ": ", as it stands
    QStringList heads;      // the heads of a message entry
    QString message;
    bool alone = false;
  };
  std::vector<Entry> entries;
  std::map<QString, std::size_t> byMessage;  // message -> its entry
  for (const QString& line : lines) {
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0) {
      entries.push_back({line, {}, {}, true});
      continue;
    }
    const QString head = line.left(colon);
    const QString message = line.mid(colon + 2);
    // The index offered is the place a new entry would take. For a known message the stored index
    // wins and no entry is added. Indexes stay valid when the vector grows, where pointers would
    // not. Example: "de: Too long", "Check it", "fr: Too long" become "de, fr: Too long" and
    // "Check it".
    auto [it, opened] = byMessage.try_emplace(message, entries.size());
    if (opened) entries.push_back({{}, {}, message, false});
    entries[it->second].heads << head;
  }
  QStringList out;
  out.reserve(static_cast<qsizetype>(entries.size()));
  for (const Entry& entry : entries) {
    out << (entry.alone ? entry.text : entry.heads.join(QStringLiteral(", ")) + QStringLiteral(": ") + entry.message);
  }
  return out;
}

}  // namespace cvn::app
