#pragma once
// How `cvn` shows plans and their reports: the plan's facts and items with the values before and
// after, the report's problem lines, the state of a saved plan, and the hand-over of a new plan
// (saved to the change-set folder, then shown with the commands to review and apply it). Text from
// App Store Connect is printed with control characters escaped. Not thread-safe (streams).

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_support.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"
#include "core/platform/printable.h"

namespace cvn::cli {

// Text from outside is printed through platform::printable, so that a value stays on its line and
// cannot drive the terminal.
using platform::printable;

struct PlanState {
  std::string name;  // "pending", "expired", "applying", "interrupted", "applied"
  std::string text;  // the line shown to the user
  std::optional<changes::ApplyReport> report;
};

// The change-set folder of this user (the demo folder in demo mode); a run of its plans that was
// cut off is refused naming checkAdvice.
changes::FileChangeSetStore planStore(Session& session);
// A saved plan's state: pending or expired until claimed; then applying while a run holds the
// claim, applied once reported (with the marker's date) or once its run ended without saving the
// report (saying so), interrupted when the claim is free and nothing of the run's end was recorded,
// and applied for such a claim of a plan without items (the demo's history).
PlanState planState(changes::FileChangeSetStore& store, const changes::ChangeSet& plan,
                    std::chrono::system_clock::time_point now);

// "plan it again with `cvn listing copy-urls Quillnote`": how the plan is made again once it has
// expired, naming the command line that made it where that line makes it again as it stands
// (replanCommand), else "plan it again (see `cvn help listing copy-urls`)".
std::string replanAdvice(const changes::ChangeSet& plan);
// "`cvn prices 1001`": the command that reads what the plan writes, else "App Store Connect".
std::string checkAdvice(const changes::ChangeSet& plan);

// One line per item: "update <type> <id> <field> [<locale>]: "old" -> "new"", request steps with
// their method and path, special steps with their name.
std::string describeItem(const changes::ChangeItem& item);
void printPlan(std::ostream& out, const changes::ChangeSet& plan, std::string_view state);
void printReport(std::ostream& out, const changes::ApplyReport& report);

// What a planner made, for printing: the plan (absent when nothing is to change) and the notes
// the planner gives beside it.
struct PlannedOutput {
  std::optional<changes::ChangeSet> plan;
  std::vector<std::string> notes;     // shown as they are, one per line
  // Further members of the JSON output, after the plan's: api::encode of the command's printed
  // record, whose field table holds the keys.
  OutJSON extra = OutJSON::object();
};

// Saves the plan to the change-set folder and prints its id, items and the commands to review and
// apply it (or the JSON form); with no plan, prints the notes and that nothing is to change.
int handOverPlan(Session& session, const PlannedOutput& output);

}  // namespace cvn::cli
