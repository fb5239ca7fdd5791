#pragma once
// The start of the desktop program: crash capture installed and the crashes of earlier runs
// reported, the change-set steps and the demo hook registered (as `cvn` does), the screens
// registered, then the application with its first main window. The model is built when that
// window first needs it, over the process's credential store (the demo's in demo mode) and the
// change-set folder. With CVN_QUIT_AFTER_MS=<n> in the environment it prints the main window's
// title and quits after n milliseconds (status 1 when no main window is showing then), so that a
// check can start an installed copy for a moment.

#include <memory>

namespace cvn::app {

class AppModel;

// Runs the program; returns its exit status.
int runApplication(int argc, char** argv);

// What the core needs before any plan is applied or request sent, as `cvn` prepares it too: the
// special steps of change sets registered with the applier and the demo hook installed.
// runApplication calls it once, after crash capture is installed.
void startCore();

// The application state of this process: CredentialStores::current over the desktop's keychain,
// a FileChangeSetStore over the default change-set folder, everything else as the model's defaults.
std::unique_ptr<AppModel> makeProcessModel();

}  // namespace cvn::app
