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
    OutJSON json = OutJSON::array();
    for (const PlanEntry& entry : entries) {
      OutJSON item = OutJSON::object();
      item.set("changeset_id", entry.id);
      if (entry.plan) {
        PlanState state = planState(store, *entry.plan, session.now());
        item.set("command", entry.plan->command).set("account_key_id", entry.plan->accountKeyID);
        item.set("app_id", entry.plan->appID).set("created", isoTime(entry.plan->created));
        item.set("expires", isoTime(entry.plan->expires)).set("item_count", entry.plan->items.size());
        item.set("state", state.name).set("state_text", state.text);
        if (state.report) item.set("clean", state.report->isClean());
      } else {
        item.set("state", "unreadable").set("error", entry.error);
      }
      json.push(std::move(item));
    }
    session.out() << json.pretty() << '\n';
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
    // The plan's members under the names every view uses: the plan's ID is changeset_id, its state
    // is state, and the state of the version it was planned on is version_state.
    OutJSON json = OutJSON::object();
    json.set("changeset_id", plan.id).set("state", state.name).set("state_text", state.text);
    json.set("command", plan.command);
    json.set("replan_command", OutJSON::optional(replanCommand(plan.command, plan.appID, plan.platform)));
    json.set("account_key_id", plan.accountKeyID).set("app_id", plan.appID).set("platform", plan.platform);
    json.set("version", OutJSON::optional(plan.version)).set("version_id", OutJSON::optional(plan.versionID));
    json.set("version_state", OutJSON::optional(plan.state));
    json.set("created", isoTime(plan.created)).set("expires", isoTime(plan.expires));
    json.set("items", api::encode(plan.items)).set("unchanged", api::encode(plan.unchanged));
    if (state.report) json.set("report", api::encode(*state.report)).set("clean", state.report->isClean());
    session.out() << json.pretty() << '\n';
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
  if (session.now() > plan.expires) {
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
    json.set("clean", report.isClean());
    if (report.saveError) json.set("report_error", *report.saveError);
    session.out() << json.pretty() << '\n';
  } else {
    printReport(session.out(), report);
    if (session.demo()) session.out() << kDemoApplyNote << '\n';
  }
  // The report above is then the only record of this run.
  if (report.saveError) session.err() << "cvn: warning: " << printable(*report.saveError) << '\n';
  return report.isClean() && !report.saveError ? kExitOK : kExitFailure;
}

}  // namespace cvn::cli
