#pragma once
// Pieces the section screens share around their content: the divider, the progress panel that fills a screen
// while it reads, the header's red error line and its busy line, and the "Nothing to do" alert.
// Texts are shown as plain text (errors and notices may come from outside). GUI thread only.

#include <functional>
#include <optional>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMessageBox;

namespace cvn::app {

// A sunken line between parts of a screen: horizontal, or vertical between side-by-side panes.
QFrame* divider(QWidget* parent, QFrame::Shape shape = QFrame::HLine);

// A centred indeterminate progress bar over `text` in the secondary style, filling the space.
QWidget* progressPanel(const QString& text, QWidget* parent);

// The header's error: a red warning symbol and the text, at most two lines, selectable, the whole
// text on hover; hidden without an error. Named "errorLine", its text "errorText".
class ErrorLine : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorLine(QWidget* parent = nullptr);
  void setError(const std::optional<QString>& error);

 private:
  QLabel* text_ = nullptr;
};

// The header's busy line: a small indeterminate progress bar and the work's text in the secondary
// style; hidden without work. Widgets added to its layout (a Cancel button) follow the text.
class BusyLine : public QWidget {
  Q_OBJECT
 public:
  explicit BusyLine(QWidget* parent = nullptr);
  void setWork(const std::optional<QString>& work);

 private:
  QLabel* text_ = nullptr;
};

// Shows `notice` in the window-modal "Nothing to do" alert (named "nothingToDo", one OK button),
// reusing `alert` while it is open; `closed` runs however the alert goes away.
void showNothingToDo(QPointer<QMessageBox>& alert, QWidget& parent, const QString& notice,
                     std::function<void()> closed);

}  // namespace cvn::app
