#pragma once
// ReviewListView: the list of review rows that the reviews screen and the inbox share. It shows
// the rows it was built with (optionally each with its app's name), opens the reply sheet for a
// row, plans replies and reply removals (app/reviews/review_reply_jobs.h) and shows why planning failed
// in its error line until the next planning succeeds or fails. A host rebuilds the list for every
// load. Rows copy as text with Ctrl+C or the row's menu. GUI thread only.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/reviews/reply_sheet.h"
#include "core/reviews/review_rows.h"

class QLabel;
class QListView;

namespace cvn::app {

class AppModel;
class ReviewListModel;
class ReviewRowDelegate;

class ReviewListView final : public QWidget {
  Q_OBJECT
 public:
  // objectNames: "reviewError" (the error line), "reviewList" (the rows).
  ReviewListView(AppModel& model, std::vector<reviews::ReviewRow> reviews, bool showApp, std::function<void()> reload,
                 QWidget* parent = nullptr);

  // Opens the reply sheet for the row at `index`.
  void reply(int index);
  // Plans a reply of `text` to `row` / the removal of its reply; results show when the core answers.
  void planReply(const reviews::ReviewRow& row, const QString& text);
  void planDeleteReply(const reviews::ReviewRow& row);

  const std::optional<QString>& error() const { return error_; }
  // The open reply sheet, if any.
  ReplySheet* replySheet() const { return replying_; }
  QListView* listView() const { return list_; }
  const ReviewListModel& rows() const { return *model_; }

 private:
  void setError(std::optional<QString> error);
  void copySelected() const;
  void showMenu(const QPoint& at);

  AppModel& app_;
  std::function<void()> reload_;
  ReviewListModel* model_ = nullptr;
  ReviewRowDelegate* delegate_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* errorLine_ = nullptr;
  std::optional<QString> error_;
  QPointer<ReplySheet> replying_;
};

}  // namespace cvn::app
