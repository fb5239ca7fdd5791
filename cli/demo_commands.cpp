// `cvn demo reset`: rebuilds the demo folder (the demo history and the apps' icons), dropping the
// plans, sales cache and price ladders of earlier demo runs. `cvn` never does this on its own, so
// that a plan made in one run can be applied in the next.

#include <fmt/format.h>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"

namespace cvn::cli {

const std::string_view kDemoApplyNote =
    "Demo: these writes live only in this process, so the next cvn command starts again from the demo account; "
    "plans and reports stay in the demo folder until `cvn demo reset`.";

namespace {

// `cvn demo reset --json`: the folder that was rebuilt.
struct PrintedDemoReset {
  std::string demoFolder{};

  static constexpr auto fields = api::fields(api::field("demo_folder", &PrintedDemoReset::demoFolder));
};

}  // namespace

int demoResetCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn demo reset");
  if (!session.demo()) throw UsageError("cvn demo reset works in demo mode only; run it as CVN_DEMO=1 cvn demo reset");
  const platform::Folders& folders = session.context().folders;
  const std::string folder = client::DemoMode::directory(folders).string();
  if (demo::DemoMode::reset(folders, true, session.now()) == demo::DemoMode::ResetResult::inUse) {
    throw api::ASCError::invalidInput("The demo folder " + printable(folder) +
                                      " is in use by another Corvane process (the desktop program, or a plan or "
                                      "sales sync under way); close it or let it finish, then run cvn demo reset again");
  }
  if (session.arguments().json()) {
    session.out() << api::encode(PrintedDemoReset{folder}).pretty() << '\n';
  } else {
    session.out() << "Rebuilt the demo folder " << printable(folder)
                  << ": the demo history and the apps' icons; earlier demo plans and caches are gone\n";
  }
  return kExitOK;
}

}  // namespace cvn::cli
