// `cvn screenshots ...`: planning PNG screenshots into a screenshot set of the version being
// prepared. The plan is saved like every other; `cvn changes apply` uploads the files.

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/uploads/screenshot_upload.h"

namespace cvn::cli {

namespace {

// What `cvn screenshots upload` prints after the plan's members (`--json`): the version, the files
// in upload order, and whether the set exists and how many screenshots it loses.
struct PrintedScreenshotUpload {
  client::AppRef app{};
  std::string version{};
  std::vector<std::string> files{};
  bool setExists = false;
  std::int64_t replacing = 0;

  static constexpr auto fields = api::fields(
      api::field("app", &PrintedScreenshotUpload::app), api::field("version", &PrintedScreenshotUpload::version),
      api::field("files", &PrintedScreenshotUpload::files),
      api::field("set_exists", &PrintedScreenshotUpload::setExists),
      api::field("replacing", &PrintedScreenshotUpload::replacing));
};

}  // namespace

int screenshotsUploadCommand(Session& session) {
  constexpr std::string_view synopsis =
      "cvn screenshots upload <app> <locale> <display type> <file or folder>... [--replace]";
  std::vector<std::string> operands = session.arguments().operands(2, 4, SIZE_MAX, synopsis);
  const api::Platform platform = platformOption(session.arguments());
  uploads::ScreenshotUpload::Options options{.locale = operands[1],
                                             .displayType = operands[2],
                                             .paths = {operands.begin() + 3, operands.end()},
                                             .replace = session.arguments().flag("replace"),
                                             .home = session.context().folders.home};
  AppTarget t = appTarget(session, operands[0]);
  uploads::ScreenshotUpload::Plan plan = uploads::ScreenshotUpload::plan(
      *t.client, t.account.credentials.keyID, t.app.id, platform, options, session.now(), session.stop());

  PlannedOutput output;
  output.notes.push_back(fmt::format(
      "Version {}, {} {}: {}{}", plan.version, options.locale, options.displayType,
      counted(static_cast<std::int64_t>(plan.files.size()), "file", "files"),
      plan.setExists ? ", replacing " + counted(plan.replacing, "screenshot", "screenshots") : std::string(", new set")));
  output.extra = api::encode(PrintedScreenshotUpload{t.app, plan.version, plan.files, plan.setExists, plan.replacing});
  output.plan = std::move(plan.changeSet);
  return handOverPlan(session, output);
}

}  // namespace cvn::cli
