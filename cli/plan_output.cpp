/*
 * Turns change sets and their apply reports into terminal text or JSON, and saves a freshly made
 * plan. handOverPlan takes a planner's result, stores it through planStore and prints it;
 * printPlan lists a plan under a state text its caller supplies. Both get their item lines from
 * describeItem, so an item reads the same in either place. planState works out where a saved plan
 * stands from the store's claim, report and marker file, and words its next step with replanAdvice
 * and checkAdvice. Nothing is cached here: what lasts between calls is in the store.
 */
#include "cli/plan_output.h"

#include <fmt/format.h>

#include <filesystem>

#include "cli/command_help.h"
#include "core/api/encoding.h"
#include "core/changes/change_set_store.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"

namespace cvn::cli {

namespace fs = std::filesystem;

namespace {

// The members with which every planner's JSON output starts, before the planner's own: the plan's
// ID (null when nothing was planned), when it expires and its items (both left out then), and the
// planner's notes.
struct PrintedPlan {
  std::optional<std::string> changesetID{};
  std::optional<std::string> expires{};
  std::optional<std::vector<changes::ChangeItem>> items{};
  std::vector<std::string> notes{};

  static constexpr auto fields = api::fields(
      api::field("changeset_id", &PrintedPlan::changesetID, std::nullopt), api::field("expires", &PrintedPlan::expires),
      api::field("items", &PrintedPlan::items), api::field("notes", &PrintedPlan::notes));
};

// The quotes keep an empty value apart from an absent one: an empty string prints as "" and a
// missing one as (none).
std::string value(const std::optional<std::string>& text) {
  return text ? "\"" + printable(*text) + "\"" : std::string("(none)");
}

std::string target(const changes::ChangeItem& item) {
  std::string text = printable(item.field);
  if (item.locale) text += " (" + printable(*item.locale) + ")";
  return text;
}

// Empty when neither value is set, so callers can append the result unconditionally. With one side
// set, the other still shows, as in `: (none) -> "USA + 3 custom territories"`.
std::string beforeAfter(const changes::ChangeItem& item) {
  if (!item.oldValue && !item.newValue) return {};
  return ": " + value(item.oldValue) + " -> " + value(item.newValue);
}

}  // namespace

// Tries the update form first, then the request form; whatever is left is printed under its own
// action name, as in "price-check prices unchanged since planning com.acme.pro".
std::string describeItem(const changes::ChangeItem& item) {
  if (item.isUpdate()) {
    return fmt::format("update {} {} {}: {} -> {}", printable(item.resourceType), printable(item.resourceID),
                       target(item), value(item.oldValue), value(item.newValue));
  }
  if (item.action == changes::ChangeItem::requestAction) {
    std::string request;
    if (item.payload) {
      try {
        changes::ChangeRequest decoded = item.payload->decode<changes::ChangeRequest>();
        request = " [" + printable(decoded.method) + " " + printable(decoded.path) + "]";
      } catch (const std::exception&) {
        // Must run inside the handler, while the exception is still the current one, and before
        // the failure is put down to the payload.
        platform::passOutOfMemory();
        // A payload that doesn't decode costs only its own bracket; the item's target and values,
        // and the items after it, are still listed.
        request = " [unreadable request]";
      }
    }
    return fmt::format("request {}{}{}", target(item), request, beforeAfter(item));
  }
  return fmt::format("{} {}{}", printable(item.action), target(item), beforeAfter(item));
}

void printPlan(std::ostream& out, const changes::ChangeSet& plan, std::string_view state) {
  out << "ChangeSet " << plan.id << ": " << state << '\n';
  out << "  Command: " << printable(plan.command) << '\n';
  out << "  Account key: " << printable(plan.accountKeyID) << '\n';
  out << "  App: " << printable(plan.appID);
  // The platform is a plain string whose empty value means none, while the version, its ID and the
  // state are optionals.
  if (!plan.platform.empty()) out << "  platform " << printable(plan.platform);
  if (plan.version) out << "  version " << printable(*plan.version);
  if (plan.versionID) out << " (" << printable(*plan.versionID) << ")";
  if (plan.state) out << "  " << printable(*plan.state);
  out << '\n';
  out << "  Created " << isoTime(plan.created) << ", expires " << isoTime(plan.expires) << '\n';
  out << "  Items (" << plan.items.size() << "):\n";
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    out << "    " << (i + 1) << ". " << describeItem(plan.items[i]) << '\n';
  }
  if (!plan.unchanged.empty()) {
    out << "  Unchanged:\n";
    for (const std::string& line : plan.unchanged) out << "    " << printable(line) << '\n';
  }
}

void printReport(std::ostream& out, const changes::ApplyReport& report) {
  out << "Report of " << printable(report.changesetID) << ": " << report.applied.size() << " applied, "
      << report.skipped.size() << " skipped, " << report.failed.size() << " failed, " << report.notAttempted.size()
      << " not attempted.\n";
  for (const std::string& line : report.problemLines()) out << "  " << printable(line) << '\n';
  for (const std::string& line : report.noteLines()) out << "  Applied " << printable(line) << '\n';
  for (const std::string& line : report.reconciled) out << "  Answer lost: " << printable(line) << '\n';
  for (const auto& [name, text] : report.outputs)
    out << "  Output " << printable(name) << " = " << printable(text) << '\n';
}

// Falls back from the most exact advice to the least: the full command line, then the help page of
// the plan's command, then the bare words.
std::string replanAdvice(const changes::ChangeSet& plan) {
  if (std::optional<std::string> command = replanCommand(plan)) {
    return "plan it again with `" + printable(*command) + "`";
  }
  if (std::optional<std::string> help = replanHelp(plan.command)) return "plan it again (see `" + *help + "`)";
  return "plan it again";
}

// A plan saved without arguments is looked up with an empty list. planStore also hands this
// function to the store, so its signature has to fit what the store calls.
std::string checkAdvice(const changes::ChangeSet& plan) {
  std::optional<std::string> command =
      checkCommand(plan.command, plan.appID, plan.platform, plan.arguments.value_or(std::vector<std::string>()));
  return command ? "`" + printable(*command) + "`" : std::string("App Store Connect");
}

changes::FileChangeSetStore planStore(Session& session) {
  return changes::FileChangeSetStore(
      changes::FileChangeSetStore::defaultDirectory(session.context().folders, session.demo()), checkAdvice);
}

// The order of the branches is the rule: a loaded report wins over the claim, and the claim wins
// over the expiry date, so a plan applied last week is not called expired today.
PlanState planState(changes::FileChangeSetStore& store, const changes::ChangeSet& plan,
                    std::chrono::system_clock::time_point now) {
  PlanState state;
  // The claim first: a run saves its report before it lets go of the claim.
  const changes::ClaimState claim = store.claimState(plan.id);
  state.report = store.loadReport(plan.id);
  const std::optional<std::chrono::system_clock::time_point> applied =
      platform::modificationTime(store.markerFile(plan.id));
  // Carries its own leading space, so that without a marker time the texts below read "applied"
  // with no gap. The file time is floored to whole seconds for isoTime.
  const std::string when = applied ? " " + isoTime(std::chrono::floor<std::chrono::seconds>(*applied)) : std::string();
  if (state.report) {
    state.name = "applied";
    std::size_t problems = state.report->problemLines().size();
    state.text = problems == 0 ? "applied" + when
                               : fmt::format("applied{} with {} problem{}", when, problems, problems == 1 ? "" : "s");
  } else if (claim == changes::ClaimState::applying) {
    state.name = "applying";
    state.text = "being applied now, no report yet";
  } else if (claim == changes::ClaimState::reported) {
    // Reached only when loadReport gave nothing although the claim says a report was written,
    // hence the path for the user to look at.
    state.name = "applied";
    state.text = "applied" + when + "; its report " + store.reportFile(plan.id).string() + " cannot be read";
  } else if (claim == changes::ClaimState::reportUnsaved) {
    // The run ended, and said so, but a full disk kept its report.
    state.name = "applied";
    state.text = "applied" + when + "; its report could not be saved";
  } else if (claim == changes::ClaimState::unreported && plan.items.empty()) {
    // A claim that had nothing to write (the demo's history): applied, on the marker's date.
    state.name = "applied";
    state.text = "applied" + when;
  } else if (claim == changes::ClaimState::unreported) {
    state.name = "interrupted";
    state.text = "interrupted while applying; some items may have been written: check with " + checkAdvice(plan) +
                 " and plan again";
  } else if (changes::hasExpired(plan.expires, now)) {
    state.name = "expired";
    state.text = "expired; " + replanAdvice(plan);
  } else {
    // The cast drops the part minute: 90 seconds left shows as 1 min, and 59 seconds as 0 min
    // though the plan is still pending.
    auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(changes::timeUntilExpiry(plan.expires, now)).count();
    state.name = "pending";
    state.text = fmt::format("pending, expires in {} min; run `cvn changes apply {}`", minutes, plan.id);
  }
  return state;
}

int handOverPlan(Session& session, const PlannedOutput& output) {
  std::ostream& out = session.out();
  if (!output.plan) {
    if (session.arguments().json()) {
      // Only the notes are set, which leaves changeset_id null and the expiry and items out of the
      // object.
      OutJSON json = api::encode(PrintedPlan{.notes = output.notes});
      json.append(output.extra);
      out << json.pretty() << '\n';
      return kExitOK;
    }
    for (const std::string& note : output.notes) out << printable(note) << '\n';
    out << "Nothing to change; no plan was saved.\n";
    return kExitOK;
  }
  // Saved with the command line that makes it again, where there is one.
  changes::ChangeSet plan = *output.plan;
  // Set on the copy, as the planner's output is const, and before the save, since checkAdvice
  // reads the arguments back from the stored plan.
  plan.arguments = replanArguments(session.arguments());
  changes::FileChangeSetStore store = planStore(session);
  // A stop asked for before the save keeps the plan unsaved; once the save has begun, it stands.
  platform::throwIfCancelled(session.stop());
  // Comes before any output, so an ID is printed only once save has returned and the apply command
  // shown with it has a stored plan to find.
  store.save(plan);
  if (session.arguments().json()) {
    // Filled by position, so the values must follow the member order of PrintedPlan.
    OutJSON json = api::encode(PrintedPlan{plan.id, isoTime(plan.expires), plan.items, output.notes});
    json.append(output.extra);
    out << json.pretty() << '\n';
    return kExitOK;
  }
  out << "Planned " << plan.items.size() << (plan.items.size() == 1 ? " change" : " changes") << " as ChangeSet "
      << plan.id << ":\n";
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    out << "  " << (i + 1) << ". " << describeItem(plan.items[i]) << '\n';
  }
  for (const std::string& note : output.notes) out << printable(note) << '\n';
  out << "Review: cvn changes show " << plan.id << '\n';
  out << "Apply:  cvn changes apply " << plan.id << " (before " << isoTime(plan.expires) << ")\n";
  return kExitOK;
}

}  // namespace cvn::cli
