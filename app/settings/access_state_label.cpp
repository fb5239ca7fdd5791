/*
 * Shows an access state as a symbol, a fixed text and, for some states, a reason in the tooltip.
 * The constructor only builds the two labels; what they show comes from render(), which runs again
 * after a new state and after a palette or style change. render() derives everything from state_,
 * so state_ must be set before it runs.
 */
#include "app/settings/access_state_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"

namespace cvn::app {
namespace {

using Case = client::KeyAccess::State::Case;

struct Look {
  const char* symbol;
  SemanticColor color;
};

Look lookOf(Case state) {
  switch (state) {
    case Case::available:
      return {"checkmark.circle.fill", SemanticColor::green};
    case Case::needsVendorNumber:
      return {"questionmark.circle", SemanticColor::orange};
    case Case::unknown:
      return {"exclamationmark.triangle", SemanticColor::orange};
    case Case::unavailable:
      return {"xmark.circle.fill", SemanticColor::red};
  }
  // Reached only by a value outside the enumeration, which then looks like a state that needs
  // attention.
  return {"questionmark.circle", SemanticColor::orange};
}

}  // namespace

AccessStateLabel::AccessStateLabel(client::KeyAccess::State state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), icon_(new QLabel(this)), text_(new QLabel(this)) {
  icon_->setObjectName("stateIcon");
  text_->setObjectName("stateText");
  text_->setTextFormat(Qt::PlainText);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(icon_);
  row->addWidget(text_);
  render();
}

void AccessStateLabel::setState(client::KeyAccess::State state) {
  // An equal state needs no redraw, so callers may pass the current one again.
  if (state == state_) return;
  state_ = std::move(state);
  render();
}

QString AccessStateLabel::text(Case state) {
  switch (state) {
    case Case::available:
      return QStringLiteral("Available");
    case Case::needsVendorNumber:
      return QStringLiteral("Needs vendor number");
    case Case::unknown:
      return QStringLiteral("Not checked");
    case Case::unavailable:
      return QStringLiteral("Unavailable");
  }
  return {};
}

void AccessStateLabel::changeEvent(QEvent* event) {
  // The colours follow the palette: a switch between light and dark draws them anew.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) render();
  QWidget::changeEvent(event);
}

void AccessStateLabel::render() {
  const Look look = lookOf(state_.kind());
  const QColor color = semanticColor(look.color, palette());
  const QString text = AccessStateLabel::text(state_.kind());
  text_->setText(text);
  setTextColor(*text_, look.color);
  // The symbol is as high as a line of the text beside it, and the device pixel ratio keeps it
  // sharp on a scaled screen.
  icon_->setPixmap(Symbols::tintedPixmap(look.symbol, color, text_->fontMetrics().height(), devicePixelRatioF()));
  // The reason comes from outside (an error text): its tooltip is plain text made rich, so that
  // markup in it shows as written instead of being rendered.
  const bool hasReason = state_.kind() == Case::unknown || state_.kind() == Case::unavailable;
  const QString reason = QString::fromStdString(state_.reason());
  // The empty string clears the tooltip, so a label going from unavailable to available doesn't
  // keep the old reason.
  setToolTip(hasReason ? Qt::convertFromPlainText(reason, Qt::WhiteSpaceNormal) : QString());
  setAccessibleName(text);
  // Takes the reason as it came, without the tooltip's conversion, so that no markup is read out.
  setAccessibleDescription(hasReason ? reason : QString());
}

}  // namespace cvn::app
