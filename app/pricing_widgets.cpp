#include "app/pricing_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/semantic_colors.h"

namespace cvn::app {

QWidget* progressPanel(const QString& label, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* column = new QVBoxLayout(panel);
  column->addStretch(1);
  auto* bar = new QProgressBar(panel);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumWidth(240);
  bar->setAccessibleName(label.isEmpty() ? QStringLiteral("Working") : label);
  column->addWidget(bar, 0, Qt::AlignHCenter);
  if (!label.isEmpty()) {
    auto* text = new QLabel(label, panel);
    setTextColor(*text, SemanticColor::secondary);
    column->addWidget(text, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  return panel;
}

QFrame* horizontalDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace cvn::app
