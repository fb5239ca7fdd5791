/*
 * Stacks sections in one column inside a scroll area. Both addSection overloads end in addPanel,
 * which creates the framed panel and hands back its row layout for the caller to fill.
 */
#include "app/widgets/grouped_form.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"

namespace cvn::app {

GroupedForm::GroupedForm(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The content is resized to the viewport, so long labels wrap instead of scrolling sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(this);
  sections_ = new QVBoxLayout(content);
  // This stretch must stay last: it keeps the sections at the top, and insertions at count() - 1
  // rely on it.
  sections_->addStretch(1);
  setWidget(content);
}

QLabel* GroupedForm::textLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setWordWrap(true);
  return label;
}

QFormLayout* GroupedForm::addSection(const QString& header) {
  if (header.isEmpty()) return addPanel();
  auto* label = textLabel(header);
  setTextColor(*label, SemanticColor::secondary);
  return addSection(label);
}

QFormLayout* GroupedForm::addSection(QWidget* header) {
  // Inserting also gives a parentless header its parent, the content widget.
  sections_->insertWidget(sections_->count() - 1, header);
  return addPanel();
}

QFormLayout* GroupedForm::addPanel() {
  auto* panel = new QFrame(widget());
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  panel->setBackgroundRole(QPalette::Base);
  auto* rows = new QFormLayout(panel);
  rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
  sections_->insertWidget(sections_->count() - 1, panel);
  return rows;
}

}  // namespace cvn::app
