#pragma once
// The start of the desktop program: crash capture installed and the crashes of earlier runs
// reported, the change-set steps and the demo hook registered (as `cvn` does), the screens
// registered, then the application with its first main window. The model is built when that
// window first needs it, over the process's credential store (the demo's in demo mode) and the
// change-set folder.

#include <memory>

namespace cvn::app {

class AppModel;

// Runs the program; returns its exit status.
int runApplication(int argc, char** argv);

// The application state of this process: CredentialStores::current over the desktop's keychain,
// a FileChangeSetStore over the default change-set folder, everything else as the model's defaults.
std::unique_ptr<AppModel> makeProcessModel();

}  // namespace cvn::app
