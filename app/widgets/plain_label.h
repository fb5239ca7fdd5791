#pragma once
// plainLabel: a label that shows its text as plain text (never as rich text, whatever it holds),
// the way every screen shows text that comes from App Store Connect, a file or the user.
// GUI thread only.

#include <QString>

class QLabel;
class QWidget;

namespace cvn::app {

// A plain-text label under `parent`, named `name` when one is given (what tests look it up by).
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, const char* name = nullptr);
// The same, wrapping its text at word boundaries.
QLabel* wrappedLabel(const QString& text, QWidget* parent = nullptr, const char* name = nullptr);

}  // namespace cvn::app
