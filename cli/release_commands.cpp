// `cvn release ...`: the builds of a version's train and the next build number, the readiness
// report of the version that would be submitted next (its checks, blockers and warnings), the
// release plans (attach a build, submit for App Review, create or rename a version; each saved and
// shown like every plan) and the apps' release status.

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/platform/text.h"
#include "core/release/app_status.h"
#include "core/release/build_attach.h"
#include "core/release/builds.h"
#include "core/release/preflight.h"
#include "core/release/submit.h"
#include "core/release/versions.h"

namespace cvn::cli {

namespace {

// Carries out the release commands. A command checks its operands and options first, then finds
// the account and app, asks the release core for builds, reports, states or a plan, and prints the
// result as JSON or as text. The planning commands change nothing on App Store Connect themselves:
// they gather notes, an optional ChangeSet and extra JSON members in a PlannedOutput and give it
// to handOverPlan, whose status they normally return. The Printed structs fix the JSON names where
// the core's own types are not encoded directly. Text from outside mostly passes through printable
// before it reaches the terminal.
std::string yesNo(bool value) { return value ? "yes" : "no"; }

// The dash stands for a value that is absent. An empty string counts as present and does not
// become a dash.
std::string orDash(const std::optional<std::string>& text) { return text ? printable(*text) : std::string("-"); }

// One build of `cvn release builds --json`: its ID and the attributes it has.
struct PrintedBuild {
  // The ID is the one member a build is sure to have. The others stay empty when App Store Connect
  // sent no attributes, or sent them without that value.
  std::string id{};
  std::optional<std::string> number{};
  std::optional<std::string> uploaded{};
  std::optional<std::string> processingState{};
  std::optional<bool> expired{};
  std::optional<bool> usesNonExemptEncryption{};

  // Ties the JSON names to the members. Scripts read these names, so a member can be renamed
  // freely while its string here stays as it is.
  static constexpr auto fields = api::fields(
      api::field("id", &PrintedBuild::id), api::field("number", &PrintedBuild::number),
      api::field("uploaded", &PrintedBuild::uploaded), api::field("processing_state", &PrintedBuild::processingState),
      api::field("expired", &PrintedBuild::expired),
      api::field("uses_non_exempt_encryption", &PrintedBuild::usesNonExemptEncryption));
};

// Flattens the build: its attributes, themselves optional, move up beside the ID. Without
// attributes the result holds the ID alone.
PrintedBuild printedBuild(const release::Build& build) {
  PrintedBuild printed{.id = build.id};
  if (const auto& a = build.attributes) {
    // App Store Connect calls a build's number its version; the version users see belongs to the
    // train. The output says number to keep the two apart.
    printed.number = a->version;
    printed.uploaded = a->uploadedDate;
    printed.processingState = a->processingState;
    printed.expired = a->expired;
    printed.usesNonExemptEncryption = a->usesNonExemptEncryption;
  }
  return printed;
}

// What the release planners print after the plan's members (`--json`).

// `cvn release attach-build`: the version, the build and the build attached now.
struct PrintedBuildAttach {
  // Filled by position in plannedAttach, so the order of the members matters: several neighbours
  // are strings, and swapping two of them would still compile and print values under the wrong
  // names.
  std::string version{};
  std::string versionID{};
  std::string versionState{};
  std::optional<std::string> train{};
  std::string buildID{};
  std::optional<std::string> buildState{};
  std::optional<std::string> currentlyAttached{};
  // Says that the build asked for is attached now, whereas currentlyAttached names whichever build
  // is.
  bool alreadyAttached = false;

  static constexpr auto fields = api::fields(
      api::field("version", &PrintedBuildAttach::version), api::field("version_id", &PrintedBuildAttach::versionID),
      api::field("version_state", &PrintedBuildAttach::versionState), api::field("train", &PrintedBuildAttach::train),
      api::field("build_id", &PrintedBuildAttach::buildID), api::field("build_state", &PrintedBuildAttach::buildState),
      api::field("currently_attached", &PrintedBuildAttach::currentlyAttached),
      api::field("already_attached", &PrintedBuildAttach::alreadyAttached));
};

// `cvn release submit`: the preflight report and why nothing is submitted.
struct PrintedSubmit {
  release::PreflightReport report{};
  // Set when the planner declined to submit; the command then ends with the failure status.
  std::optional<std::string> refusal{};

  static constexpr auto fields =
      api::fields(api::field("report", &PrintedSubmit::report), api::field("refusal", &PrintedSubmit::refusal));
};

// `cvn release create-version`: the version planned (or reused) and the newest one.
struct PrintedVersionCreate {
  std::string version{};
  // The newest version at the time of planning. When it is reused it stays the one to prepare;
  // otherwise the planned version follows it.
  std::string current{};
  std::string currentState{};
  bool reused = false;

  static constexpr auto fields = api::fields(
      api::field("version", &PrintedVersionCreate::version), api::field("current", &PrintedVersionCreate::current),
      api::field("current_state", &PrintedVersionCreate::currentState),
      api::field("reused", &PrintedVersionCreate::reused));
};

// `cvn release wait-version --json`: whether the version became the newest.
struct PrintedVersionWait {
  std::string version{};
  bool newest = false;

  static constexpr auto fields = api::fields(api::field("version", &PrintedVersionWait::version),
                                             api::field("newest", &PrintedVersionWait::newest));
};

// `cvn release review-states --json`: the states found (absent when not read).
struct PrintedReviewStates {
  // Both members are optional strings filled by position, submission first, so swapping them would
  // go unnoticed by the compiler.
  std::optional<std::string> submissionState{};
  std::optional<std::string> versionState{};

  static constexpr auto fields = api::fields(api::field("submission_state", &PrintedReviewStates::submissionState),
                                             api::field("version_state", &PrintedReviewStates::versionState));
};

}  // namespace

// Lists the builds of one platform, narrowed by --train when that is given. With --json the result
// is a plain list, without the app's name or the count that the text form starts with.
int releaseBuildsCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release builds <app> [--train <version>] [--platform <platform>]";
  // The 2 covers the words release and builds; after it come the least and the most operands
  // allowed. Here that is exactly one, the app.
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const std::vector<release::Build> builds = release::Builds::list(
      target.app.id, platform, session.arguments().value("train"), *target.client, session.stop());
  if (session.arguments().json()) {
    std::vector<PrintedBuild> printed;
    for (const release::Build& build : builds) printed.push_back(printedBuild(build));
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // The count picks the noun: 1 build, but 0 builds and 2 builds.
  out << printable(target.app.name) << " (" << target.app.id << ") " << api::platformRawValue(platform) << ": "
      << builds.size() << (builds.size() == 1 ? " build\n" : " builds\n");
  for (const release::Build& build : builds) {
    // A build without attributes still gets its line, with three dashes and its ID, so the lines
    // always add up to the count in the heading.
    const auto& a = build.attributes;
    out << "  " << (a ? orDash(a->version) : "-") << "  " << (a ? orDash(a->processingState) : "-") << "  "
        << (a ? orDash(a->uploadedDate) : "-");
    // An unknown expiry prints like a build that has not expired; the JSON form keeps the two
    // apart, as the member is optional there.
    if (a && a->expired.value_or(false)) out << "  expired";
    out << "  (" << printable(build.id) << ")\n";
  }
  return kExitOK;
}

// Reports the build number to use next, with the highest number so far and the train it looked at
// where the core names them.
int releaseNextBuildCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release next-build <app> [--train <version>] [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const release::NextBuild next = release::Builds::nextBuild(target.app.id, platform, session.arguments().value("train"),
                                                             *target.client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(next).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << "Next build: " << next.nextBuild << '\n';
  if (next.latestBuild) out << "Highest build: " << printable(*next.latestBuild) << '\n';
  // matchedTrain is the train as App Store Connect writes it, which may differ from the way it was
  // asked for. When it is absent, no train with builds matched, and the line says so.
  if (next.train) {
    out << "Train " << printable(*next.train);
    out << (next.matchedTrain ? " (found as " + printable(*next.matchedTrain) + ")" : std::string(" (no builds)"))
        << '\n';
  }
  return kExitOK;
}

namespace {

// Prints one of two shapes: a short list of versions when nothing can be submitted, or the full
// report on version, build, checks, locales and verdict. An optional part that was not read is
// left out or shown as a dash.
void printReport(std::ostream& out, const client::AppRef& app, const release::PreflightReport& report) {
  out << printable(app.name) << " (" << app.id << ") " << report.platform;
  if (report.nothingToSubmit) {
    out << ": nothing to submit; no version is being prepared or was rejected\n";
    // value_or returns a vector by value, which the range-based for keeps alive for the whole
    // loop. Without versions the loop just prints nothing.
    for (const auto& version : report.versions.value_or(std::vector<release::PreflightReport::VersionSummary>{})) {
      out << "  " << printable(version.version) << "  " << printable(version.state) << '\n';
    }
    return;
  }
  out << ": version " << orDash(report.version) << " (" << orDash(report.versionState) << ")\n";
  if (const auto& build = report.build) {
    // When a different build is attached, its ID follows. For build 42 that gives, for example:
    // Build 42: VALID, not attached (build abc is).
    out << "Build " << printable(build->number) << ": " << printable(build->state) << (build->expired ? ", expired" : "")
        << (build->attached ? ", attached" : ", not attached");
    if (build->attachedBuildID) out << " (build " << printable(*build->attachedBuildID) << " is)";
    out << '\n';
  } else {
    out << "Build: none\n";
  }
  if (const auto& checks = report.checks) {
    // The primary category prints its value, with a dash for none, while the other checks print
    // yes or no.
    out << "Checks: build attached " << yesNo(checks->buildAttached) << ", export compliance "
        << yesNo(checks->exportCompliance) << ", primary category " << orDash(checks->primaryCategory)
        << ", age rating " << yesNo(checks->ageRating) << ", price schedule " << yesNo(checks->priceSchedule)
        << ", review contact " << yesNo(checks->reviewContact) << ", localization content "
        << yesNo(checks->localizationContent) << ", what's new " << yesNo(checks->whatsNew) << '\n';
  }
  out << "Locales:\n";
  for (const auto& row : report.localizations) {
    out << "  " << printable(row.locale) << (row.isPrimary ? " (primary)" : "");
    // A missing locale has no texts or screenshots to describe, so its line ends here. An unset
    // value counts as not missing.
    if (row.missing.value_or(false)) {
      out << "  missing\n";
      continue;
    }
    out << "  description " << yesNo(row.hasDescription) << ", keywords " << yesNo(row.hasKeywords)
        << ", what's new " << yesNo(row.hasWhatsNew);
    // A count that was not read leaves the whole clause out, so it cannot be mistaken for 0
    // screenshots.
    if (row.screenshots) {
      out << ", " << counted(*row.screenshots, "screenshot", "screenshots") << " in "
          << counted(row.screenshotSets.value_or(0), "set", "sets");
    }
    out << (row.blocks ? "  blocks\n" : "\n");
  }
  for (const auto& hit : report.dashes) out << "Dash in " << printable(hit.locale) << " " << hit.field << '\n';
  if (report.nextBuild) out << "Next build: " << report.nextBuild->nextBuild << '\n';
  for (const std::string& blocker : report.blockers) out << "Blocker: " << printable(blocker) << '\n';
  for (const std::string& warning : report.warnings) out << "Warning: " << printable(warning) << '\n';
  // The verdict is the report's own and is not worked out again from the blockers printed above
  // it.
  out << (report.ready ? "Ready to submit\n" : "Not ready to submit\n");
}

}  // namespace

// Shows the preflight report without planning anything. The status is success even when the
// version is not ready: a script has to read the verdict from the output, not from the exit
// status.
int releaseCheckCommand(Session& session) {
  constexpr std::string_view synopsis =
      "cvn release check <app> [--build <number>] [--project <folder>] [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  // Stays empty without --project, so that the report can tell no folder from an empty path.
  std::optional<std::filesystem::path> project;
  if (auto folder = session.arguments().value("project")) project = std::filesystem::path(*folder);
  const AppTarget target = appTarget(session, operands[0]);
  const release::PreflightReport report = release::Preflight::report(
      target.app.id, platform, session.arguments().value("build"), project, *target.client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(report).pretty() << '\n';
  } else {
    printReport(session.out(), target.app, report);
  }
  return kExitOK;
}

namespace {

// Turns the planner's result into notes, the plan and the extra JSON members. The build number
// comes from the command line, because the plan itself knows the build by its ID.
PlannedOutput plannedAttach(const release::BuildAttach::Plan& plan, const std::string& buildNumber) {
  PlannedOutput output;
  // Gaps are filled for reading only: an empty version or an absent build state shows as a
  // question mark, and without a train the version stands in, so version 2.1 reads as the 2.1
  // train. The JSON members below keep the values as they are.
  output.notes.push_back(fmt::format("Version {} ({}): build {} ({}) of the {} train", plan.version.empty() ? "?" : plan.version,
                                     plan.versionState, buildNumber, plan.buildState.value_or("?"),
                                     plan.train.value_or(plan.version)));
  // A build that is attached already gets no plan, just the note; output.plan stays empty and
  // there is nothing to save.
  if (plan.alreadyAttached()) {
    output.notes.push_back(fmt::format("Build {} is attached already.", buildNumber));
  } else {
    output.plan = plan.changeSet;
    // App Store Connect holds one build per version, so the user is told which one gives way
    // before applying the plan.
    if (plan.currentlyAttached) output.notes.push_back("Build " + *plan.currentlyAttached + " is detached first.");
  }
  // Given in both cases, so a script finds the same members whether or not there was anything to
  // change. The values are matched to the struct by position.
  output.extra = api::encode(PrintedBuildAttach{plan.version, plan.versionID, plan.versionState, plan.train,
                                                plan.buildID, plan.buildState, plan.currentlyAttached,
                                                plan.alreadyAttached()});
  return output;
}

}  // namespace

// Both operands are required. The planner reads the current state and makes the plan; attaching
// happens when the plan is applied.
int releaseAttachBuildCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release attach-build <app> <build number> [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 2, 2, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const release::BuildAttach::Plan plan =
      release::BuildAttach::plan(*target.client, target.account.credentials.keyID, target.app.id, platform,
                                 operands[1], session.now(), session.stop());
  return handOverPlan(session, plannedAttach(plan, operands[1]));
}

// Runs the preflight and plans the submission if nothing stands against it. A refusal is not
// thrown as an error: the report, the warnings and the reason are still printed, and the exit
// status carries the failure.
int releaseSubmitCommand(Session& session) {
  constexpr std::string_view synopsis =
      "cvn release submit <app> [--build <number>] [--category <ID>] [--ignore-iap] [--wait] [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  release::Submit::Options options;
  options.build = session.arguments().value("build");
  options.category = session.arguments().value("category");
  options.ignoreIAP = session.arguments().flag("ignore-iap");
  options.wait = session.arguments().flag("wait");
  const AppTarget target = appTarget(session, operands[0]);
  // Said before the planner is called, since that call may block for minutes. It goes to the error
  // output, which keeps the result on the standard output clean, and is left out with --json.
  if (options.wait && !session.arguments().json()) {
    session.err() << "Waiting until the build has been processed (up to 20 minutes)...\n";
  }
  // The sleep function comes from the session's context and the stop token is passed along with
  // it, so the caller decides how the wait is spent and can end it early.
  const release::Submit::Plan plan =
      release::Submit::plan(*target.client, target.account.credentials.keyID, target.app.id, platform, options,
                            session.now(), session.context().sleep, session.stop());
  PlannedOutput output;
  const release::PreflightReport& report = plan.report;
  if (report.nothingToSubmit) {
    output.notes.push_back("Nothing to submit: no version is being prepared or was rejected.");
  } else {
    output.notes.push_back(fmt::format("Version {} ({}), build {}", report.version.value_or("?"),
                                       report.versionState.value_or("?"),
                                       report.build ? report.build->number : std::string("none")));
  }
  // Warnings come before the refusal, so the reason that nothing is submitted stands last among
  // the notes. Warnings alone do not change the exit status.
  for (const std::string& warning : report.warnings) output.notes.push_back("Warning: " + warning);
  if (plan.refusal) output.notes.push_back("Not submitted: " + *plan.refusal);
  output.plan = plan.changeSet;
  // The extra members carry the full report even when nothing is planned, so a script can see
  // which blockers led to the refusal.
  output.extra = api::encode(PrintedSubmit{report, plan.refusal});
  // Handed over before the refusal is looked at, because this call prints the notes. A refusal
  // then outweighs whatever status it returned.
  const int status = handOverPlan(session, output);
  return plan.refusal ? kExitFailure : status;
}

// The version may be left out; the planner then chooses the next one itself. Creating is planned
// only when the newest version is live; otherwise that version is reused.
int releaseCreateVersionCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release create-version <app> [<version>] [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 2, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  // Taken as the release screen's version sheet takes it: without the spaces and tabs around it,
  // and blank as not given.
  std::optional<std::string> version;
  if (operands.size() > 1) {
    // An operand of 2.1 with spaces around it becomes 2.1, while one of nothing but spaces trims
    // to an empty string and leaves version unset, as if it had not been given.
    if (std::string trimmed = platform::trimSpacesAndTabs(operands[1]); !trimmed.empty()) version = std::move(trimmed);
  }
  // A version given is judged before the account is looked up, also where the planner would not
  // use it (the newest version is not live yet and stays the one to prepare).
  if (version) usageChecked([&] { release::Versions::checkVersion(*version); });
  const AppTarget target = appTarget(session, operands[0]);
  const release::Versions::CreatePlan plan =
      release::Versions::planCreate(*target.client, target.account.credentials.keyID, target.app.id, platform, version,
                                    session.now(), session.stop());
  PlannedOutput output;
  // The notes explain both outcomes, since a reused version may leave no change to show and the
  // user would otherwise not learn why.
  if (plan.reused) {
    output.notes.push_back(fmt::format("Version {} ({}) is not live yet; it stays the version to prepare.",
                                       plan.current, plan.currentState));
  } else {
    output.notes.push_back(fmt::format("Version {} follows {} ({}).", plan.version, plan.current, plan.currentState));
  }
  output.plan = plan.changeSet;
  output.extra = api::encode(PrintedVersionCreate{plan.version, plan.current, plan.currentState, plan.reused});
  return handOverPlan(session, output);
}

// Renames the newest version. The new version is required here, unlike in create-version, and is
// taken as typed, without trimming.
int releaseSetVersionCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release set-version <app> <version> [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 2, 2, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  // Checked before the account is looked up, so a malformed version is reported as wrong usage
  // without any request being sent.
  usageChecked([&] { release::Versions::checkVersion(operands[1]); });
  const AppTarget target = appTarget(session, operands[0]);
  PlannedOutput output;
  output.plan = release::Versions::planRename(*target.client, target.account.credentials.keyID, target.app.id,
                                              platform, operands[1], session.now(), session.stop());
  // No plan means that the newest version carries this number already; the note says so and the
  // command has nothing to save.
  if (!output.plan) output.notes.push_back(fmt::format("The newest version is {} already.", operands[1]));
  return handOverPlan(session, output);
}

// Blocks until the version is the newest one or the core gives up waiting. Both outcomes are
// printed normally.
int releaseWaitVersionCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn release wait-version <app> <version> [--platform <platform>]";
  const std::vector<std::string> operands = session.arguments().operands(2, 2, 2, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const bool shown = release::Versions::waitForVersion(*target.client, target.app.id, platform, operands[1], 10,
                                                       session.context().sleep, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(PrintedVersionWait{operands[1], shown}).pretty() << '\n';
  } else {
    session.out() << (shown ? "Version " + printable(operands[1]) + " is the newest version.\n"
                            : "Version " + printable(operands[1]) + " is not the newest version yet.\n");
  }
  // The status tells the outcome too, so a script can chain its next command on success without
  // reading the output.
  return shown ? kExitOK : kExitFailure;
}

int releaseStatusCommand(Session& session) {
  // Called for its check alone: with no operands allowed, a stray word is refused instead of being
  // ignored. The result is not needed.
  session.arguments().operands(2, 0, 0, "cvn release status [--platform <platform>]");
  const api::Platform platform = platformOption(session.arguments());
  // No app is named, so the account comes from the session directly instead of through appTarget,
  // which looks for an app as well.
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const std::vector<release::AppStatusRow> rows = release::AppStatus::rows(*client, platform, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(rows).pretty() << '\n';
    return kExitOK;
  }
  for (const release::AppStatusRow& row : rows) {
    // Here empty strings stand for no version. A missing live version shows as a dash, since its
    // column is always there, while a missing next version drops its label too.
    session.out() << printable(row.id) << "  " << printable(row.name) << "  live " << (row.live.empty() ? "-" : printable(row.live))
                  << (row.inflight.empty() ? std::string() : "  next " + printable(row.inflight)) << '\n';
  }
  return kExitOK;
}

// Finds the apps that have a version in one of the given states. States that could not be queried
// are collected in the report, so one failure does not hide the matches of the others.
int releaseStatesCommand(Session& session) {
  // Any number of states is allowed, including none; the core then gets an empty list, and
  // report.states tells which states were searched.
  const std::vector<std::string> operands =
      session.arguments().operands(2, 0, std::numeric_limits<std::size_t>::max(), "cvn release states [<state>...]");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  const release::StatesReport report = release::AppStatus::appsInStates(operands, *client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(report).pretty() << '\n';
    // One failed state is enough for the failure status, even if apps were found: the list may
    // then be incomplete.
    return report.failed.empty() ? kExitOK : kExitFailure;
  }
  for (const release::StateMatch& match : report.apps) {
    session.out() << printable(match.id) << "  " << printable(match.name) << "  " << printable(match.state) << '\n';
  }
  // Names the states from the report and not from the operands, which may be empty.
  if (report.apps.empty()) session.out() << "No app has a version in " << platform::joined(report.states, ", ") << ".\n";
  for (const auto& [state, message] : report.failed) {
    session.out() << "Failed " << printable(state) << ": " << printable(message) << '\n';
  }
  return report.failed.empty() ? kExitOK : kExitFailure;
}

// Shows which fields are missing and which are present. Missing fields are a finding and not a
// failure, so the status is success either way.
int releaseFieldsCommand(Session& session) {
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn release fields <app> [--platform <platform>]");
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const release::FieldVerification result =
      release::AppStatus::verifyFields(target.app.id, platform, *target.client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(result).pretty() << '\n';
  } else {
    // An empty list prints as none, so the line does not end in a bare colon.
    session.out() << "Missing: " << (result.missing.empty() ? "none" : platform::joined(result.missing, ", ")) << '\n';
    session.out() << "Present: " << (result.present.empty() ? "none" : platform::joined(result.present, ", ")) << '\n';
  }
  return kExitOK;
}

// Takes the IDs of a version and a review submission instead of an app, so it needs the account's
// client but no app look-up.
int releaseReviewStatesCommand(Session& session) {
  const std::vector<std::string> operands = session.arguments().operands(
      2, 1, 2, "cvn release review-states <version ID> [<review submission ID>]");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  // Without the second operand the submission is not asked for, and its state stays absent in the
  // JSON.
  const std::optional<std::string> submission = operands.size() > 1 ? std::optional(operands[1]) : std::nullopt;
  const release::Submit::States states = release::Submit::readStates(*client, operands[0], submission, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(PrintedReviewStates{states.submission, states.version}).pretty() << '\n';
    return kExitOK;
  }
  // Printed only when a submission was asked for; a dash then means that its state could not be
  // told, not that the question was left out.
  if (submission) session.out() << "Review submission: " << orDash(states.submission) << '\n';
  session.out() << "Version: " << orDash(states.version) << '\n';
  return kExitOK;
}

}  // namespace cvn::cli
