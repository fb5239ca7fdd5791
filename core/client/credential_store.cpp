/*
 * Keeps the account list and the default key ID in memory; after construction each method holds
 * the one mutex for its whole body, and the getters hand out copies.
 */
#include "core/client/credential_store.h"

#include <utility>

namespace cvn::client {

InMemoryCredentialStore::InMemoryCredentialStore(std::vector<Account> accounts, std::optional<std::string> defaultKeyID)
    : stored_(std::move(accounts)), defaultKey_(std::move(defaultKeyID)) {}

std::vector<Account> InMemoryCredentialStore::accounts() {
  std::lock_guard guard(lock_);
  return stored_;
}

void InMemoryCredentialStore::save(const Account& account) {
  std::lock_guard guard(lock_);
  // Erasing and appending happen under one lock, so no other thread sees the list without the
  // account.
  std::erase_if(stored_, [&](const Account& a) { return a.credentials.keyID == account.credentials.keyID; });
  stored_.push_back(account);
}

void InMemoryCredentialStore::remove(const std::string& keyID) {
  std::lock_guard guard(lock_);
  std::erase_if(stored_, [&](const Account& a) { return a.credentials.keyID == keyID; });
}

std::optional<std::string> InMemoryCredentialStore::defaultKeyID() {
  std::lock_guard guard(lock_);
  return defaultKey_;
}

// Stores the ID without checking that an account with it exists.
void InMemoryCredentialStore::setDefaultKeyID(const std::optional<std::string>& keyID) {
  std::lock_guard guard(lock_);
  defaultKey_ = keyID;
}

}  // namespace cvn::client
