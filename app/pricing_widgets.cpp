/*
 * Builds the divider from a plain QFrame, which its Qt parent then owns.
 */
#include "app/pricing_widgets.h"

#include <QFrame>

namespace cvn::app {

QFrame* horizontalDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace cvn::app
