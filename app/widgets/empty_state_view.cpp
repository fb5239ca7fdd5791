/*
 * Builds a centred column of symbol, title, description and optional button, and keeps the symbol
 * and description labels for later updates. The constructor fills both through the same methods
 * that serve later changes: drawSymbol runs again on a palette change, and setDescription whenever
 * a caller has new text.
 */
#include "app/widgets/empty_state_view.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"

namespace cvn::app {

EmptyStateView::EmptyStateView(const QString& title, std::string_view symbol, const QString& description,
                               const QString& actionTitle, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);

  image_ = new QLabel(this);
  image_->setAlignment(Qt::AlignCenter);
  // Needs image_, so it comes after the label is created.
  drawSymbol();
  layout->addWidget(image_);

  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("emptyStateTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);

  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("emptyStateDescription"));
  description_->setTextFormat(Qt::PlainText);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*description_, SemanticColor::secondary);
  layout->addWidget(description_);
  setDescription(description);

  // Without a title action_ stays null, so callers of actionButton must expect a null pointer.
  if (!actionTitle.isEmpty()) {
    action_ = new QPushButton(actionTitle, this);
    action_->setObjectName(QStringLiteral("emptyStateAction"));
    layout->addWidget(action_, 0, Qt::AlignCenter);
  }
  // Matches the stretch at the top; the two share the spare height and keep the content in the
  // middle.
  layout->addStretch(1);
}

void EmptyStateView::drawSymbol() { image_->setPixmap(Symbols::icon(symbol_).pixmap(48, 48)); }

void EmptyStateView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A symbol drawn here takes the text colour of the palette it was drawn under.
  if (event->type() == QEvent::PaletteChange) drawSymbol();
}

void EmptyStateView::setDescription(const QString& description) {
  description_->setText(description);
  // A hidden label takes no room in the layout, so an empty description leaves no gap.
  description_->setVisible(!description.isEmpty());
}

}  // namespace cvn::app
