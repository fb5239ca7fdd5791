/*
 * Keeps one plan under review and the others behind it in order of arrival, and applies a plan on
 * request. present() saves before it queues, and clearing the review pulls the next plan forward
 * through showNextReview(). apply() finds the account and its client on the calling thread, then
 * hands copies of what it needs to background work; it leaves both review fields as they are.
 */
#include "app/model/plan_queue.h"

#include <algorithm>
#include <utility>

#include "app/model/accounts_model.h"
#include "app/model/model_seams.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_applier.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"

namespace cvn::app {

PlanQueue::PlanQueue(ModelSeams& seams, AccountsModel& accounts, QObject* parent)
    : QObject(parent), seams_(seams), accounts_(accounts) {}

PlanQueue::~PlanQueue() = default;

const std::shared_ptr<changes::ChangeSetStore>& PlanQueue::changeSets() const { return seams_.changeSets; }

void PlanQueue::setReview(std::optional<PlannedChange> review) {
  review_ = std::move(review);
  // Closing A with B and C waiting emits waitingReviews for the list [C], then review from the
  // nested call that shows B, then review once more from this one. Both review signals find B in
  // place.
  showNextReview();
  emit changed(Field::review);
}

void PlanQueue::setWaitingReviews(std::vector<PlannedChange> waiting) {
  waitingReviews_ = std::move(waiting);
  emit changed(Field::waitingReviews);
}

void PlanQueue::present(changes::ChangeSet changeSet, PlannedChange::Display display) {
  seams_.changeSets->save(changeSet);  // its error reaches the screen; nothing is queued
  PlannedChange plan = PlannedChange::make(std::move(changeSet), std::move(display));
  if (!review_) return setReview(std::move(plan));
  // A plan already shown or waiting is queued again, never merged.
  std::vector<PlannedChange> waiting = waitingReviews_;
  // The list is changed as a copy and stored through the setter, so observers are told.
  waiting.push_back(std::move(plan));
  setWaitingReviews(std::move(waiting));
}

void PlanQueue::showNextReview() {
  // Also ends the recursion with setReview(), which calls back here once the next plan is in
  // place.
  if (review_ || waitingReviews_.empty()) return;
  std::vector<PlannedChange> waiting = waitingReviews_;
  PlannedChange next = std::move(waiting.front());
  waiting.erase(waiting.begin());
  setWaitingReviews(std::move(waiting));
  setReview(std::move(next));
}

void PlanQueue::apply(const PlannedChange& plan, Done<changes::ApplyReport> done, std::stop_token stop) {
  work_.start(std::move(done), [&](Done<changes::ApplyReport> done) {
    const std::string& keyID = plan.changeSet.accountKeyID;
    // Any account with the plan's key, not only the selected one.
    const std::vector<client::Account>& accounts = accounts_.accounts();
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const client::Account& a) { return a.credentials.keyID == keyID; });
    if (account == accounts.end()) {
      // Posted for later, so that `done` is not called before apply() has returned. `keyID` refers
      // into the caller's plan, and capturing it by value copies the string.
      work_.later([done = std::move(done), keyID] {
        done(Outcome<changes::ApplyReport>::failure(std::make_exception_ptr(api::ASCError::invalidCredentials(
            "The account this change was planned with (key " + keyID + ") is no longer in Settings"))));
      });
      return;
    }
    std::shared_ptr<client::ASCClient> accountClient = accounts_.client(*account);
    const auto now = seams_.now();
    work_.run<changes::ApplyReport>(
        std::move(stop),
        [id = plan.changeSet.id, store = seams_.changeSets, keyID, accountClient, now, sleep = seams_.sleep,
         folders = seams_.folders](std::stop_token token) {
          // Kept in a named local so that the hold lasts until the applier has returned.
          const auto demoFolder = demo::DemoMode::holdFolder(folders, client::DemoMode::isEnabled(), token);
          return changes::ChangeSetApplier::apply(id, *store, keyID, *accountClient, now, sleep, token);
        },
        [onApplied = plan.onApplied, done = std::move(done)](const Outcome<changes::ApplyReport>& applied) {
          // A report with failed or skipped items is still a report: the screen reloads either way.
          if (applied.ok() && onApplied) onApplied(applied.value());
          done(applied);
        });
  });
}

}  // namespace cvn::app
