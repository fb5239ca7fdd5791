#include "app/account_form_rules.h"

#include <filesystem>
#include <system_error>

#include <QFileInfo>
#include <QRegularExpression>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace cvn::app::AccountFormRules {

QString trimmed(const QString& text) {
  return QString::fromStdString(platform::trimSpacesAndTabs(text.toStdString()));
}

bool isIssuerID(const QString& issuerID) {
  // Compiled once for the process. Anchored as a whole: "$" alone would also match before a
  // final line break.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
  return pattern.isValid() && pattern.match(issuerID).hasMatch();
}

bool canSave(const Entry& entry) {
  if (entry.newAccount && trimmed(entry.name).isEmpty()) return false;
  return isIssuerID(trimmed(entry.issuerID)) && !trimmed(entry.keyID).isEmpty() && entry.hasPrivateKey;
}

std::optional<QString> keyIDFromFileName(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral("^AuthKey_([A-Za-z0-9]+)"));
  // Without its extension: the last ".something" goes, as a file manager shows the name.
  const QString name = fileName.contains('.') ? fileName.left(fileName.lastIndexOf('.')) : fileName;
  const QRegularExpressionMatch match = pattern.match(name);
  if (!pattern.isValid() || !match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

std::string readKeyFile(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const auto refused = [&](const QString& reason) {
    return KeyFileError(QStringLiteral("Could not read %1: %2").arg(name, reason).toStdString());
  };
  std::string text;
  try {
    text = platform::readRegularFile(std::filesystem::path(path.toStdString()), platform::maxKeyFileBytes);
  } catch (const platform::FileTooLargeError&) {
    throw refused(QStringLiteral("The file is larger than 64 KB; a .p8 key is far smaller. Choose the AuthKey .p8 file."));
  } catch (const platform::NotRegularFileError&) {
    throw refused(QStringLiteral("It is not a regular file. Choose the AuthKey .p8 file."));
  } catch (const std::system_error& error) {
    throw refused(QString::fromStdString(error.code().message()) + QStringLiteral("."));
  } catch (const std::exception& error) {
    throw refused(QString::fromStdString(error.what()));
  }
  if (!platform::isValidUTF8(text)) {
    throw refused(QStringLiteral("The file is not UTF-8 text. Choose the AuthKey .p8 file."));
  }
  return text;
}

}  // namespace cvn::app::AccountFormRules
