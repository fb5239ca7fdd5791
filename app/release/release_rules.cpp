/*
 * Turns the plans for creating, renaming, attaching, withdrawing and submitting a version into a
 * common Result. It holds either a change set with a title and notes, or a notice saying why there
 * is nothing to do; a submission can also end in an error and carries its report along. No change
 * is carried out here.
 */
#include "app/release/release_rules.h"

#include <utility>

#include "app/widgets/display_names.h"

namespace cvn::app::ReleasePlans {
namespace {

std::string words(const std::string& state) { return humanizedState(QString::fromStdString(state)).toStdString(); }
QString text(const std::string& value) { return QString::fromStdString(value); }

Result handOver(changes::ChangeSet changeSet, std::string title, std::vector<std::string> notes) {
  Result result;
  result.changeSet = std::move(changeSet);
  result.title = std::move(title);
  result.notes = std::move(notes);
  return result;
}

Result nothingToDo(QString notice) {
  Result result;
  result.notice = std::move(notice);
  return result;
}

}  // namespace

Result create(const release::Versions::CreatePlan& plan) {
  if (!plan.changeSet) {
    // Without a change set the current version is still in progress, so the notice names it and
    // its state.
    return nothingToDo(text("Version " + plan.current + " is still " + words(plan.currentState) +
                            ", so it is the one to work on. A new version can be created once it is live."));
  }
  return handOver(*plan.changeSet, "Create version " + plan.version,
                  {"The current version " + plan.current + " is " + words(plan.currentState) + "."});
}

Result rename(std::optional<changes::ChangeSet> changeSet, const std::string& requested) {
  if (!changeSet) return nothingToDo(text("The version is already " + requested + "."));
  return handOver(std::move(*changeSet), "Rename version to " + requested, {});
}

Result attach(const release::BuildAttach::Plan& plan, const std::string& buildNumber) {
  // Checked first, so no notes or title are made for an attachment that already exists.
  if (plan.alreadyAttached()) {
    return nothingToDo(text("Build " + buildNumber + " is already attached to version " + plan.version + "."));
  }
  std::vector<std::string> notes;
  if (plan.currentlyAttached) notes.push_back("Another build is attached now; it is detached first.");
  // Only a known state other than VALID is worth a note: build 42 in "PROCESSING" gives "Build 42
  // is Processing." An absent state gives none.
  if (plan.buildState && *plan.buildState != "VALID") {
    notes.push_back("Build " + buildNumber + " is " + words(*plan.buildState) + ".");
  }
  return handOver(plan.changeSet, "Attach build " + buildNumber + " to version " + plan.version, std::move(notes));
}

Result withdraw(changes::ChangeSet changeSet) {
  // This change set is not optional, so an empty item list is what stands for nothing to withdraw.
  if (changeSet.items.empty()) return nothingToDo(QStringLiteral("No submission is waiting for review."));
  return handOver(std::move(changeSet), "Withdraw from review",
                  {"The version goes back to Developer Rejected and can be edited and submitted again."});
}

Result submit(const release::Submit::Plan& plan) {
  Result result;
  // Set before any return, so a refused submission carries the report too; the error text below
  // points to its blockers.
  result.report = plan.report;
  if (!plan.changeSet) {
    // Having nothing to submit is a notice, not an error, and takes precedence over a refusal
    // text.
    if (plan.report.nothingToSubmit) {
      result.notice = QStringLiteral("There is no version waiting to be submitted.");
    } else {
      result.error = plan.refusal ? text(*plan.refusal) : QStringLiteral("The version is not ready; see the blockers below.");
    }
    return result;
  }
  result.changeSet = *plan.changeSet;
  result.title = "Submit version " + plan.report.version.value_or("") + " for review";
  result.notes.push_back("This sends the version to Apple for App Review.");
  // The report's warnings follow the fixed note in their own order, so two warnings make three
  // notes.
  result.notes.insert(result.notes.end(), plan.report.warnings.begin(), plan.report.warnings.end());
  return result;
}

}  // namespace cvn::app::ReleasePlans
