#pragma once
// ReviewsInboxView: the unanswered reviews of the last 90 days across every app of the selected
// account, each row with its app's name, under a summary that counts them and the replies awaiting
// moderation, with the apps whose reviews could not be read listed apart. It loads when first
// shown, again after an applied reply plan, and afresh for another selected account; the latest
// load replaces the one under way, whose result is dropped. GUI thread only.

#include <optional>
#include <string>

#include <QWidget>

#include "app/model/loadable.h"
#include "app/model/scoped_task.h"
#include "core/reviews/review_rows.h"

class QStackedLayout;

namespace cvn::app {

class AppModel;
class ReviewListView;

class ReviewsInboxView final : public QWidget {
  Q_OBJECT
 public:
  // objectNames of the loaded content: "inboxZero" (an EmptyStateView), else "inboxSummary",
  // "failedApps" (a collapsed group: "failedAppsToggle", "failedAppsLines") and a ReviewListView;
  // while loading "reviewProgress", after a failure "reviewFailure".
  explicit ReviewsInboxView(AppModel& model, QWidget* parent = nullptr);

  // Starts a load now, replacing the one under way.
  void load();

  const Loadable<reviews::ReviewInbox>& inbox() const { return inbox_; }
  ReviewListView* reviewList() const { return reviewList_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setInbox(Loadable<reviews::ReviewInbox> inbox);
  QWidget* makeLoaded(const reviews::ReviewInbox& inbox);

  AppModel& model_;
  Loadable<reviews::ReviewInbox> inbox_;
  ScopedTask<std::optional<std::string>> task_;
  QStackedLayout* content_ = nullptr;
  ReviewListView* reviewList_ = nullptr;
};

}  // namespace cvn::app
