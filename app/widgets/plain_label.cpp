/*
 * Builds labels whose text is not interpreted as markup; the wrapped one is the plain one with
 * word wrap added.
 */
#include "app/widgets/plain_label.h"

#include <QLabel>

namespace cvn::app {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(QLatin1String(name));
  // QLabel's default format guesses from the text, so "<b>" could turn into bold.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* wrappedLabel(const QString& text, QWidget* parent, const char* name) {
  QLabel* label = plainLabel(text, parent, name);
  label->setWordWrap(true);
  return label;
}

}  // namespace cvn::app
