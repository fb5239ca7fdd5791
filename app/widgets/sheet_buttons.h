#pragma once
// The button row of an input sheet: "Cancel" (Escape; closes the sheet without a word) and the
// confirming button, the sheet's only default button (Return presses it, and only while it is
// enabled). The sheet enables the confirming button when its input is acceptable. GUI thread only.

#include <functional>

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace cvn::app {

// Adds the row at the end of `layout` and returns the confirming button, titled `confirmTitle`,
// disabled, named "planButton" beside "cancelButton"; pressing it calls `confirm`.
QPushButton* addSheetButtons(QDialog& sheet, QBoxLayout& layout, const QString& confirmTitle,
                             std::function<void()> confirm);

}  // namespace cvn::app
