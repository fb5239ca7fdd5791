#pragma once
// ReviewsView: the reviews section of one app: its newest 100 reviews with their replies, or only
// those without any reply ("Unanswered only"), read with the selected account and shown in the
// shared review list. A load runs when the screen is first shown, when the switch turns and on
// Reload or after an applied reply plan; the latest load replaces the one under way, whose result
// is dropped, and a result for an account that is no longer selected is dropped too. GUI thread
// only.
//
// Also the parts both review screens show while loading or after a failed load.

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <QWidget>

#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/model/loadable.h"
#include "app/model/scoped_task.h"
#include "app/model/selected_client.h"
#include "core/client/app_resolver.h"
#include "core/reviews/review_rows.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace cvn::app {

class AccountsModel;
class AppModel;
class ReviewListView;

// A busy indicator over `label`, centred ("reviewProgress").
QWidget* makeReviewProgress(const QString& label, QWidget* parent);
// The failed-load panel: "Could not read reviews" with the message ("reviewFailure").
QWidget* makeReviewFailure(const QString& message, QWidget* parent);
// Shows `content` alone in `stack`, deleting what it showed before.
void replaceReviewContent(QStackedLayout& stack, QWidget* content);

// One load of a review screen in `task`'s new run: `show` gets loading at once, then, on the GUI
// thread and only while the run is current, the value `read(client, stop)` returned off the GUI
// thread or the failure's text (also when no account is selected).
template <class T, class Identity, class Read, class Show>
void startReviewLoad(AccountsModel& accounts, QObject& receiver, ScopedTask<Identity>& task, const Identity& identity,
                     Read read, Show show);

class ReviewsView final : public QWidget {
  Q_OBJECT
 public:
  // objectNames: "unansweredOnly", "unansweredCount", "reloadButton"; the content is one of
  // "reviewProgress", "reviewFailure" or a ReviewListView.
  ReviewsView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);

  // Starts a load now, replacing the one under way.
  void load();

  const Loadable<reviews::ReviewList>& list() const { return list_; }
  // The list shown while loaded, else null.
  ReviewListView* reviewList() const { return reviewList_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A load's inputs: the account and the switch.
  using Identity = std::pair<std::optional<std::string>, bool>;

  void setList(Loadable<reviews::ReviewList> list);

  AppModel& model_;
  client::AppRef app_;
  Loadable<reviews::ReviewList> list_;
  ScopedTask<Identity> task_;
  QCheckBox* unansweredOnly_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* reload_ = nullptr;
  QStackedLayout* content_ = nullptr;
  ReviewListView* reviewList_ = nullptr;
};

template <class T, class Identity, class Read, class Show>
void startReviewLoad(AccountsModel& accounts, QObject& receiver, ScopedTask<Identity>& task, const Identity& identity,
                     Read read, Show show) {
  task.restart(identity, [&](std::stop_token stop) {
    show(Loadable<T>::loading());
    std::shared_ptr<client::ASCClient> client;
    try {
      client = selectedClient(accounts).client;
    } catch (...) {
      show(Loadable<T>::failed(errorMessage(std::current_exception())));
      return;
    }
    runInBackground<T>(
        stop, [client, read](std::stop_token token) { return read(*client, token); },
        Done<T>(&receiver, task.guard([show](const Outcome<T>& outcome) {
          try {
            show(Loadable<T>::loaded(outcome.value()));
          } catch (...) {
            show(Loadable<T>::failed(errorMessage(std::current_exception())));
          }
        })));
  });
}

}  // namespace cvn::app
