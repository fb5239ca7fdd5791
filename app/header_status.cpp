#include "app/header_status.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QWidget>

#include "app/semantic_colors.h"
#include "app/symbols.h"

namespace cvn::app {

HeaderStatus::HeaderStatus(QWidget* parent) {
  const int iconSize = parent->style()->pixelMetric(QStyle::PM_SmallIconSize);
  errorLine_ = new QWidget(parent);
  errorLine_->setObjectName(QStringLiteral("errorLine"));
  auto* errorLayout = new QHBoxLayout(errorLine_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  auto* errorIcon = new QLabel(errorLine_);
  errorIcon->setPixmap(Symbols::icon("exclamationmark.triangle.fill").pixmap(iconSize, iconSize));
  errorText_ = new QLabel(errorLine_);
  errorText_->setObjectName(QStringLiteral("errorText"));
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setWordWrap(true);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  errorText_->setMaximumHeight(2 * errorText_->fontMetrics().lineSpacing());  // at most two lines
  setTextColor(*errorText_, SemanticColor::red);
  errorLayout->addWidget(errorIcon);
  errorLayout->addWidget(errorText_, 1);

  busyIndicator_ = new QWidget(parent);
  busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));
  auto* busyLayout = new QHBoxLayout(busyIndicator_);
  busyLayout->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(busyIndicator_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(4 * iconSize);
  busyText_ = new QLabel(busyIndicator_);
  busyText_->setObjectName(QStringLiteral("busyText"));
  setTextColor(*busyText_, SemanticColor::secondary);
  busyLayout->addWidget(spinner);
  busyLayout->addWidget(busyText_);
  show(std::nullopt, std::nullopt);
}

void HeaderStatus::show(const std::optional<QString>& error, const std::optional<QString>& busy) {
  errorText_->setText(error.value_or(QString()));
  // The whole text on hover when two lines cut it; escaped, since it may come from outside.
  errorText_->setToolTip(error ? QStringLiteral("<p>") + error->toHtmlEscaped() + QStringLiteral("</p>") : QString());
  errorLine_->setVisible(error.has_value());
  busyText_->setText(busy.value_or(QString()));
  busyIndicator_->setVisible(busy.has_value());
}

}  // namespace cvn::app
