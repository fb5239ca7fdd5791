#pragma once
// HeaderStatus: the part of a screen's header that reports the screen's jobs: the last failure in
// red beside a warning symbol (at most two lines, selectable, the whole text on hover) and, while a
// job runs, a small spinner before the job's label. The screen lays the two parts out and shows
// its state with show(). GUI thread only.

#include <optional>

#include <QString>

class QLabel;
class QWidget;

namespace cvn::app {

class HeaderStatus {
 public:
  // Builds both parts as children of `parent`: "errorLine" (its text "errorText") and
  // "busyIndicator" (its text "busyText"), both hidden until show() says otherwise.
  explicit HeaderStatus(QWidget* parent);

  QWidget* errorLine() const { return errorLine_; }
  QWidget* busyIndicator() const { return busyIndicator_; }

  // The failure text (plain text; none hides the line) and the label of the job under way (none
  // hides the spinner).
  void show(const std::optional<QString>& error, const std::optional<QString>& busy);

 private:
  QWidget* errorLine_ = nullptr;
  QLabel* errorText_ = nullptr;
  QWidget* busyIndicator_ = nullptr;
  QLabel* busyText_ = nullptr;
};

}  // namespace cvn::app
