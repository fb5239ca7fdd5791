#pragma once
// AccountsModel: the accounts of the user and one ASCClient per API key, the selected account,
// what its keys may read (key access, with its cache and access notices) and the first-run
// walk-through's flag. Part of AppModel; every screen that works on an account reads it here.
//
// Threads: lives on the GUI thread and is used only there. Core calls run in the background with
// copied inputs; their results come back to the GUI thread and are written there, unless the
// model is gone by then. Nothing here blocks the GUI thread on the network.
//
// Observing: every field has a getter; writing a field stores it, runs its change handler (so the
// handler's own writes come first), then emits changed(Field). Writing a value equal to the current
// one notifies nobody, except for the access notice, which always notifies.
//
// Asynchronous operations return at once and report their end through their `Done` on the GUI
// thread, with the error exactly as the core threw it (see app/model/outcome.h); they take a stop
// token last, which cancels their core work. refreshKeyAccess fails only by running out of memory.

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/model/model_work.h"
#include "app/model/outcome.h"
#include "core/client/account.h"
#include "core/client/asc_client.h"
#include "core/client/credential_store.h"
#include "core/client/key_access.h"

namespace cvn::app {

struct ModelSeams;

// A notice that a key cannot read some data areas: one problem line per area.
struct AccessNotice {
  std::string id;  // fresh for every notice, so that a new notice is a new alert
  std::string accountName;
  std::vector<std::string> problems;

  bool operator==(const AccessNotice&) const = default;
};

class AccountsModel final : public QObject {
  Q_OBJECT

 public:
  using KeyAccessMap = std::map<std::string, client::KeyAccess>;
  using Clients = std::map<std::string, std::shared_ptr<client::ASCClient>>;

  // The observed fields, in declaration order.
  enum class Field {
    clients,
    reportsClients,
    accounts,
    keyAccess,
    accessNotice,
    defaultKeyID,
    accountError,
    selectedKeyID,
    onboardingInProgress,
  };
  Q_ENUM(Field)

  // Reads the key-access cache. The accounts are read by reloadAccounts (AppModel calls it once
  // its parts are made).
  explicit AccountsModel(ModelSeams& seams, QObject* parent = nullptr);
  // Cancels the work under way; its results are dropped.
  ~AccountsModel() override;

  // ---- Fields (read) ----
  client::CredentialStore& store() const;
  const Clients& clients() const { return clients_; }
  const Clients& reportsClients() const { return reportsClients_; }
  const std::vector<client::Account>& accounts() const { return accounts_; }
  const KeyAccessMap& keyAccess() const { return keyAccess_; }
  const std::optional<AccessNotice>& accessNotice() const { return accessNotice_; }
  const std::optional<std::string>& defaultKeyID() const { return defaultKeyID_; }
  const std::optional<QString>& accountError() const { return accountError_; }
  const std::optional<std::string>& selectedKeyID() const { return selectedKeyID_; }
  bool onboardingInProgress() const { return onboardingInProgress_; }

  // ---- Fields written by views ----
  // A new account first lets accountSwitched's slots reset what was loaded for the previous one.
  void setSelectedKeyID(std::optional<std::string> keyID);
  void setAccessNotice(std::optional<AccessNotice> notice);
  void setOnboardingInProgress(bool inProgress);

  // ---- Derived values ----
  // The first account whose main key ID is selectedKeyID.
  std::optional<client::Account> selectedAccount() const;
  // False while accountError is set; else true without accounts; else onboardingInProgress.
  bool needsOnboarding() const;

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
  // emits reportsKeyChanged and checks key access (forced). ASCError invalidCredentials "No App
  // Store Connect account selected"; invalidInput "That is the account's main key; a reports key is
  // a second key."; the verifier's and the store's errors.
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
  // Fails only when the check runs out of memory; a cancelled check ends as a success. Either way
  // nothing is recorded and the earlier result stays.
  void refreshKeyAccess(bool force, Done<> done = {}, std::stop_token stop = {});
  // The cached results of the preference "keyAccess"; empty in demo mode or when unreadable.
  KeyAccessMap loadKeyAccessCache() const;
  // Writes the cache (nothing in demo mode); never fails.
  void saveKeyAccessCache(const KeyAccessMap& cache);

 signals:
  void changed(cvn::app::AccountsModel::Field field);
  // The selected key ID has just changed: emitted before changed(selectedKeyID), so that what was
  // loaded for the previous account is reset before anyone hears of the new one.
  void accountSwitched();
  // A reports key was set or removed (before its key access is checked): what is read through the
  // reports client loads again.
  void reportsKeyChanged();

 private:
  friend struct AppModelTesting;

  void setAccounts(std::vector<client::Account> accounts);
  void setKeyAccess(KeyAccessMap keyAccess);
  void setDefaultKeyID(std::optional<std::string> keyID);
  void setAccountError(std::optional<QString> error);
  void notify(Field field) { emit changed(field); }

  // A client of `credentials` over the model's transport, clock and retry pauses.
  std::shared_ptr<client::ASCClient> makeClient(const client::ASCCredentials& credentials) const;

  ModelSeams& seams_;

  // Fields, in declaration order.
  Clients clients_;
  Clients reportsClients_;
  std::vector<client::Account> accounts_;
  KeyAccessMap keyAccess_;
  std::optional<AccessNotice> accessNotice_;
  std::optional<std::string> defaultKeyID_;
  std::optional<QString> accountError_;
  std::optional<std::string> selectedKeyID_;
  bool onboardingInProgress_ = false;

  ModelWork work_{this};
};

}  // namespace cvn::app
