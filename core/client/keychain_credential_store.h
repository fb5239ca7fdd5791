#pragma once
// The credential store of normal use: every account, private keys included, is one generic-password
// item of the keychain (service "com.brindlemoor.Corvane.ascKey", account = the main key ID, label
// "Corvane: " + name, data = the account JSON), and the default account's key ID is the item
// "default-account" of the service "com.brindlemoor.Corvane.preferences". Nothing is kept in memory
// and no lock is held: operations may interleave as the keychain's calls do. Keychain failures
// throw api::ASCError::invalidCredentials "Keychain could not <action>: <status text>".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/asc_error.h"
#include "core/client/credential_store.h"
#include "core/platform/keychain.h"

namespace cvn::client {

class KeychainCredentialStore final : public CredentialStore {
 public:
  static constexpr std::string_view service = "com.brindlemoor.Corvane.ascKey";
  static constexpr std::string_view preferencesService = "com.brindlemoor.Corvane.preferences";
  static constexpr std::string_view defaultAccountItem = "default-account";
  // The data of an account item whose deletion the keychain refused: it counts as no account.
  static constexpr std::string_view removalMarker = "removed";

  // The item services; tests give distinct ones so that runs sharing a keychain never meet.
  struct Services {
    std::string accounts{service};
    std::string preferences{preferencesService};
  };

  explicit KeychainCredentialStore(std::shared_ptr<platform::Keychain> keychain);
  KeychainCredentialStore(std::shared_ptr<platform::Keychain> keychain, Services services);

  // The accounts sorted by name (locale-aware, ignoring case, stable); removal markers, items that
  // do not read as an account and items without an account attribute are skipped.
  std::vector<Account> accounts() override;
  // Updates the item of the main key ID (data and label), or adds it when there is none.
  void save(const Account& account) override;
  // Deletes the item (or overwrites it with the removal marker when the keychain refuses), then
  // clears the default when it names the removed key ID.
  void remove(const std::string& keyID) override;
  std::optional<std::string> defaultKeyID() override;
  void setDefaultKeyID(const std::optional<std::string>& keyID) override;

  // The account kept under `keyID`, or nullopt (no item, the removal marker, unreadable data).
  std::optional<Account> readAccount(const std::string& keyID);

  // The error for a failed keychain status.
  api::ASCError failure(const platform::KeychainStatus& status, std::string_view action) const;

 private:
  void check(const platform::KeychainStatus& status, std::string_view action) const;

  std::shared_ptr<platform::Keychain> keychain_;
  Services services_;
};

}  // namespace cvn::client
