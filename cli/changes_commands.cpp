// `cvn changes ...`: the saved plans of the change-set folder, shown item by item, and applied
// once with the account whose key made them.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/command_help.h"
#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/client/account_selection.h"
#include "core/demo/demo_folder.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"

namespace cvn::cli {

namespace {

namespace fs = std::filesystem;

// The plan ID operand; one not in ID form is a wrong command line.
std::string planIDOperand(Session& session, std::string_view synopsis) {
  std::string id = session.arguments().operands(2, 1, 1, synopsis)[0];
  try {
    changes::ChangeSet::validateID(id);
  } catch (const api::ASCError& error) {
    throw UsageError(fmt::format("{}; usage: {} (the ID that `cvn changes list` shows)", error.what(), synopsis));
  }
  return id;
}

struct PlanEntry {
  std::string id;
  std::optional<changes::ChangeSet> plan;
  std::string error;  // when the plan file does not read
};

// The ids of the plan files in the folder ("<id>.json", not reports); other files are ignored.
std::vector<std::string> planIDs(const fs::path& folder) {
  std::vector<std::string> ids;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return ids;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".json") || name.ends_with(".report.json")) continue;
    std::string id = name.substr(0, name.size() - 5);
    try {
      changes::ChangeSet::validateID(id);
    } catch (const api::ASCError&) {
      continue;
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

// One plan of `cvn changes list --json`; a plan file that does not read has only its ID, the state
// "unreadable" and the error.
struct PrintedPlanEntry {
  std::string changesetID{};
  std::optional<std::string> command{};
  std::optional<std::string> accountKeyID{};
  std::optional<std::string> appID{};
  std::optional<std::string> created{};
  std::optional<std::string> expires{};
  std::optional<std::size_t> itemCount{};
  std::string state{};
  std::optional<std::string> stateText{};
  std::optional<bool> clean{};  // once applied
  std::optional<std::string> error{};

  static constexpr auto fields = api::fields(
      api::field("changeset_id", &PrintedPlanEntry::changesetID), api::field("command", &PrintedPlanEntry::command),
      api::field("account_key_id", &PrintedPlanEntry::accountKeyID), api::field("app_id", &PrintedPlanEntry::appID),
      api::field("created", &PrintedPlanEntry::created), api::field("expires", &PrintedPlanEntry::expires),
      api::field("item_count", &PrintedPlanEntry::itemCount), api::field("state", &PrintedPlanEntry::state),
      api::field("state_text", &PrintedPlanEntry::stateText), api::field("clean", &PrintedPlanEntry::clean),
      api::field("error", &PrintedPlanEntry::error));
};

// `cvn changes show --json`: the plan's members under the names every view uses (the plan's ID is
// changeset_id, its state is state, and the state of the version it was planned on is
// version_state), with its report once applied. The version's members are null when absent; the
// command line that makes the plan again is left out when the plan names none.
struct PrintedPlanDetail {
  std::string changesetID{};
  std::string state{};
  std::string stateText{};
  std::string command{};
  std::optional<std::string> replanCommand{};
  std::string accountKeyID{};
  std::string appID{};
  std::string platform{};
  std::optional<std::string> version{};
  std::optional<std::string> versionID{};
  std::optional<std::string> versionState{};
  std::string created{};
  std::string expires{};
  std::vector<changes::ChangeItem> items{};
  std::vector<std::string> unchanged{};
  std::optional<changes::ApplyReport> report{};
  std::optional<bool> clean{};

  static constexpr auto fields = api::fields(
      api::field("changeset_id", &PrintedPlanDetail::changesetID), api::field("state", &PrintedPlanDetail::state),
      api::field("state_text", &PrintedPlanDetail::stateText), api::field("command", &PrintedPlanDetail::command),
      api::field("replan_command", &PrintedPlanDetail::replanCommand),
      api::field("account_key_id", &PrintedPlanDetail::accountKeyID), api::field("app_id", &PrintedPlanDetail::appID),
      api::field("platform", &PrintedPlanDetail::platform),
      api::field("version", &PrintedPlanDetail::version, std::nullopt),
      api::field("version_id", &PrintedPlanDetail::versionID, std::nullopt),
      api::field("version_state", &PrintedPlanDetail::versionState, std::nullopt),
      api::field("created", &PrintedPlanDetail::created), api::field("expires", &PrintedPlanDetail::expires),
      api::field("items", &PrintedPlanDetail::items), api::field("unchanged", &PrintedPlanDetail::unchanged),
      api::field("report", &PrintedPlanDetail::report), api::field("clean", &PrintedPlanDetail::clean));
};

// What `cvn changes apply --json` prints after the report's own members: whether every item was
// applied, and why the report could not be saved.
struct PrintedApplyOutcome {
  bool clean = false;
  std::optional<std::string> reportError{};

  static constexpr auto fields = api::fields(api::field("clean", &PrintedApplyOutcome::clean),
                                             api::field("report_error", &PrintedApplyOutcome::reportError));
};

}  // namespace

int changesListCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn changes list");
  changes::FileChangeSetStore store = planStore(session);
  std::vector<PlanEntry> entries;
  for (std::string& id : planIDs(store.directory())) {
    PlanEntry entry{std::move(id), std::nullopt, {}};
    try {
      entry.plan = store.load(entry.id);
    } catch (const std::exception& error) {
      platform::passOutOfMemory();
      entry.error = error.what();
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
    if (a.plan && b.plan) {
      if (a.plan->created != b.plan->created) return a.plan->created > b.plan->created;
      return a.id < b.id;
    }
    return a.plan.has_value() && !b.plan.has_value();
  });

  if (session.arguments().json()) {
    std::vector<PrintedPlanEntry> printed;
    for (const PlanEntry& entry : entries) {
      if (!entry.plan) {
        printed.push_back({.changesetID = entry.id, .state = "unreadable", .error = entry.error});
        continue;
      }
      const changes::ChangeSet& plan = *entry.plan;
      PlanState state = planState(store, plan, session.now());
      printed.push_back({.changesetID = entry.id,
                         .command = plan.command,
                         .accountKeyID = plan.accountKeyID,
                         .appID = plan.appID,
                         .created = isoTime(plan.created),
                         .expires = isoTime(plan.expires),
                         .itemCount = plan.items.size(),
                         .state = state.name,
                         .stateText = state.text,
                         .clean = state.report ? std::optional(state.report->isClean()) : std::nullopt});
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  if (entries.empty()) {
    session.out() << "No saved plans in " << store.directory().string() << ".\n";
    return kExitOK;
  }
  for (const PlanEntry& entry : entries) {
    if (!entry.plan) {
      session.out() << entry.id << "  unreadable: " << printable(entry.error) << '\n';
      continue;
    }
    const changes::ChangeSet& plan = *entry.plan;
    session.out() << entry.id << "  " << isoTime(plan.created) << "  " << printable(plan.command) << "  app "
                  << printable(plan.appID) << "  " << plan.items.size() << (plan.items.size() == 1 ? " item" : " items")
                  << "  " << planState(store, plan, session.now()).text << '\n';
  }
  return kExitOK;
}

int changesShowCommand(Session& session) {
  std::string id = planIDOperand(session, "cvn changes show <id>");
  changes::FileChangeSetStore store = planStore(session);
  changes::ChangeSet plan = store.load(id);
  PlanState state = planState(store, plan, session.now());
  if (session.arguments().json()) {
    const PrintedPlanDetail printed{
        .changesetID = plan.id,
        .state = state.name,
        .stateText = state.text,
        .command = plan.command,
        .replanCommand = replanCommand(plan),
        .accountKeyID = plan.accountKeyID,
        .appID = plan.appID,
        .platform = plan.platform,
        .version = plan.version,
        .versionID = plan.versionID,
        .versionState = plan.state,
        .created = isoTime(plan.created),
        .expires = isoTime(plan.expires),
        .items = plan.items,
        .unchanged = plan.unchanged,
        .report = state.report,
        .clean = state.report ? std::optional(state.report->isClean()) : std::nullopt,
    };
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  printPlan(session.out(), plan, state.text);
  if (state.report) printReport(session.out(), *state.report);
  return kExitOK;
}

namespace {

// The account that applies `plan`: --account when given (the applier refuses another key), else the
// environment's or a stored account with the plan's key ID.
client::Account accountFor(Session& session, const changes::ChangeSet& plan) {
  if (session.arguments().account()) return session.account();
  if (std::optional<client::Account> fromEnvironment =
          client::AccountSelection::environmentAccount(session.context().environment);
      fromEnvironment && fromEnvironment->credentials.keyID == plan.accountKeyID) {
    return *fromEnvironment;
  }
  for (const client::Account& account : session.store().accounts()) {
    if (account.credentials.keyID == plan.accountKeyID) return account;
  }
  throw api::ASCError::notFound("ChangeSet " + plan.id + " was planned on account key " + plan.accountKeyID +
                                ", which is not among your accounts; run `cvn account add`");
}

}  // namespace

int changesApplyCommand(Session& session) {
  std::string id = planIDOperand(session, "cvn changes apply <id>");
  changes::FileChangeSetStore store = planStore(session);
  changes::ChangeSet plan = store.load(id);
  // A plan claimed before is refused as such, whatever its age: applied, or cut off part way (then
  // the user checks what was written before planning again; it is never applied again).
  if (std::optional<api::ASCError> refusal = store.claimRefusal(id)) throw *refusal;
  // The applier refuses an expired plan; the refusal names the command that makes it again.
  if (changes::hasExpired(plan.expires, session.now())) {
    throw api::ASCError::invalidInput("ChangeSet " + id + " expired at " + isoTime(plan.expires) + "; " +
                                      replanAdvice(plan));
  }
  client::Account account = accountFor(session, plan);
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const auto demoFolder = demo::DemoMode::holdFolder(session.context().folders, session.demo(), session.stop());
  changes::ApplyReport report = changes::ChangeSetApplier::apply(
      id, store, account.credentials.keyID, *client, session.now(), session.context().sleep, session.stop());
  if (session.arguments().json()) {
    OutJSON json = api::encode(report);
    json.append(api::encode(PrintedApplyOutcome{report.isClean(), report.saveError}));
    session.out() << json.pretty() << '\n';
  } else {
    printReport(session.out(), report);
    if (session.demo()) session.out() << kDemoApplyNote << '\n';
  }
  // The report above is then the only record of this run.
  if (report.saveError) session.err() << "cvn: warning: " << printable(*report.saveError) << '\n';
  // Stopped part way (Ctrl-C, SIGTERM): after its report, the run ends as every stopped command.
  if (!report.isClean()) platform::throwIfCancelled(session.stop());
  return report.isClean() && !report.saveError ? kExitOK : kExitFailure;
}

}  // namespace cvn::cli
