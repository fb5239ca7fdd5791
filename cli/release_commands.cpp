// `cvn release ...`: the builds of a version's train and the next build number, and the readiness
// report of the version that would be submitted next (its checks, blockers and warnings).

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/platform/text.h"
#include "core/release/builds.h"
#include "core/release/preflight.h"

namespace cvn::cli {

const std::string_view kReleaseUsage =
    R"(Usage (<app> is an app ID, bundle ID or name; --platform ios (default), macos, tvos, visionos):
  cvn release check <app> [--build <number>] [--project <folder>]
      The readiness report of the version that would be submitted next: its build, the App Review
      requirements, every locale's listing, products waiting for review, listing texts with em or
      en dashes, the next build number, blockers and warnings. --build names the build to submit
      (default: the newest upload of the version's train); --project names the app's source
      project, whose iPad orientations are checked (iOS only).
  cvn release builds <app> [--train <version>]
      The app's builds on the platform, newest upload first; with --train only that train's.
  cvn release next-build <app> [--train <version>]
      The build number to upload next: the highest of the train plus one (without --train, of all
      the platform's builds).
)";

namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string orDash(const std::optional<std::string>& text) { return text ? printable(*text) : std::string("-"); }

OutJSON buildJSON(const release::Build& build) {
  OutJSON json = OutJSON::object();
  json.set("id", build.id);
  if (const auto& a = build.attributes) {
    json.setIf("number", a->version).setIf("uploaded", a->uploadedDate).setIf("processing_state", a->processingState);
    if (a->expired) json.set("expired", *a->expired);
    if (a->usesNonExemptEncryption) json.set("uses_non_exempt_encryption", *a->usesNonExemptEncryption);
  }
  return json;
}

int builds(Session& session) {
  constexpr std::string_view synopsis = "cvn release builds <app> [--train <version>] [--platform <platform>]";
  session.arguments().allowOnly("release builds", {"train", "platform"});
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  const AppTarget target = appTarget(session, operands[0]);
  const std::vector<release::Build> builds = release::Builds::list(
      target.app.id, platform, session.arguments().value("train"), *target.client, session.stop());
  if (session.arguments().json()) {
    OutJSON json = OutJSON::array();
    for (const release::Build& build : builds) json.push(buildJSON(build));
    session.out() << json.pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << printable(target.app.name) << " (" << target.app.id << ") " << api::platformRawValue(platform) << ": "
      << builds.size() << (builds.size() == 1 ? " build\n" : " builds\n");
  for (const release::Build& build : builds) {
    const auto& a = build.attributes;
    out << "  " << (a ? orDash(a->version) : "-") << "  " << (a ? orDash(a->processingState) : "-") << "  "
        << (a ? orDash(a->uploadedDate) : "-");
    if (a && a->expired.value_or(false)) out << "  expired";
    out << "  (" << printable(build.id) << ")\n";
  }
  return kExitOK;
}

int nextBuild(Session& session) {
  constexpr std::string_view synopsis = "cvn release next-build <app> [--train <version>] [--platform <platform>]";
  session.arguments().allowOnly("release next-build", {"train", "platform"});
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
  if (next.train) {
    out << "Train " << printable(*next.train);
    out << (next.matchedTrain ? " (found as " + printable(*next.matchedTrain) + ")" : std::string(" (no builds)"))
        << '\n';
  }
  return kExitOK;
}

void printReport(std::ostream& out, const client::AppRef& app, const release::PreflightReport& report) {
  out << printable(app.name) << " (" << app.id << ") " << report.platform;
  if (report.nothingToSubmit) {
    out << ": nothing to submit; no version is being prepared or was rejected\n";
    for (const auto& version : report.versions.value_or(std::vector<release::PreflightReport::VersionSummary>{})) {
      out << "  " << printable(version.version) << "  " << printable(version.state) << '\n';
    }
    return;
  }
  out << ": version " << orDash(report.version) << " (" << orDash(report.versionState) << ")\n";
  if (const auto& build = report.build) {
    out << "Build " << printable(build->number) << ": " << printable(build->state) << (build->expired ? ", expired" : "")
        << (build->attached ? ", attached" : ", not attached");
    if (build->attachedBuildID) out << " (build " << printable(*build->attachedBuildID) << " is)";
    out << '\n';
  } else {
    out << "Build: none\n";
  }
  if (const auto& checks = report.checks) {
    out << "Checks: build attached " << yesNo(checks->buildAttached) << ", export compliance "
        << yesNo(checks->exportCompliance) << ", primary category " << orDash(checks->primaryCategory)
        << ", age rating " << yesNo(checks->ageRating) << ", price schedule " << yesNo(checks->priceSchedule)
        << ", review contact " << yesNo(checks->reviewContact) << ", localization content "
        << yesNo(checks->localizationContent) << ", what's new " << yesNo(checks->whatsNew) << '\n';
  }
  out << "Locales:\n";
  for (const auto& row : report.localizations) {
    out << "  " << printable(row.locale) << (row.isPrimary ? " (primary)" : "");
    if (row.missing.value_or(false)) {
      out << "  missing\n";
      continue;
    }
    out << "  description " << yesNo(row.hasDescription) << ", keywords " << yesNo(row.hasKeywords)
        << ", what's new " << yesNo(row.hasWhatsNew);
    if (row.screenshots) out << ", " << *row.screenshots << " screenshots in " << row.screenshotSets.value_or(0) << " sets";
    out << (row.blocks ? "  blocks\n" : "\n");
  }
  for (const auto& hit : report.dashes) out << "Dash in " << printable(hit.locale) << " " << hit.field << '\n';
  if (report.nextBuild) out << "Next build: " << report.nextBuild->nextBuild << '\n';
  for (const std::string& blocker : report.blockers) out << "Blocker: " << printable(blocker) << '\n';
  for (const std::string& warning : report.warnings) out << "Warning: " << printable(warning) << '\n';
  out << (report.ready ? "Ready to submit\n" : "Not ready to submit\n");
}

int check(Session& session) {
  constexpr std::string_view synopsis =
      "cvn release check <app> [--build <number>] [--project <folder>] [--platform <platform>]";
  session.arguments().allowOnly("release check", {"build", "project", "platform"});
  const std::vector<std::string> operands = session.arguments().operands(2, 1, 1, synopsis);
  const api::Platform platform = platformOption(session.arguments());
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

}  // namespace

int releaseCommand(Session& session) {
  const std::vector<std::string>& words = session.arguments().positional();
  if (words.size() < 2 || words[1] == "help" || session.arguments().help()) {
    session.out() << kReleaseUsage;
    return kExitOK;
  }
  const std::string& command = words[1];
  if (command == "check") return check(session);
  if (command == "builds") return builds(session);
  if (command == "next-build") return nextBuild(session);
  throw UsageError(fmt::format("Unknown release command \"{}\"; see `cvn release help`", command));
}

}  // namespace cvn::cli
