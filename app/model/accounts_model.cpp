// AccountsModel: the accounts, their clients and the selection; key-access checks of the selected
// account, their cache and the access notices.

#include "app/model/accounts_model.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/model/error_message.h"
#include "app/model/model_seams.h"
#include "core/api/asc_error.h"
#include "core/client/account_verifier.h"
#include "core/client/demo_mode.h"
#include "core/client/retry_policy.h"
#include "core/client/vendor_numbers.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/system_log.h"
#include "core/platform/text.h"
#include "core/platform/uuid.h"

namespace cvn::app {

namespace {

// A result is reused for a day after its check.
constexpr std::chrono::seconds kReuseFor{86'400};
// The preference under which the results are stored as JSON. Loading and saving must use the same
// name, or stored results would no longer be found.
constexpr const char* kCacheKey = "keyAccess";

// An exception_ptr does not reveal its type, so the error is thrown again and caught here. It must
// not be null, because rethrowing a null pointer is undefined.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Stores `value` in `member`; false (and nothing stored) when they are equal.
template <class T>
bool assign(T& member, T value) {
  // Comparing first lets the setters notify only on a real change, which spares observers needless
  // work and stops setters that trigger each other from going round.
  if (member == value) return false;
  member = std::move(value);
  return true;
}

}  // namespace

// Only the stored key-access results are read here; the accounts come from the store when
// reloadAccounts() is called.
AccountsModel::AccountsModel(ModelSeams& seams, QObject* parent) : QObject(parent), seams_(seams) {
  keyAccess_ = loadKeyAccessCache();
}

AccountsModel::~AccountsModel() = default;

client::CredentialStore& AccountsModel::store() const { return *seams_.store; }

// ---- Writes ----

void AccountsModel::setSelectedKeyID(std::optional<std::string> keyID) {
  // The new ID is stored before the signal goes out, so a listener that asks for the selection
  // already gets the new account. Setting the same ID again returns early and keeps what was
  // loaded for it.
  if (!assign(selectedKeyID_, std::move(keyID))) return;
  // What was loaded for the previous account goes; key access and clients stay.
  emit accountSwitched();
  notify(Field::selectedKeyID);
}

void AccountsModel::setAccessNotice(std::optional<AccessNotice> notice) {
  // Unlike the other setters this one does not compare, so it notifies on every call, even when no
  // notice replaces no notice.
  accessNotice_ = std::move(notice);
  notify(Field::accessNotice);
}

void AccountsModel::setOnboardingInProgress(bool inProgress) {
  if (assign(onboardingInProgress_, inProgress)) notify(Field::onboardingInProgress);
}

void AccountsModel::setAccounts(std::vector<client::Account> accounts) {
  if (assign(accounts_, std::move(accounts))) notify(Field::accounts);
}

void AccountsModel::setKeyAccess(KeyAccessMap keyAccess) {
  if (assign(keyAccess_, std::move(keyAccess))) notify(Field::keyAccess);
}

void AccountsModel::setDefaultKeyID(std::optional<std::string> keyID) {
  if (assign(defaultKeyID_, std::move(keyID))) notify(Field::defaultKeyID);
}

void AccountsModel::setAccountError(std::optional<QString> error) {
  if (assign(accountError_, std::move(error))) notify(Field::accountError);
}

// ---- Derived values ----

std::optional<client::Account> AccountsModel::selectedAccount() const {
  // Returns a copy, which stays usable after accounts_ is replaced. There is also no result when
  // the selected ID is not in the list, which is how reloadAccounts() notices that a selection has
  // gone stale.
  if (!selectedKeyID_) return std::nullopt;
  const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const client::Account& account) {
    return account.credentials.keyID == *selectedKeyID_;
  });
  if (found == accounts_.end()) return std::nullopt;
  return *found;
}

bool AccountsModel::needsOnboarding() const {
  // Checked first because a failed read also leaves the list empty. Without this line, a store
  // that cannot be read would look like a first start and send the user into onboarding.
  if (accountError_) return false;
  if (accounts_.empty()) return true;
  return onboardingInProgress_;
}

// ---- Accounts ----

void AccountsModel::reloadAccounts() {
  // Both reads from the store come before the first setter, so an exception from either of them
  // cannot leave new accounts beside an old default key.
  try {
    std::vector<client::Account> accounts = seams_.store->accounts();
    std::optional<std::string> defaultKeyID = seams_.store->defaultKeyID();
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

  // A selection that still exists is kept. Otherwise the default account is chosen, then the first
  // by name, and with no accounts the selection is cleared. With accounts A and B and B as
  // default, B is picked; without a default, A.
  if (selectedAccount()) return;
  std::optional<std::string> pick;
  // Comparing a string with an empty optional gives false, so a missing default matches no account
  // and the search falls through to the first one.
  const auto isDefault = [&](const client::Account& account) { return account.credentials.keyID == defaultKeyID_; };
  if (const auto found = std::find_if(accounts_.begin(), accounts_.end(), isDefault); found != accounts_.end()) {
    pick = found->credentials.keyID;
  } else if (!accounts_.empty()) {
    pick = accounts_.front().credentials.keyID;
  }
  setSelectedKeyID(std::move(pick));
}

void AccountsModel::addAccount(const std::string& name, const client::ASCCredentials& credentials, Done<> done,
                               std::stop_token stop) {
  // The steps run in a fixed order: verify, save, drop the old client, reload, select, and then a
  // forced access check that takes over the completion. A failure in verifying or saving ends the
  // chain there and is reported as the outcome.
  work_.start(std::move(done), [&](Done<> done) {
    client::AccountVerifier::Options options;
    options.retry.sleep = seams_.sleep;
    options.now = seams_.now;
    // The job works on copies of the credentials, the transport and the options and does not touch
    // the model. Members are read and changed only in the completion.
    work_.run<void>(
        std::move(stop),
        [credentials, transport = seams_.transport, options](std::stop_token token) {
          client::AccountVerifier::verify(credentials, transport, options, token);
        },
        [this, name, credentials, done = std::move(done), stop](const Outcome<void>& verified) mutable {
          if (!verified.ok()) return done(verified);
          try {
            // Read now, after the verification: another operation may have run meanwhile.
            std::optional<client::ASCCredentials> reportsCredentials;
            // Saving replaces the whole account. When a known key ID is added again, its reports
            // key has to be carried over or it would be lost.
            for (const client::Account& account : accounts_) {
              if (account.credentials.keyID == credentials.keyID) {
                reportsCredentials = account.reportsCredentials;
                break;
              }
            }
            seams_.store->save(client::Account{name, credentials, reportsCredentials});
            // The first account saved becomes the default; a later one does not displace an
            // existing default.
            if (!seams_.store->defaultKeyID()) seams_.store->setDefaultKeyID(credentials.keyID);
          } catch (...) {
            return done(Outcome<void>::failure(std::current_exception()));
          }
          // Clients are cached by key ID alone, so one made earlier with the same ID would go on
          // using the old credentials.
          if (clients_.erase(credentials.keyID) > 0) notify(Field::clients);
          // The reload has to come before the selection, since the access check looks the selected
          // ID up in accounts_. For the very first account the reload already selects it, and the
          // next line then changes nothing.
          reloadAccounts();
          setSelectedKeyID(credentials.keyID);
          refreshKeyAccess(true, std::move(done), std::move(stop));
        });
  });
}

void AccountsModel::addReportsKey(const std::optional<client::ASCCredentials>& credentials, Done<> done,
                                  std::stop_token stop) {
  // Credentials without a value remove the reports key. The account is the one selected when the
  // call is made; a selection changed during verification does not redirect the save.
  work_.start(std::move(done), [&](Done<> done) {
    std::optional<client::Account> account = selectedAccount();
    if (!account) {
      // The failure is handed over through later(), so the caller's completion does not run inside
      // this call while the caller is still setting up.
      work_.later([done = std::move(done)] {
        done(Outcome<void>::failure(
            std::make_exception_ptr(api::ASCError::invalidCredentials("No App Store Connect account selected"))));
      });
      return;
    }
    // The same ID for both keys would make the second key pointless, so it is refused before
    // anything is verified or saved.
    if (credentials && credentials->keyID == account->credentials.keyID) {
      work_.later([done = std::move(done)] {
        done(Outcome<void>::failure(std::make_exception_ptr(
            api::ASCError::invalidInput("That is the account's main key; a reports key is a second key."))));
      });
      return;
    }
    // Saves the account with its new reports key; runs once the key is verified (at once for none).
    auto save = [this, account = std::move(*account), credentials, done = std::move(done),
                 stop](const Outcome<void>& verified) mutable {
      if (!verified.ok()) return done(verified);
      // The old reports client is found by the old key's ID, so this has to happen before the new
      // credentials overwrite it below.
      if (account.reportsCredentials && reportsClients_.erase(account.reportsCredentials->keyID) > 0) {
        notify(Field::reportsClients);
      }
      account.reportsCredentials = credentials;
      try {
        seams_.store->save(account);
      } catch (...) {
        return done(Outcome<void>::failure(std::current_exception()));
      }
      // Reloading first puts the new key into accounts_, so whoever reacts to the signal after it
      // reads the changed account.
      reloadAccounts();
      // The downloads sort reads through the reports client.
      emit reportsKeyChanged();
      refreshKeyAccess(true, std::move(done), std::move(stop));
    };
    if (!credentials) {
      // Removing the key needs no verification, so a ready success goes through the same save path
      // as a verified key.
      work_.later([save = std::move(save)]() mutable { save(Outcome<void>::success()); });
      return;
    }
    client::AccountVerifier::Options options;
    options.retry.sleep = seams_.sleep;
    options.now = seams_.now;
    work_.run<void>(
        std::move(stop),
        [credentials = *credentials, transport = seams_.transport, options](std::stop_token token) {
          client::AccountVerifier::verifyReportsKey(credentials, transport, options, token);
        },
        std::move(save));
  });
}

// The store comes first: if it throws, the exception reaches the caller and the model still
// matches what is stored.
void AccountsModel::removeAccount(const std::string& keyID) {
  seams_.store->remove(keyID);
  // A default that points at a removed account would match nothing, so it is cleared and the
  // reload falls back to the first account by name.
  if (seams_.store->defaultKeyID() == keyID) seams_.store->setDefaultKeyID(std::nullopt);
  if (clients_.erase(keyID) > 0) notify(Field::clients);
  KeyAccessMap keyAccess = keyAccess_;
  keyAccess.erase(keyID);
  setKeyAccess(std::move(keyAccess));
  // Saved right away, so that the dropped result does not return from the stored cache at the next
  // start.
  saveKeyAccessCache(keyAccess_);
  try {
    client::VendorNumbers::setVendorNumber(std::nullopt, keyID, seams_.preferences);
  } catch (const std::exception& error) {
    // A failure here is only logged, because the account is already gone from the store and the
    // remaining steps must still run.
    platform::SystemLog("errors").error(std::string("Could not clear the vendor number: ") + error.what());
  }
  // Cleared before the reload, which then picks another account if there is one. Listeners can
  // therefore see two switches: first to no account, then to the new one.
  if (selectedKeyID_ == keyID) setSelectedKeyID(std::nullopt);
  reloadAccounts();
}

// ---- Clients ----

std::shared_ptr<client::ASCClient> AccountsModel::makeClient(const client::ASCCredentials& credentials) const {
  client::RetryPolicy retry = client::RetryPolicy::standard();
  // Sleep and clock come from the seams, so whoever supplies them decides how waiting between
  // retries and the passing of time behave.
  retry.sleep = seams_.sleep;
  return std::make_shared<client::ASCClient>(credentials, seams_.transport, std::move(retry), seams_.now);
}

// Makes one client per key ID and returns the same one afterwards. The credentials of a cached
// client are not compared, so code that changes them has to erase the entry. The first call for a
// key also notifies, although it looks like a plain read.
std::shared_ptr<client::ASCClient> AccountsModel::client(const client::Account& account) {
  const std::string& keyID = account.credentials.keyID;
  if (const auto found = clients_.find(keyID); found != clients_.end()) return found->second;
  auto made = makeClient(account.credentials);
  clients_.emplace(keyID, made);
  notify(Field::clients);
  return made;
}

std::shared_ptr<client::ASCClient> AccountsModel::reportsClient(const client::Account& account) {
  // An account without a reports key uses its main client, so callers need not tell the two cases
  // apart.
  if (!account.reportsCredentials) return client(account);
  const std::string& keyID = account.reportsCredentials->keyID;
  if (const auto found = reportsClients_.find(keyID); found != reportsClients_.end()) return found->second;
  auto made = makeClient(*account.reportsCredentials);
  reportsClients_.emplace(keyID, made);
  notify(Field::reportsClients);
  return made;
}

void AccountsModel::finishOnboarding() {
  setOnboardingInProgress(false);
  setAccessNotice(std::nullopt);
}

// ---- Key access ----

void AccountsModel::refreshKeyAccess(bool force, Done<> done, std::stop_token stop) {
  work_.start(std::move(done), [&](Done<> done) {
    const std::optional<client::Account> account = selectedAccount();
    if (!account) {
      return work_.endLater(std::move(done));
    }
    // Fixed at the start, so the result is filed under the account that was checked even if the
    // selection changes during the probe.
    const std::string keyID = account->credentials.keyID;
    std::optional<client::KeyAccess> previous;
    if (const auto found = keyAccess_.find(keyID); found != keyAccess_.end()) previous = found->second;

    // A check dated in the future counts as fresh too.
    if (!force && previous && previous->isComplete() && seams_.now() - previous->checked < kReuseFor) {
      // The limit is 86,400 seconds: a complete check made 23 hours ago, 82,800 seconds, is
      // reused, and one exactly a day old is repeated. An incomplete check is repeated at any age,
      // and force skips the test altogether.
      return work_.endLater(std::move(done));
    }

    // Clients are fetched before the job starts, so the caches are not touched from inside it. The
    // shared pointers also keep both clients alive if the account is removed while the probe runs.
    std::shared_ptr<client::ASCClient> mainClient = client(*account);
    std::shared_ptr<client::ASCClient> reports;
    std::optional<std::string> reportsKeyID;
    if (account->reportsCredentials) {
      reports = reportsClient(*account);
      reportsKeyID = account->reportsCredentials->keyID;
    }
    std::optional<std::string> vendorNumber;
    try {
      vendorNumber = client::VendorNumbers::vendorNumber(keyID, seams_.preferences);
    } catch (const std::exception& error) {
      platform::passOutOfMemory();  // the check's start failed: not an account without one
      // The check goes on without a vendor number; an unreadable preference should not keep the
      // user from learning what the key can do.
      platform::SystemLog("errors").error(std::string("Could not read the vendor number: ") + error.what());
    }
    const auto now = seams_.now();

    work_.run<client::KeyAccess>(
        std::move(stop),
        [mainClient, reports, reportsKeyID, vendorNumber, now](std::stop_token token) {
          return client::KeyAccess::check(*mainClient, reports.get(), reportsKeyID, vendorNumber, now, token);
        },
        [this, keyID, name = account->name, previous = std::move(previous),
         done = std::move(done)](const Outcome<client::KeyAccess>& probed) {
          // A probe that did not end records nothing. A cancellation ends the check silently; the
          // only other failure, running out of memory, is the check's outcome.
          if (!probed.ok()) {
            if (isCancellation(probed.error())) return done(Outcome<void>::success());
            return done(Outcome<void>::failure(probed.error()));
          }
          const bool accountStillThere = std::any_of(accounts_.begin(), accounts_.end(), [&](const client::Account& a) {
            return a.credentials.keyID == keyID;
          });
          // A probe that ends after its account was removed would bring back the dropped entry and
          // name an account that is gone.
          if (!accountStillThere) return done(Outcome<void>::success());

          const client::KeyAccess& result = probed.value();
          // The change is made on a copy so that the setter can compare old with new and notify
          // only if the result differs.
          KeyAccessMap keyAccess = keyAccess_;
          keyAccess.insert_or_assign(keyID, result);
          setKeyAccess(std::move(keyAccess));
          saveKeyAccessCache(keyAccess_);

          // The user is told only about problems that differ from the last check. The same lines
          // as before raise no notice, while one more line, or any problem on a first check, does.
          // A check without problems leaves an earlier notice in place.
          std::vector<std::string> problems = result.problemLines();
          if (!problems.empty() && !(previous && previous->problemLines() == problems)) {
            setAccessNotice(AccessNotice{platform::randomUUID(), name, std::move(problems)});
          }
          done(Outcome<void>::success());
        });
  });
}

// Demo mode skips both loading and saving, so results from the demo account do not mix with those
// stored for real keys.
AccountsModel::KeyAccessMap AccountsModel::loadKeyAccessCache() const {
  if (client::DemoMode::isEnabled()) return {};
  try {
    const std::optional<std::string> text = seams_.preferences.getJSON(kCacheKey);
    if (!text) return {};
    return client::KeyAccess::cacheFromJSONText(*text);
  } catch (...) {
    // Unreadable or of another shape: start empty; the stored value stays until the next save.
    return {};
  }
}

void AccountsModel::saveKeyAccessCache(const KeyAccessMap& cache) {
  if (client::DemoMode::isEnabled()) return;
  try {
    std::string text;
    // The inner block covers a cache that cannot be written as JSON. The stored value is then
    // removed, because keeping it would bring back outdated results at the next start. If the
    // removal throws as well, the outer handler logs it.
    try {
      text = client::KeyAccess::cacheToJSONText(cache);
    } catch (...) {
      seams_.preferences.remove(kCacheKey);
      return;
    }
    seams_.preferences.setJSON(kCacheKey, text);
  } catch (const std::exception& error) {
    // A failed save is not passed on: the results in memory stay valid for this run, and only
    // their reuse after a restart is lost.
    platform::SystemLog("errors").error(std::string("Could not save the key-access results: ") + error.what());
  }
}

}  // namespace cvn::app
