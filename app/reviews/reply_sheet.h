#pragma once
// ReplySheet: the window-modal sheet in which a reply to one review is written: the review quoted,
// an editor prefilled with the existing reply, a live count of Unicode scalars against 5,970, and
// "Plan Reply", enabled while the text is not blank and within the limit, which passes the text as
// typed to `onConfirm` once and closes the sheet. "Cancel" and Escape close it without a word. The
// sheet plans nothing itself. Open it with open(); it deletes itself when closed. GUI thread only.

#include <functional>

#include <QDialog>
#include <QString>

#include "core/reviews/review_rows.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cvn::app {

class ReplySheet final : public QDialog {
  Q_OBJECT
 public:
  // objectNames: "replyTitle", "replyQuote", "replyText", "replyCounter", "planButton", "cancelButton".
  ReplySheet(const reviews::ReviewRow& review, std::function<void(const QString&)> onConfirm,
             QWidget* parent = nullptr);

 private:
  void textChanged();
  void confirm();

  std::function<void(const QString&)> onConfirm_;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* plan_ = nullptr;
};

}  // namespace cvn::app
