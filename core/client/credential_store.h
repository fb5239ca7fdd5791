#pragma once
// Where accounts are kept: the CredentialStore interface and the store kept in memory (the demo's
// first-run walk-through and tests). InMemoryCredentialStore is thread-safe (one mutex, never held
// while calling out) and never throws; other stores throw api::ASCError.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/client/account.h"

namespace cvn::client {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Every stored account, in the store's order.
  virtual std::vector<Account> accounts() = 0;
  // Stores `account`, replacing the one with the same main key ID (exact comparison).
  virtual void save(const Account& account) = 0;
  // Removes the account whose main key ID is `keyID`; no error when there is none.
  virtual void remove(const std::string& keyID) = 0;
  // The key ID of the default account, or nullopt.
  virtual std::optional<std::string> defaultKeyID() = 0;
  // Sets the default key ID; nullopt clears it.
  virtual void setDefaultKeyID(const std::optional<std::string>& keyID) = 0;
};

class InMemoryCredentialStore final : public CredentialStore {
 public:
  explicit InMemoryCredentialStore(std::vector<Account> accounts = {}, std::optional<std::string> defaultKeyID = {});

  std::vector<Account> accounts() override;
  // Removes every account with the same main key ID, then appends: a replaced account moves to
  // the end.
  void save(const Account& account) override;
  // Leaves the default key ID alone, even when it names the removed account.
  void remove(const std::string& keyID) override;
  std::optional<std::string> defaultKeyID() override;
  void setDefaultKeyID(const std::optional<std::string>& keyID) override;

 private:
  std::mutex lock_;
  std::vector<Account> stored_;
  std::optional<std::string> defaultKey_;
};

}  // namespace cvn::client
