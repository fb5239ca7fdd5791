#pragma once
// EmptyStateView: what a pane shows when it has nothing to show: a large symbol, a title, an
// optional description and an optional action button, centred. Texts are shown as plain text (a
// description may be an error from outside). GUI thread only.

#include <string>
#include <string_view>

#include <QString>
#include <QWidget>

class QEvent;
class QLabel;
class QPushButton;

namespace cvn::app {

class EmptyStateView : public QWidget {
  Q_OBJECT
 public:
  // objectNames: "emptyStateTitle", "emptyStateDescription" (hidden when empty), "emptyStateAction"
  // (only when `actionTitle` is given; its clicked signal is the action).
  EmptyStateView(const QString& title, std::string_view symbol, const QString& description = {},
                 const QString& actionTitle = {}, QWidget* parent = nullptr);

  void setDescription(const QString& description);
  QPushButton* actionButton() const { return action_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void drawSymbol();

  std::string symbol_;
  QLabel* image_ = nullptr;
  QLabel* description_ = nullptr;
  QPushButton* action_ = nullptr;
};

}  // namespace cvn::app
