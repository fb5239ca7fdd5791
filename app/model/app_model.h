#pragma once
// AppModel: the one application state of the desktop program. It holds the accounts and one
// ASCClient per API key, the apps of the selected account with their store facts, statuses and
// last month's downloads, what the selected account's keys may read, the plans waiting for review
// and the sales cache; it alone applies plans. Every screen reads and changes the same instance.
//
// Threads: an AppModel lives on the GUI thread and is used only there. Core calls run on worker
// threads of its own with copied inputs; their results come back to the GUI thread by queued calls
// and are written there. Nothing here blocks the GUI thread on the network.
//
// Observing: every field has a getter; writing a field stores it, runs its change handler (so the
// handler's own writes come first), then emits changed(Field). Writing a value equal to the current
// one notifies nobody for the comparable fields (texts, numbers, flags, accounts, listings, key
// access, platform(s), selection); the Loadable fields, the review queue and the access notice
// always notify.
//
// Asynchronous operations (addAccount, apply, loadApps, ...) return at once and report their end
// through their `Done` on the GUI thread, with the error exactly as the core threw it (see
// app/model/outcome.h); they take a stop token last, which cancels their core work. Operations documented
// as recording their outcome in fields never fail: their Outcome is always a success.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "app/model/loadable.h"
#include "app/model/outcome.h"
#include "app/sheet/planned_change.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/changes/change_set_store.h"
#include "core/client/account.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/app_resolver.h"
#include "core/client/asc_client.h"
#include "core/client/credential_store.h"
#include "core/client/http.h"
#include "core/client/key_access.h"
#include "core/platform/cancellation.h"
#include "core/platform/continuous_sleep.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/preferences.h"
#include "core/release/app_status.h"
#include "core/sales/sales_load.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_summary.h"

namespace cvn::app {

// A notice that a key cannot read some data areas: one problem line per area.
struct AccessNotice {
  std::string id;  // fresh for every notice, so that a new notice is a new alert
  std::string accountName;
  std::vector<std::string> problems;

  bool operator==(const AccessNotice&) const = default;
};

// The sidebar's selection: one app, or the reviews inbox.
struct SidebarItem {
  enum class Kind { app, inbox };

  static SidebarItem app(std::string appID) { return SidebarItem{Kind::app, std::move(appID)}; }
  static SidebarItem inbox() { return SidebarItem{Kind::inbox, {}}; }

  Kind kind = Kind::inbox;
  std::string appID;  // empty for the inbox

  bool operator==(const SidebarItem&) const = default;
};

// What loading one app's sales gives the sales screen.
using SalesLoad = sales::SalesHistory::Load;

class AppModel final : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Apps = std::vector<client::AppRef>;
  using Statuses = std::map<std::string, release::AppStatusRow>;
  using Downloads = sales::SalesReports::MonthUnits;  // (month, units per app ID)
  using KeyAccessMap = std::map<std::string, client::KeyAccess>;

  // The observed fields, in declaration order.
  enum class Field {
    clients,
    reportsClients,
    accounts,
    listings,
    keyAccess,
    accessNotice,
    downloads,
    defaultKeyID,
    accountError,
    selectedKeyID,
    apps,
    platforms,
    selection,
    platform,
    statuses,
    statusesResets,
    review,
    waitingReviews,
    onboardingInProgress,
    vendorRevision,
    downloadsGeneration,
    statusesGeneration,
    salesStore,
  };
  Q_ENUM(Field)

  // The seams: what the model reads and writes through. The program passes the stores and takes
  // the defaults; tests pass in-memory stores, a scripted transport, a manual clock, preferences
  // and folders in a temporary folder, and a sleep that returns at once.
  struct Dependencies {
    std::shared_ptr<client::CredentialStore> store;
    std::shared_ptr<changes::ChangeSetStore> changeSets;
    // Every request of the model's clients, verifications and store look-ups (the URL-loading
    // transport, which the demo server answers in demo mode, unless given).
    std::shared_ptr<client::HTTPTransport> transport;
    Clock now;                                // the system clock unless given
    std::optional<platform::Preferences> preferences;  // the shared preferences unless given
    std::optional<platform::Folders> folders;          // the user's folders unless given
    std::optional<platform::Environment> environment;  // the process environment unless given
    // Pauses of the applier's waits and the clients' retries; platform::sleepOnContinuousClock
    // unless given.
    platform::SleepFunction sleep;
  };

  // Reads the key-access cache, resets the demo folder in demo mode, reads the accounts. Never fails:
  // store errors end in accountError.
  explicit AppModel(Dependencies dependencies, QObject* parent = nullptr);
  // Cancels the work under way and waits for its threads; their results are dropped.
  ~AppModel() override;

  // ---- Fields (read) ----
  client::CredentialStore& store() const { return *store_; }
  const std::shared_ptr<changes::ChangeSetStore>& changeSets() const { return changeSets_; }
  const std::map<std::string, std::shared_ptr<client::ASCClient>>& clients() const { return clients_; }
  const std::map<std::string, std::shared_ptr<client::ASCClient>>& reportsClients() const { return reportsClients_; }
  const std::vector<client::Account>& accounts() const { return accounts_; }
  const std::map<std::string, client::AppListing>& listings() const { return listings_; }
  const KeyAccessMap& keyAccess() const { return keyAccess_; }
  const std::optional<AccessNotice>& accessNotice() const { return accessNotice_; }
  const Loadable<Downloads>& downloads() const { return downloads_; }
  const std::optional<std::string>& defaultKeyID() const { return defaultKeyID_; }
  const std::optional<QString>& accountError() const { return accountError_; }
  const std::optional<std::string>& selectedKeyID() const { return selectedKeyID_; }
  const Loadable<Apps>& apps() const { return apps_; }
  const std::vector<api::Platform>& platforms() const { return platforms_; }
  const std::optional<SidebarItem>& selection() const { return selection_; }
  api::Platform platform() const { return platform_; }
  const Loadable<Statuses>& statuses() const { return statuses_; }
  int statusesResets() const { return statusesResets_; }
  const std::optional<PlannedChange>& review() const { return review_; }
  const std::vector<PlannedChange>& waitingReviews() const { return waitingReviews_; }
  bool onboardingInProgress() const { return onboardingInProgress_; }
  int vendorRevision() const { return vendorRevision_; }
  int downloadsGeneration() const { return downloadsGeneration_; }
  int statusesGeneration() const { return statusesGeneration_; }
  const std::shared_ptr<sales::SalesStore>& salesStore() const { return salesStore_; }

  // ---- Seams the Settings panes share with the model ----
  const platform::Preferences& preferences() const { return preferences_; }
  const platform::Folders& folders() const { return folders_; }
  const platform::Environment& environment() const { return environment_; }
  // The URL-loading transport, for services other than App Store Connect (such as exchange rates).
  const std::shared_ptr<client::HTTPTransport>& transport() const { return transport_; }

  // ---- Fields written by views ----
  void setSelectedKeyID(std::optional<std::string> keyID);
  void setSelection(std::optional<SidebarItem> selection);
  void setPlatform(api::Platform platform);
  // Closing the plan sheet writes none; the next waiting plan is shown at once.
  void setReview(std::optional<PlannedChange> review);
  void setAccessNotice(std::optional<AccessNotice> notice);
  void setOnboardingInProgress(bool inProgress);

  // ---- Derived values ----
  // The first account whose main key ID is selectedKeyID.
  std::optional<client::Account> selectedAccount() const;
  // False while accountError is set; else true without accounts; else onboardingInProgress.
  bool needsOnboarding() const;
  // The app of `selection` while apps are loaded and list it.
  std::optional<client::AppRef> selectedApp() const;
  // The loaded app's name, else "App " + the ID.
  QString appWithID(const std::string& appID) const;
  // The selected account's vendor number; empty without one (reading it depends on vendorRevision).
  std::string vendorNumber() const;
  // Stores the number for the selected account (nothing without one), bumps vendorRevision and
  // sets downloads idle, even when the number is unchanged.
  void setVendorNumber(const std::string& number);

  // ---- Accounts and clients ----
  // Reads the accounts (localized standard order by name, stable) and the default key ID, then
  // re-picks the selection: the current account, else the default, else the first. A store error
  // empties the accounts and sets accountError.
  void reloadAccounts();
  // Verifies the key, saves the account (keeping a reports key the same key ID had), makes it the
  // default when there is none, drops its cached client, reloads, selects it and checks its key
  // access (forced). Fails with the verifier's or the store's error; nothing is stored when the
  // verification fails.
  void addAccount(const std::string& name, const client::ASCCredentials& credentials, Done<> done = {},
                  std::stop_token stop = {});
  // Sets (verified) or, with none, removes the reports key of the selected account, then reloads,
  // sets downloads idle and checks key access (forced). ASCError invalidCredentials "No App Store
  // Connect account selected"; invalidInput "That is the account's main key; a reports key is a
  // second key."; the verifier's and the store's errors.
  void addReportsKey(const std::optional<client::ASCCredentials>& credentials, Done<> done = {},
                     std::stop_token stop = {});
  // Removes the account and everything kept for its key (default, client, key access, vendor
  // number, selection), then reloads. Throws the store's error, stopping at the step that failed.
  void removeAccount(const std::string& keyID);
  // The one client of the account's main key, made on first use.
  std::shared_ptr<client::ASCClient> client(const client::Account& account);
  // The client of the account's reports key (made on first use), else its main client.
  std::shared_ptr<client::ASCClient> reportsClient(const client::Account& account);
  // Ends the first-run walk-through and dismisses any access notice raised meanwhile.
  void finishOnboarding();

  // ---- Key access ----
  // Probes the selected account's keys unless a complete result younger than a day exists (and
  // `force` is false); stores the result, saves the cache and raises a notice for new problems.
  // Never fails.
  void refreshKeyAccess(bool force, Done<> done = {}, std::stop_token stop = {});
  // The cached results of the preference "keyAccess"; empty in demo mode or when unreadable.
  KeyAccessMap loadKeyAccessCache() const;
  // Writes the cache (nothing in demo mode); never fails.
  void saveKeyAccessCache(const KeyAccessMap& cache);

  // ---- Apps, platforms, statuses, downloads, sales ----
  // Loads the selected account's apps, then its platforms, key access and store facts. Never fails.
  void loadApps(bool force, Done<> done = {}, std::stop_token stop = {});
  // Reads the platforms in use of the selected account. Never fails.
  void refreshPlatforms(Done<> done = {}, std::stop_token stop = {});
  // Fills statuses for the current platform unless loaded. Never fails.
  void loadStatuses(Done<> done = {}, std::stop_token stop = {});
  // Fills downloads (last month's units) unless loaded. Never fails.
  void loadDownloads(Done<> done = {}, std::stop_token stop = {});
  // Syncs and summarises one app's sales over `days` days.
  void loadSales(const std::string& appID, int days, Done<SalesLoad> done = {}, std::stop_token stop = {});

  // ---- Plan review queue and applying ----
  // Saves the change set in changeSets (its error is thrown; nothing is queued), then shows the
  // plan, or queues it while another plan is shown.
  void present(changes::ChangeSet changeSet, PlannedChange::Display display);
  // Moves the oldest waiting plan into review when none is shown.
  void showNextReview();
  // Applies the saved change set with the client of the account it was planned with (any account,
  // not only the selected one), then runs the plan's onApplied with the report before `done`.
  // ASCError invalidCredentials "The account this change was planned with (key <id>) is no longer
  // in Settings"; the applier's errors unchanged.
  void apply(const PlannedChange& plan, Done<changes::ApplyReport> done = {}, std::stop_token stop = {});

 signals:
  void changed(cvn::app::AppModel::Field field);

 private:
  friend struct AppModelTesting;

  // Delivers results of worker threads to the model while it lives.
  struct Relay {
    std::mutex mutex;
    AppModel* model = nullptr;  // null once the model is being destroyed
  };
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Runs `work(stop)` on a worker thread, then `finish(outcome)` on the GUI thread unless the
  // model is gone by then. The worker's token fires when `stop` does or when the model is destroyed.
  template <class T, class Work, class Finish>
  void runInBackground(std::stop_token stop, Work work, Finish finish);
  // Calls `function` on the GUI thread later (never now): how operations that end without core
  // work still report through the event loop, like the others.
  template <class F>
  void later(F function) {
    QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
  }

  // The public store facts of the loaded apps (all when `force`, else those without), merged into
  // listings: the last step of loadApps.
  void fetchListings(bool force, Done<> done, std::stop_token stop);
  // The failure of a load without a selected account: ASCError invalidCredentials "No App Store
  // Connect account; add one in Settings".
  static std::exception_ptr noAccountError();
  // Reports a load that ended without core work, later on the GUI thread.
  void endLater(Done<> done) {
    later([done = std::move(done)] { done(Outcome<void>::success()); });
  }

  // Writes of the fields that the model makes itself (views use the public setters).
  void setAccounts(std::vector<client::Account> accounts);
  void setListings(std::map<std::string, client::AppListing> listings);
  void setKeyAccess(KeyAccessMap keyAccess);
  void setDownloads(Loadable<Downloads> downloads);
  void setDefaultKeyID(std::optional<std::string> keyID);
  void setAccountError(std::optional<QString> error);
  void setApps(Loadable<Apps> apps);
  void setPlatforms(std::vector<api::Platform> platforms);
  void setStatuses(Loadable<Statuses> statuses);
  void setWaitingReviews(std::vector<PlannedChange> waiting);
  void setVendorRevision(int revision);
  void setDownloadsGeneration(int generation);
  void setStatusesGeneration(int generation);
  void setSalesStore(std::shared_ptr<sales::SalesStore> store);
  void setStatusesResets(int resets);
  void notify(Field field) { emit changed(field); }

  // A client of `credentials` over the model's transport, clock and retry pauses.
  std::shared_ptr<client::ASCClient> makeClient(const client::ASCCredentials& credentials) const;

  // Seams.
  std::shared_ptr<client::CredentialStore> store_;
  std::shared_ptr<changes::ChangeSetStore> changeSets_;
  std::shared_ptr<client::HTTPTransport> transport_;
  Clock now_;
  platform::Preferences preferences_;
  platform::Folders folders_;
  platform::Environment environment_;
  platform::SleepFunction sleep_;

  // Fields, in declaration order.
  std::map<std::string, std::shared_ptr<client::ASCClient>> clients_;
  std::map<std::string, std::shared_ptr<client::ASCClient>> reportsClients_;
  std::vector<client::Account> accounts_;
  std::map<std::string, client::AppListing> listings_;
  KeyAccessMap keyAccess_;
  std::optional<AccessNotice> accessNotice_;
  Loadable<Downloads> downloads_;
  std::optional<std::string> defaultKeyID_;
  std::optional<QString> accountError_;
  std::optional<std::string> selectedKeyID_;
  Loadable<Apps> apps_;
  std::vector<api::Platform> platforms_;
  std::optional<SidebarItem> selection_;
  api::Platform platform_ = api::Platform::iOS;
  Loadable<Statuses> statuses_;
  int statusesResets_ = 0;
  std::optional<PlannedChange> review_;
  std::vector<PlannedChange> waitingReviews_;
  bool onboardingInProgress_ = false;
  int vendorRevision_ = 0;
  int downloadsGeneration_ = 0;
  int statusesGeneration_ = 0;
  std::shared_ptr<sales::SalesStore> salesStore_;

  // Worker threads.
  std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
  std::stop_source stopAll_;
  std::list<Worker> workers_;
};

template <class T, class Work, class Finish>
void AppModel::runInBackground(std::stop_token stop, Work work, Finish finish) {
  // Threads that ended are joined here, so the list holds only the work under way.
  workers_.remove_if([](const Worker& worker) { return worker.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([relay = relay_, stop = std::move(stop), all = stopAll_.get_token(), finished,
                       work = std::move(work), finish = std::move(finish)]() mutable {
    std::stop_source source;
    {
      std::stop_callback byCaller(stop, [&source] { source.request_stop(); });
      std::stop_callback byModel(all, [&source] { source.request_stop(); });
      auto outcome = std::make_shared<Outcome<T>>(Outcome<T>::of([&] { return work(source.get_token()); }));
      std::lock_guard lock(relay->mutex);
      if (relay->model != nullptr) {
        QMetaObject::invokeMethod(
            relay->model, [finish = std::move(finish), outcome]() mutable { finish(*outcome); }, Qt::QueuedConnection);
      }
    }
    finished->store(true);
  });
  workers_.push_back(Worker{std::move(thread), std::move(finished)});
}

}  // namespace cvn::app
