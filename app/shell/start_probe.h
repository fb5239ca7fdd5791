#pragma once
// The start probe: how the start benchmark sees the moment the program is usable. With
// CVN_START_PROBE=1 in the environment, the program writes "listed" and a line break to standard
// output as soon as the model holds the selected account's apps (the sidebar lists them in the
// same signal), or "failed" when they cannot be loaded, and then quits. Without it, nothing
// happens. GUI thread only.

namespace cvn::app {

class CorvaneApp;

void installStartProbe(CorvaneApp& app);

}  // namespace cvn::app
