/*
 * Builds the nested widgets and layouts behind the grouped look of a Settings pane. A pane first
 * calls scrollingColumn once, then passes the returned column to addSection for each section, and
 * puts its own widgets in the returned rows. Ownership follows Qt parents, so callers delete
 * nothing.
 */
#include "app/settings/settings_form.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"

namespace cvn::app {

QVBoxLayout* scrollingColumn(QWidget& pane) {
  auto* outer = new QVBoxLayout(&pane);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(&pane);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  return new QVBoxLayout(content);
}

QProgressBar* smallSpinner(QWidget* parent, const char* objectName) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(objectName);
  // An equal minimum and maximum of 0 make Qt draw a busy indicator instead of a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(60);
  bar->setMaximumHeight(12);
  return bar;
}

QFormLayout* addSection(QBoxLayout& column, const QString& header, const QString& footer, const char* objectName) {
  // The column must already be installed on a widget, as scrollingColumn's is: that widget becomes
  // the parent of the group and footer.
  QWidget* parent = column.parentWidget();
  auto* group = new QGroupBox(header, parent);
  if (objectName != nullptr) group->setObjectName(objectName);
  auto* rows = new QFormLayout(group);
  rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  column.addWidget(group);
  if (!footer.isEmpty()) {
    QLabel* note = wrappedLabel(footer, parent);
    if (objectName != nullptr) note->setObjectName(QString::fromLatin1(objectName) + "Footer");
    setTextStyle(*note, TextStyle::caption);
    setTextColor(*note, SemanticColor::secondary);
    column.addWidget(note);
  }
  return rows;
}

}  // namespace cvn::app
