#pragma once
// The divider the pricing tools draw under their headers. GUI thread only.

class QFrame;
class QWidget;

namespace cvn::app {

// A sunken horizontal line.
QFrame* horizontalDivider(QWidget* parent);

}  // namespace cvn::app
