// AppModel: construction, the fields' writes and change handlers, accounts and clients.

#include "app/model/app_model.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/model/error_message.h"
#include "core/api/asc_error.h"
#include "core/client/account_verifier.h"
#include "core/client/demo_mode.h"
#include "core/client/retry_policy.h"
#include "core/client/url_session_transport.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_folder.h"
#include "core/platform/system_log.h"
#include "core/platform/text.h"

namespace cvn::app {

namespace {

std::vector<api::Platform> allPlatforms() { return {api::allPlatforms.begin(), api::allPlatforms.end()}; }

// Stores `value` in `member`; false (and nothing stored) when they are equal.
template <class T>
bool assign(T& member, T value) {
  if (member == value) return false;
  member = std::move(value);
  return true;
}

}  // namespace

AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      store_(std::move(dependencies.store)),
      changeSets_(std::move(dependencies.changeSets)),
      transport_(dependencies.transport ? std::move(dependencies.transport)
                                        : std::shared_ptr<client::HTTPTransport>(client::URLSessionTransport::shared())),
      now_(dependencies.now ? std::move(dependencies.now) : Clock([] { return std::chrono::system_clock::now(); })),
      preferences_(dependencies.preferences ? std::move(*dependencies.preferences) : platform::Preferences::shared()),
      folders_(dependencies.folders ? std::move(*dependencies.folders) : platform::Folders::current()),
      environment_(dependencies.environment ? std::move(*dependencies.environment) : platform::processEnvironment()),
      sleep_(dependencies.sleep ? std::move(dependencies.sleep) : platform::SleepFunction(platform::sleepOnContinuousClock)),
      platforms_(allPlatforms()) {
  relay_->model = this;
  keyAccess_ = loadKeyAccessCache();
  if (client::DemoMode::isEnabled()) {
    // Claimed here, on the GUI thread, so that every later hold of this process (the demo apps'
    // store facts, an apply, a sync) waits for the rebuild; rebuilt on a worker, which then holds
    // the folder shared while the model lives, so that another process's start does not rebuild it
    // under this one. When another process holds it, the folder is used as it is.
    std::optional<demo::DemoMode::FolderLock> claim = demo::DemoMode::FolderLock::tryExclusive(folders_);
    if (!claim) {
      platform::SystemLog("demo").notice("The demo folder " + client::DemoMode::directory(folders_).string() +
                                         " is in use by another process; starting without resetting it");
    }
    auto hold = std::make_shared<std::optional<demo::DemoMode::FolderLock>>(std::move(claim));
    runInBackground<void>(
        {},
        [hold, folders = folders_, now = now_()](std::stop_token stop) {
          if (*hold) {
            demo::DemoMode::reset(folders, now, **hold);
            (*hold)->makeShared();
          } else {
            *hold = demo::DemoMode::FolderLock::shared(folders, stop);
          }
          // Held until the model goes (its destructor stops this token).
          std::mutex mutex;
          std::condition_variable_any ended;
          std::unique_lock lock(mutex);
          ended.wait(lock, stop, [] { return false; });
        },
        [](const Outcome<void>&) {});
  }
  reloadAccounts();
}

AppModel::~AppModel() {
  {
    std::lock_guard lock(relay_->mutex);
    relay_->model = nullptr;
  }
  stopAll_.request_stop();
  workers_.clear();  // joins
}

// ---- Writes ----

void AppModel::setSelectedKeyID(std::optional<std::string> keyID) {
  if (!assign(selectedKeyID_, std::move(keyID))) return;
  // What was loaded for the previous account; platform, key access, listings and clients stay.
  setApps(Loadable<Apps>::idle());
  setDownloads(Loadable<Downloads>::idle());
  setStatuses(Loadable<Statuses>::idle());
  setPlatforms(allPlatforms());
  setSelection(std::nullopt);
  notify(Field::selectedKeyID);
}

void AppModel::setSelection(std::optional<SidebarItem> selection) {
  if (assign(selection_, std::move(selection))) notify(Field::selection);
}

void AppModel::setPlatform(api::Platform platform) {
  if (!assign(platform_, platform)) return;
  setStatuses(Loadable<Statuses>::idle());
  notify(Field::platform);
}

void AppModel::setReview(std::optional<PlannedChange> review) {
  review_ = std::move(review);
  showNextReview();
  notify(Field::review);
}

void AppModel::setAccessNotice(std::optional<AccessNotice> notice) {
  accessNotice_ = std::move(notice);
  notify(Field::accessNotice);
}

void AppModel::setOnboardingInProgress(bool inProgress) {
  if (assign(onboardingInProgress_, inProgress)) notify(Field::onboardingInProgress);
}

void AppModel::setAccounts(std::vector<client::Account> accounts) {
  if (assign(accounts_, std::move(accounts))) notify(Field::accounts);
}

void AppModel::setListings(std::map<std::string, client::AppListing> listings) {
  if (assign(listings_, std::move(listings))) notify(Field::listings);
}

void AppModel::setKeyAccess(KeyAccessMap keyAccess) {
  if (assign(keyAccess_, std::move(keyAccess))) notify(Field::keyAccess);
}

void AppModel::setDownloads(Loadable<Downloads> downloads) {
  downloads_ = std::move(downloads);
  notify(Field::downloads);
}

void AppModel::setDefaultKeyID(std::optional<std::string> keyID) {
  if (assign(defaultKeyID_, std::move(keyID))) notify(Field::defaultKeyID);
}

void AppModel::setAccountError(std::optional<QString> error) {
  if (assign(accountError_, std::move(error))) notify(Field::accountError);
}

void AppModel::setApps(Loadable<Apps> apps) {
  apps_ = std::move(apps);
  notify(Field::apps);
}

void AppModel::setPlatforms(std::vector<api::Platform> platforms) {
  if (assign(platforms_, std::move(platforms))) notify(Field::platforms);
}

void AppModel::setStatuses(Loadable<Statuses> statuses) {
  statuses_ = std::move(statuses);
  // Every return to idle, idle to idle too, restarts the sidebar's status load.
  if (statuses_.state() == Loadable<Statuses>::State::idle) setStatusesResets(statusesResets_ + 1);
  notify(Field::statuses);
}

void AppModel::setStatusesResets(int resets) {
  if (assign(statusesResets_, resets)) notify(Field::statusesResets);
}

void AppModel::setWaitingReviews(std::vector<PlannedChange> waiting) {
  waitingReviews_ = std::move(waiting);
  notify(Field::waitingReviews);
}

void AppModel::setVendorRevision(int revision) {
  if (assign(vendorRevision_, revision)) notify(Field::vendorRevision);
}

void AppModel::setDownloadsGeneration(int generation) {
  if (assign(downloadsGeneration_, generation)) notify(Field::downloadsGeneration);
}

void AppModel::setStatusesGeneration(int generation) {
  if (assign(statusesGeneration_, generation)) notify(Field::statusesGeneration);
}

void AppModel::setSalesStore(std::shared_ptr<sales::SalesStore> store) {
  salesStore_ = std::move(store);
  notify(Field::salesStore);
}

// ---- Derived values ----

std::optional<client::Account> AppModel::selectedAccount() const {
  if (!selectedKeyID_) return std::nullopt;
  const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const client::Account& account) {
    return account.credentials.keyID == *selectedKeyID_;
  });
  if (found == accounts_.end()) return std::nullopt;
  return *found;
}

bool AppModel::needsOnboarding() const {
  if (accountError_) return false;
  if (accounts_.empty()) return true;
  return onboardingInProgress_;
}

// ---- Accounts ----

void AppModel::reloadAccounts() {
  try {
    std::vector<client::Account> accounts = store_->accounts();
    std::optional<std::string> defaultKeyID = store_->defaultKeyID();
    // Equal names keep the store's order.
    std::stable_sort(accounts.begin(), accounts.end(), [](const client::Account& a, const client::Account& b) {
      return platform::localizedStandardCompare(a.name, b.name) < 0;
    });
    setAccounts(std::move(accounts));
    setDefaultKeyID(std::move(defaultKeyID));
    setAccountError(std::nullopt);
  } catch (...) {
    // The default key ID keeps its previous value.
    setAccounts({});
    setAccountError(errorMessage(std::current_exception()));
  }

  if (selectedAccount()) return;
  std::optional<std::string> pick;
  const auto isDefault = [&](const client::Account& account) { return account.credentials.keyID == defaultKeyID_; };
  if (const auto found = std::find_if(accounts_.begin(), accounts_.end(), isDefault); found != accounts_.end()) {
    pick = found->credentials.keyID;
  } else if (!accounts_.empty()) {
    pick = accounts_.front().credentials.keyID;
  }
  setSelectedKeyID(std::move(pick));
}

void AppModel::addAccount(const std::string& name, const client::ASCCredentials& credentials, Done<> done,
                          std::stop_token stop) {
  client::AccountVerifier::Options options;
  options.retry.sleep = sleep_;
  options.now = now_;
  runInBackground<void>(
      std::move(stop),
      [credentials, transport = transport_, options](std::stop_token token) {
        client::AccountVerifier::verify(credentials, transport, options, token);
      },
      [this, name, credentials, done = std::move(done), stop](const Outcome<void>& verified) mutable {
        if (!verified.ok()) return done(verified);
        try {
          // Read now, after the verification: another operation may have run meanwhile.
          std::optional<client::ASCCredentials> reportsCredentials;
          for (const client::Account& account : accounts_) {
            if (account.credentials.keyID == credentials.keyID) {
              reportsCredentials = account.reportsCredentials;
              break;
            }
          }
          store_->save(client::Account{name, credentials, reportsCredentials});
          if (!store_->defaultKeyID()) store_->setDefaultKeyID(credentials.keyID);
        } catch (...) {
          return done(Outcome<void>::failure(std::current_exception()));
        }
        if (clients_.erase(credentials.keyID) > 0) notify(Field::clients);
        reloadAccounts();
        setSelectedKeyID(credentials.keyID);
        refreshKeyAccess(true, std::move(done), std::move(stop));
      });
}

void AppModel::addReportsKey(const std::optional<client::ASCCredentials>& credentials, Done<> done,
                             std::stop_token stop) {
  std::optional<client::Account> account = selectedAccount();
  if (!account) {
    later([done = std::move(done)] {
      done(Outcome<void>::failure(
          std::make_exception_ptr(api::ASCError::invalidCredentials("No App Store Connect account selected"))));
    });
    return;
  }
  if (credentials && credentials->keyID == account->credentials.keyID) {
    later([done = std::move(done)] {
      done(Outcome<void>::failure(std::make_exception_ptr(
          api::ASCError::invalidInput("That is the account's main key; a reports key is a second key."))));
    });
    return;
  }
  // Saves the account with its new reports key; runs once the key is verified (at once for none).
  auto save = [this, account = std::move(*account), credentials, done = std::move(done),
               stop](const Outcome<void>& verified) mutable {
    if (!verified.ok()) return done(verified);
    if (account.reportsCredentials && reportsClients_.erase(account.reportsCredentials->keyID) > 0) {
      notify(Field::reportsClients);
    }
    account.reportsCredentials = credentials;
    try {
      store_->save(account);
    } catch (...) {
      return done(Outcome<void>::failure(std::current_exception()));
    }
    reloadAccounts();
    // The downloads sort reads through the reports client.
    setDownloads(Loadable<Downloads>::idle());
    refreshKeyAccess(true, std::move(done), std::move(stop));
  };
  if (!credentials) {
    later([save = std::move(save)]() mutable { save(Outcome<void>::success()); });
    return;
  }
  client::AccountVerifier::Options options;
  options.retry.sleep = sleep_;
  options.now = now_;
  runInBackground<void>(
      std::move(stop),
      [credentials = *credentials, transport = transport_, options](std::stop_token token) {
        client::AccountVerifier::verifyReportsKey(credentials, transport, options, token);
      },
      std::move(save));
}

void AppModel::removeAccount(const std::string& keyID) {
  store_->remove(keyID);
  if (store_->defaultKeyID() == keyID) store_->setDefaultKeyID(std::nullopt);
  if (clients_.erase(keyID) > 0) notify(Field::clients);
  KeyAccessMap keyAccess = keyAccess_;
  keyAccess.erase(keyID);
  setKeyAccess(std::move(keyAccess));
  saveKeyAccessCache(keyAccess_);
  try {
    client::VendorNumbers::setVendorNumber(std::nullopt, keyID, preferences_);
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not clear the vendor number: ") + error.what());
  }
  if (selectedKeyID_ == keyID) setSelectedKeyID(std::nullopt);
  reloadAccounts();
}

// ---- Clients ----

std::shared_ptr<client::ASCClient> AppModel::makeClient(const client::ASCCredentials& credentials) const {
  client::RetryPolicy retry = client::RetryPolicy::standard();
  retry.sleep = sleep_;
  return std::make_shared<client::ASCClient>(credentials, transport_, std::move(retry), now_);
}

std::shared_ptr<client::ASCClient> AppModel::client(const client::Account& account) {
  const std::string& keyID = account.credentials.keyID;
  if (const auto found = clients_.find(keyID); found != clients_.end()) return found->second;
  auto made = makeClient(account.credentials);
  clients_.emplace(keyID, made);
  notify(Field::clients);
  return made;
}

std::shared_ptr<client::ASCClient> AppModel::reportsClient(const client::Account& account) {
  if (!account.reportsCredentials) return client(account);
  const std::string& keyID = account.reportsCredentials->keyID;
  if (const auto found = reportsClients_.find(keyID); found != reportsClients_.end()) return found->second;
  auto made = makeClient(*account.reportsCredentials);
  reportsClients_.emplace(keyID, made);
  notify(Field::reportsClients);
  return made;
}

void AppModel::finishOnboarding() {
  setOnboardingInProgress(false);
  setAccessNotice(std::nullopt);
}

}  // namespace cvn::app
