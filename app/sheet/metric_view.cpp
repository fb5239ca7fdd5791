/*
 * Builds the card top to bottom: caption, figure, then the accessible name and tooltip. The text
 * constructor delegates to the one that takes a label, so both kinds of card are laid out alike.
 */
#include "app/sheet/metric_view.h"

#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"

namespace cvn::app {
namespace {

}  // namespace

// Empty text is returned as it is, because converting it would give empty paragraph markup and so
// a tooltip that is not empty.
QString plainToolTip(const QString& text) { return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

MetricView::MetricView(const QString& label, QLabel* value, const QString& help, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  QLabel* caption = plainLabel(label);
  caption->setObjectName(QStringLiteral("metricLabel"));
  setTextStyle(*caption, TextStyle::caption);
  setTextColor(*caption, SemanticColor::secondary);
  layout->addWidget(caption);

  // Any object name the caller gave the label is replaced on the next line.
  value->setParent(this);
  value->setObjectName(QStringLiteral("metricValue"));
  setTextStyle(*value, TextStyle::title2, QFont::DemiBold);
  layout->addWidget(value);

  // One element for assistive technology: caption and figure together.
  setAccessibleName(label + QStringLiteral(": ") + value->text());
  setToolTip(plainToolTip(help));
}

MetricView::MetricView(const QString& label, const QString& value, const QString& help, QWidget* parent)
    : MetricView(label, plainLabel(value), help, parent) {}

}  // namespace cvn::app
