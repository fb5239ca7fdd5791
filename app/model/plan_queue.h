#pragma once
// PlanQueue: the plans waiting for review and applying them. A screen's planner makes a change set;
// the screen hands it here, where it is saved, shown for review (or queued while another plan is
// shown) and, when the user agrees, applied with the client of the account it was planned with.
// Part of AppModel; the only place that applies plans.
//
// Lives on the GUI thread; applying runs in the background and its result comes back to the GUI
// thread unless the model is gone by then. Observing: writing a field stores it, runs its change
// handler, then emits changed(Field); both fields always notify.

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QObject>

#include "app/model/model_work.h"
#include "app/model/outcome.h"
#include "app/sheet/planned_change.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"

namespace cvn::app {

class AccountsModel;
struct ModelSeams;

class PlanQueue final : public QObject {
  Q_OBJECT

 public:
  enum class Field { review, waitingReviews };
  Q_ENUM(Field)

  PlanQueue(ModelSeams& seams, AccountsModel& accounts, QObject* parent = nullptr);
  // Cancels the work under way; its results are dropped.
  ~PlanQueue() override;

  // Where plans are saved for review and read back to apply.
  const std::shared_ptr<changes::ChangeSetStore>& changeSets() const;
  const std::optional<PlannedChange>& review() const { return review_; }
  const std::vector<PlannedChange>& waitingReviews() const { return waitingReviews_; }

  // Closing the plan sheet writes none; the next waiting plan is shown at once.
  void setReview(std::optional<PlannedChange> review);
  // Saves the change set in changeSets (its error is thrown; nothing is queued), then shows the
  // plan, or queues it while another plan is shown.
  void present(changes::ChangeSet changeSet, PlannedChange::Display display);
  // Moves the oldest waiting plan into review when none is shown.
  void showNextReview();
  // Applies the saved change set with the client of the account it was planned with (any account,
  // not only the selected one), then runs the plan's onApplied with the report before `done`.
  // ASCError invalidCredentials "The account this change was planned with (key <id>) is no longer
  // in Settings"; the applier's errors unchanged.
  void apply(const PlannedChange& plan, Done<changes::ApplyReport> done = {}, std::stop_token stop = {});

 signals:
  void changed(cvn::app::PlanQueue::Field field);

 private:
  void setWaitingReviews(std::vector<PlannedChange> waiting);

  ModelSeams& seams_;
  AccountsModel& accounts_;
  std::optional<PlannedChange> review_;
  std::vector<PlannedChange> waitingReviews_;

  ModelWork work_{this};
};

}  // namespace cvn::app
