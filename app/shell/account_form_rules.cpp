/*
 * Decides when the account form may save and takes a key ID out of a file name, working on text
 * alone with no state but one compiled pattern.
 */
#include "app/shell/account_form_rules.h"

#include <QRegularExpression>

#include "core/client/account_add.h"
#include "core/platform/text.h"

namespace cvn::app::AccountFormRules {

QString trimmed(const QString& text) {
  return QString::fromStdString(platform::trimSpacesAndTabs(text.toStdString()));
}

bool canSave(const Entry& entry) {
  if (entry.newAccount && trimmed(entry.name).isEmpty()) return false;
  return client::AccountAdd::isIssuerID(trimmed(entry.issuerID).toStdString()) && !trimmed(entry.keyID).isEmpty() &&
         entry.hasPrivateKey;
}

std::optional<QString> keyIDFromFileName(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral("^AuthKey_([A-Za-z0-9]+)"));
  // Without its extension: the last ".something" goes, as a file manager shows the name.
  const QString name = fileName.contains('.') ? fileName.left(fileName.lastIndexOf('.')) : fileName;
  // The pattern is anchored only at the start, so "AuthKey_AB12 (1)" captures AB12, while
  // "AuthKey_" fails because at least one letter or digit must follow.
  const QRegularExpressionMatch match = pattern.match(name);
  if (!pattern.isValid() || !match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

}  // namespace cvn::app::AccountFormRules
