// `cvn demo reset`: rebuilds the demo folder (the demo history and the apps' icons), dropping the
// plans, sales cache and price ladders of earlier demo runs. `cvn` never does this on its own, so
// that a plan made in one run can be applied in the next.

#include <fmt/format.h>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"

namespace cvn::cli {

const std::string_view kDemoUsage = R"(Usage:
  cvn demo reset
      Starts the demo folder again: the demo's history and the apps' icons; earlier demo plans,
      reports and caches are gone.

Demo mode (CVN_DEMO=1) serves the built-in account "Tidepool Software" inside each process. What it
keeps:
- Writes live in the process: every cvn command starts again from the demo account, so what one
  `cvn changes apply` writes (a reply, a price) is gone in the next command; its report says what
  was written.
- The demo folder (~/.cache/Corvane/Demo: plans, reports, the sales cache, price ladders, icons)
  stays until `cvn demo reset`, or until the desktop program starts in demo mode, which starts the
  folder again.
- Translation needs a real AI service (`cvn ai set-key anthropic|openai`, or Claude Code); the demo
  has none.
- Exchange rates come from the public rate service, over the network, unless EXCHANGE_RATES_PATH
  names a rate file; `make demo` points it at the demo's own file (demo-exchange-rates.json beside
  cvn).
)";

const std::string_view kDemoApplyNote =
    "Demo: these writes live only in this process, so the next cvn command starts again from the demo account; "
    "plans and reports stay in the demo folder until `cvn demo reset`.";

int demoCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn demo reset";
  session.arguments().allowOnly("demo", {});
  std::vector<std::string> operands = session.arguments().operands(1, 1, 1, synopsis);
  if (operands[0] != "reset") throw UsageError(fmt::format("Unknown demo command \"{}\"; usage: {}", operands[0], synopsis));
  if (!session.demo()) throw UsageError("cvn demo reset works in demo mode only; run it as CVN_DEMO=1 cvn demo reset");
  const platform::Folders& folders = session.context().folders;
  const std::string folder = client::DemoMode::directory(folders).string();
  if (demo::DemoMode::reset(folders, true, session.now()) == demo::DemoMode::ResetResult::inUse) {
    throw api::ASCError::invalidInput("The demo folder " + printable(folder) +
                                      " is in use by another Corvane process (the desktop program, or a plan or "
                                      "sales sync under way); close it or let it finish, then run cvn demo reset again");
  }
  if (session.arguments().json()) {
    OutJSON json = OutJSON::object();
    json.set("demo_folder", folder);
    session.out() << json.pretty() << '\n';
  } else {
    session.out() << "Rebuilt the demo folder " << printable(folder)
                  << ": the demo history and the apps' icons; earlier demo plans and caches are gone\n";
  }
  return kExitOK;
}

}  // namespace cvn::cli
