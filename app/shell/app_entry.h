#pragma once
// The start of the desktop program: crash capture installed and the crashes of earlier runs
// reported, the change-set steps and the demo hook registered (as `cvn` does), the screens
// registered, then the application with its first main window. The model is built when that
// window first needs it, over the process's credential store (the demo's in demo mode) and the
// change-set folder. With CVN_QUIT_AFTER_MS=<n> in the environment it prints the main window's
// title and quits after n milliseconds (status 1 when no main window is showing then), so that a
// check can start an installed copy for a moment.
//
// SIGTERM and SIGINT stop the program cleanly: the event loop ends with status 128 + the signal
// (143 for SIGTERM, 130 for SIGINT) and the application is taken down as after File > Quit, which
// stops the model's work and the rest of the background work and waits for it: an apply in flight
// ends between its items and saves its report (the item in flight cancelled, the rest not
// attempted). A second signal meanwhile ends the process at once.

#include <functional>
#include <memory>

namespace cvn::app {

class AppModel;
class SignalStop;

// Runs the program; returns its exit status.
int runApplication(int argc, char** argv);

// What the core needs before any plan is applied or request sent, as `cvn` prepares it too: the
// special steps of change sets registered with the applier and the demo hook installed.
// runApplication calls it once, after crash capture is installed.
void startCore();

// The application state of this process: CredentialStores::current over the desktop's keychain,
// a FileChangeSetStore over the default change-set folder, everything else as the model's defaults.
std::unique_ptr<AppModel> makeProcessModel();

// Watches SIGTERM and SIGINT while the returned object lives: the first one says on standard
// error that the program is stopping and calls `quit` with 128 + the signal on the GUI thread
// (runApplication's ends the event loop with it). GUI thread only, with the application object made.
std::unique_ptr<SignalStop> quitOnStopSignals(std::function<void(int status)> quit);

}  // namespace cvn::app
