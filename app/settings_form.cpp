/*
 * Builds the parts of a settings form: addSection() appends a titled group and its optional
 * footnote to a column and returns the group's form layout, which the caller fills with rows.
 */
#include "app/settings_form.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

#include "app/semantic_colors.h"
#include "app/text_styles.h"

namespace cvn::app {

QLabel* plainText(const QString& text, QWidget* parent, const char* objectName) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (objectName != nullptr) label->setObjectName(objectName);
  return label;
}

QFormLayout* addSection(QBoxLayout& column, const QString& header, const QString& footer, const char* objectName) {
  // The column must already belong to a widget, since parentWidget() supplies the parent of group
  // and note.
  QWidget* parent = column.parentWidget();
  auto* group = new QGroupBox(header, parent);
  if (objectName != nullptr) group->setObjectName(objectName);
  auto* rows = new QFormLayout(group);
  rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  column.addWidget(group);
  if (!footer.isEmpty()) {
    QLabel* note = plainText(footer, parent);
    // A section named "privacy" gets a note named "privacyFooter".
    if (objectName != nullptr) note->setObjectName(QString::fromLatin1(objectName) + "Footer");
    setTextStyle(*note, TextStyle::caption);
    setTextColor(*note, SemanticColor::secondary);
    column.addWidget(note);
  }
  return rows;
}

}  // namespace cvn::app
