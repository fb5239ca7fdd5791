#pragma once
// ModelSeams: what the parts of the application state read and write through: the stores, the
// transport, the clock, the preferences, the folders, the environment and the pauses of retries.
// The program passes the stores and takes the defaults; tests pass in-memory stores, a scripted
// transport, a manual clock, preferences and folders in a temporary folder, and a sleep that
// returns at once. AppModel resolves them once and hands them to its parts by reference.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/changes/change_set_store.h"
#include "core/client/credential_store.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"
#include "core/platform/continuous_sleep.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/preferences.h"

namespace cvn::app {

using ModelClock = std::function<std::chrono::system_clock::time_point()>;

// The seams as given: whatever is left empty takes its default.
struct ModelDependencies {
  std::shared_ptr<client::CredentialStore> store;
  std::shared_ptr<changes::ChangeSetStore> changeSets;
  // Every request of the model's clients, verifications and store look-ups (the URL-loading
  // transport, which the demo server answers in demo mode, unless given).
  std::shared_ptr<client::HTTPTransport> transport;
  ModelClock now;                                    // the system clock unless given
  std::optional<platform::Preferences> preferences;  // the shared preferences unless given
  std::optional<platform::Folders> folders;          // the user's folders unless given
  std::optional<platform::Environment> environment;  // the process environment unless given
  // Pauses of the applier's waits and the clients' retries; platform::sleepOnContinuousClock
  // unless given.
  platform::SleepFunction sleep;
};

// The seams with their defaults filled in.
struct ModelSeams {
  explicit ModelSeams(ModelDependencies dependencies);

  std::shared_ptr<client::CredentialStore> store;
  std::shared_ptr<changes::ChangeSetStore> changeSets;
  std::shared_ptr<client::HTTPTransport> transport;
  ModelClock now;
  platform::Preferences preferences;
  platform::Folders folders;
  platform::Environment environment;
  platform::SleepFunction sleep;
};

// The failure of a load without a selected account: ASCError invalidCredentials "No App Store
// Connect account; add one in Settings".
std::exception_ptr noAccountError();

}  // namespace cvn::app
