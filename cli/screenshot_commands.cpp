// `cvn screenshots ...`: planning PNG screenshots into a screenshot set of the version being
// prepared. The plan is saved like every other; `cvn changes apply` uploads the files.

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/uploads/screenshot_upload.h"

namespace cvn::cli {

const std::string_view kScreenshotsUsage =
    R"(Usage (<app> is an app ID, bundle ID or name; --platform ios|mac_os|tv_os|vision_os, default ios):
  cvn screenshots upload <app> <locale> <display type> <file or folder>... [--replace]
      Plans uploading PNG screenshots (at most 10; a folder gives its .png files, in name order)
      into the set of one display type, such as APP_IPHONE_67, in one locale of the version
      being prepared. A missing set is created; a set that has screenshots is emptied first only
      with --replace. Sizes are checked for APP_IPHONE_67, APP_IPAD_PRO_3GEN_129, APP_DESKTOP and
      the watch types. The locale and display type are taken exactly as written.
Each plan is saved; review it with `cvn changes show <id>` and apply it with `cvn changes apply <id>`,
which checks that every file is unchanged before it is sent.
)";

namespace {

int upload(Session& session) {
  constexpr std::string_view synopsis =
      "cvn screenshots upload <app> <locale> <display type> <file or folder>... [--replace]";
  session.arguments().allowOnly("screenshots upload", {"platform", "replace"});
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
  OutJSON files = OutJSON::array();
  for (const std::string& file : plan.files) files.push(file);
  output.extra.set("app", api::encode(t.app)).set("version", plan.version).set("files", std::move(files));
  output.extra.set("set_exists", plan.setExists).set("replacing", plan.replacing);
  output.plan = std::move(plan.changeSet);
  return handOverPlan(session, output);
}

}  // namespace

int screenshotsCommand(Session& session) {
  const std::vector<std::string>& words = session.arguments().positional();
  if (words.size() < 2 || words[1] == "help" || session.arguments().help()) {
    session.out() << kScreenshotsUsage;
    return kExitOK;
  }
  if (words[1] == "upload") return upload(session);
  throw UsageError(fmt::format("Unknown screenshots command \"{}\"; see `cvn screenshots help`", words[1]));
}

}  // namespace cvn::cli
