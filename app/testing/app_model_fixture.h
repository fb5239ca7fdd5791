#pragma once
// Test helpers for AppModel: a model over in-memory stores, a scripted transport, a manual clock,
// preferences and folders in a temporary folder and pauses that return at once; a gate that holds
// scripted answers in flight; and `await`, which runs the event loop until an asynchronous
// operation reports its end. Use on the GUI thread of the test program.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include <QTest>
#include <QThreadPool>

#include "app/model/accounts_model.h"
#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/model_seams.h"
#include "app/model/plan_queue.h"
#include "app/model/sales_model.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"
#include "core/client/credential_store.h"
#include "core/client/endpoint.h"
#include "testing/deadlines.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"
#include "testing/test_keys.h"

namespace cvn::app {

// Writes the fields that only the model's own operations write, the way they do (change handlers
// and signals included), so that a test can set up a state. The one definition for every test.
struct AppModelTesting {
  static void setApps(AppModel& model, Loadable<CatalogueModel::Apps> apps) {
    model.catalogue().setApps(std::move(apps));
  }
  static void setStatuses(AppModel& model, Loadable<CatalogueModel::Statuses> statuses) {
    model.catalogue().setStatuses(std::move(statuses));
  }
  static void setDownloads(AppModel& model, Loadable<CatalogueModel::Downloads> downloads) {
    model.catalogue().setDownloads(std::move(downloads));
  }
  static void setPlatforms(AppModel& model, std::vector<api::Platform> platforms) {
    model.catalogue().setPlatforms(std::move(platforms));
  }
  static void setListings(AppModel& model, std::map<std::string, client::AppListing> listings) {
    model.catalogue().setListings(std::move(listings));
  }
  static void setKeyAccess(AppModel& model, AccountsModel::KeyAccessMap keyAccess) {
    model.accounts().setKeyAccess(std::move(keyAccess));
  }
};

}  // namespace cvn::app

namespace cvn::app::testing {

// Holds every answer given through `hold` until opened (or until the request is cancelled). The
// answers share its state, so one still running on a worker after the gate went stays sound.
class Gate {
 public:
  cvn::testing::ScriptedAnswer hold(cvn::testing::ScriptedAnswer answer) {
    return cvn::testing::ScriptedAnswer(
        [state = state_, answer](const client::HTTPRequest& request, std::stop_token stop) {
          {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->changed.notify_all();
            state->changed.wait(lock, stop, [&state] { return state->open; });
          }
          platform::throwIfCancelled(stop);
          return answer(request, stop);
        });
  }
  void open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  int arrived() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrived;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool open = false;
    int arrived = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Passes requests to a scripted transport and records the threads they were sent from.
class ThreadRecordingTransport final : public client::HTTPTransport {
 public:
  explicit ThreadRecordingTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}
  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    {
      std::lock_guard lock(mutex_);
      threads_.insert(std::this_thread::get_id());
    }
    return inner_->send(request, std::move(stop));
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

// "GET /path?query" of an endpoint, as the scripted transport matches it.
inline std::string lineOf(const client::Endpoint& endpoint, const std::string& method = "GET") {
  const std::string url = endpoint.url();
  return method + " " + url.substr(url.find('/', std::string("https://").size()));
}

// The read that verifies a key and begins every key-access probe.
inline const std::string& appsProbeLine() {
  static const std::string line = lineOf(client::Endpoint("/v1/apps", {{"limit", "1"}, {"fields[apps]", "name"}}));
  return line;
}

inline client::ASCCredentials credentials(const std::string& keyID) {
  static const std::string pem = cvn::testing::makeP256PrivateKeyPEM();
  return client::ASCCredentials{"ISSUER", keyID, pem};
}

inline client::Account account(const std::string& name, const std::string& keyID) {
  return client::Account{name, credentials(keyID), std::nullopt};
}

// A store over an in-memory one whose writes can be made to fail.
class BreakableStore final : public client::CredentialStore {
 public:
  explicit BreakableStore(std::shared_ptr<client::CredentialStore> inner) : inner_(std::move(inner)) {}
  std::vector<client::Account> accounts() override { return inner_->accounts(); }
  void save(const client::Account& account) override {
    if (failSave) throw api::ASCError::invalidCredentials("Keychain could not save account: locked");
    inner_->save(account);
  }
  void remove(const std::string& keyID) override {
    if (failRemove) throw api::ASCError::invalidCredentials("Keychain could not remove account: locked");
    inner_->remove(keyID);
  }
  std::optional<std::string> defaultKeyID() override { return inner_->defaultKeyID(); }
  void setDefaultKeyID(const std::optional<std::string>& keyID) override {
    if (failSetDefault) throw api::ASCError::invalidCredentials("Keychain could not clear default account: locked");
    inner_->setDefaultKeyID(keyID);
  }
  bool failSave = false;
  bool failRemove = false;
  bool failSetDefault = false;

 private:
  std::shared_ptr<client::CredentialStore> inner_;
};

struct ModelFixture {
  ModelFixture() = default;
  // The model's work runs on Qt's global pool and may end after the model (cancelled, its result
  // dropped) but still reads the clock, pauses and folders here: waited for, as the application
  // waits for the pool before it goes. Destroy the models first.
  ~ModelFixture() { QThreadPool::globalInstance()->waitForDone(cvn::testing::kWaitMilliseconds); }
  ModelFixture(const ModelFixture&) = delete;
  ModelFixture& operator=(const ModelFixture&) = delete;

  cvn::testing::TemporaryFolder folder;
  std::shared_ptr<client::InMemoryCredentialStore> store = std::make_shared<client::InMemoryCredentialStore>();
  std::shared_ptr<changes::InMemoryChangeSetStore> changeSets = std::make_shared<changes::InMemoryChangeSetStore>();
  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  std::shared_ptr<ThreadRecordingTransport> recording = std::make_shared<ThreadRecordingTransport>(transport);
  cvn::testing::ManualClock clock;
  cvn::testing::RecordingSleep sleep;

  platform::Preferences preferences() const { return platform::Preferences(folder.path() / "preferences.json"); }

  AppModel::Dependencies dependencies() {
    AppModel::Dependencies d;
    d.store = store;
    d.changeSets = changeSets;
    d.transport = recording;
    d.now = clock.function();
    d.preferences = preferences();
    d.folders = platform::Folders{folder.path() / "home", folder.path() / "data", folder.path() / "cache",
                                  folder.path() / "config"};
    d.environment = platform::Environment{};
    d.sleep = sleep.function();
    return d;
  }
  std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(dependencies()); }
};

// Starts an operation with a Done that records its outcome, then runs the event loop until it
// has reported (at most kWaitMilliseconds: a failure, never a pause of the test itself).
template <class T = void, class Start>
Outcome<T> await(Start&& start) {
  std::optional<Outcome<T>> result;
  start(Done<T>([&result](const Outcome<T>& outcome) { result = outcome; }));
  const bool ended = QTest::qWaitFor([&] { return result.has_value(); }, cvn::testing::kWaitMilliseconds);
  EXPECT_TRUE(ended) << "the operation never reported its end";
  if (!ended) return Outcome<T>::failure(std::make_exception_ptr(std::runtime_error("never ended")));
  return *result;
}

}  // namespace cvn::app::testing
