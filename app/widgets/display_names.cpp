/*
 * Turns platform codes, locale identifiers and state words into display text by exact matches, a
 * platform lookup, or rewriting character by character. No function keeps state between calls.
 */
#include "app/widgets/display_names.h"

#include <string>

#include "core/platform/locale_text.h"

namespace cvn::app {

namespace {

bool isAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool isAsciiUpper(QChar c) { return c >= u'A' && c <= u'Z'; }

}  // namespace

QString platformDisplayName(std::string_view platform) {
  if (platform == "IOS") return QStringLiteral("iOS");
  if (platform == "MAC_OS") return QStringLiteral("macOS");
  if (platform == "TV_OS") return QStringLiteral("tvOS");
  if (platform == "VISION_OS") return QStringLiteral("visionOS");
  // Built from pointer and length because a string_view need not end in a null.
  return QString::fromUtf8(platform.data(), static_cast<qsizetype>(platform.size()));
}

QString localeDisplayName(std::string_view code, const std::string& inLocale) {
  return QString::fromStdString(platform::localeDisplayName(code, inLocale));
}

QString humanizedState(const QString& word, const QLocale& locale) {
  if (word == u"whatsNew") return QStringLiteral("What's New");
  QString spaced;
  spaced.reserve(word.size() + 8);
  for (qsizetype i = 0; i < word.size(); ++i) {
    const QChar c = word.at(i);
    spaced += c == u'_' ? QChar(u' ') : c;
    // Tests the original word, so "promotionalText" splits between l and T, while a run of
    // capitals stays whole.
    if (isAsciiLower(c) && i + 1 < word.size() && isAsciiUpper(word.at(i + 1))) spaced += u' ';
  }
  const QString lower = spaced.toLower();
  // Each word's first character (a whole surrogate pair when it is one) in the locale's upper case.
  QString out;
  out.reserve(lower.size());
  bool wordStart = true;
  for (qsizetype i = 0; i < lower.size();) {
    // A high surrogate at the very end has no partner and counts as one unit.
    const qsizetype length = lower.at(i).isHighSurrogate() && i + 1 < lower.size() ? 2 : 1;
    const QString character = lower.mid(i, length);
    const bool space = character.at(0).isSpace();
    out += wordStart && !space ? locale.toUpper(character) : character;
    wordStart = space;
    i += length;
  }
  return out;
}

}  // namespace cvn::app
