// AppModel: the plan review queue and applying a plan.

#include <algorithm>
#include <utility>

#include "app/model/app_model.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_applier.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"

namespace cvn::app {

void AppModel::present(changes::ChangeSet changeSet, PlannedChange::Display display) {
  changeSets_->save(changeSet);  // its error reaches the screen; nothing is queued
  PlannedChange plan = PlannedChange::make(std::move(changeSet), std::move(display));
  if (!review_) return setReview(std::move(plan));
  // A plan already shown or waiting is queued again, never merged.
  std::vector<PlannedChange> waiting = waitingReviews_;
  waiting.push_back(std::move(plan));
  setWaitingReviews(std::move(waiting));
}

void AppModel::showNextReview() {
  if (review_ || waitingReviews_.empty()) return;
  std::vector<PlannedChange> waiting = waitingReviews_;
  PlannedChange next = std::move(waiting.front());
  waiting.erase(waiting.begin());
  setWaitingReviews(std::move(waiting));
  setReview(std::move(next));
}

void AppModel::apply(const PlannedChange& plan, Done<changes::ApplyReport> done, std::stop_token stop) {
  const std::string& keyID = plan.changeSet.accountKeyID;
  // Any account with the plan's key, not only the selected one.
  const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                    [&](const client::Account& a) { return a.credentials.keyID == keyID; });
  if (account == accounts_.end()) {
    later([done = std::move(done), keyID] {
      done(Outcome<changes::ApplyReport>::failure(std::make_exception_ptr(api::ASCError::invalidCredentials(
          "The account this change was planned with (key " + keyID + ") is no longer in Settings"))));
    });
    return;
  }
  std::shared_ptr<client::ASCClient> accountClient = client(*account);
  const auto now = now_();
  runInBackground<changes::ApplyReport>(
      std::move(stop),
      [id = plan.changeSet.id, store = changeSets_, keyID, accountClient, now, sleep = sleep_,
       folders = folders_](std::stop_token token) {
        const auto demoFolder = demo::DemoMode::holdFolder(folders, client::DemoMode::isEnabled(), token);
        return changes::ChangeSetApplier::apply(id, *store, keyID, *accountClient, now, sleep, token);
      },
      [onApplied = plan.onApplied, done = std::move(done)](const Outcome<changes::ApplyReport>& applied) {
        // A report with failed or skipped items is still a report: the screen reloads either way.
        if (applied.ok() && onApplied) onApplied(applied.value());
        done(applied);
      });
}

}  // namespace cvn::app
