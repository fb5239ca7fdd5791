#include "core/client/keychain_credential_store.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/platform/environment.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::client {
namespace {

using platform::KeychainChanges;
using platform::KeychainItem;
using platform::KeychainStatus;
using Code = KeychainStatus::Code;

constexpr std::string_view kLabelPrefix = "Corvane: ";
constexpr std::string_view kRemovedLabel = "Corvane: removed account";

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(std::shared_ptr<platform::Keychain> keychain)
    : KeychainCredentialStore(std::move(keychain), Services{}) {}

KeychainCredentialStore::KeychainCredentialStore(std::shared_ptr<platform::Keychain> keychain, Services services)
    : keychain_(std::move(keychain)), services_(std::move(services)) {}

api::ASCError KeychainCredentialStore::failure(const KeychainStatus& status, std::string_view action) const {
  return api::ASCError::invalidCredentials("Keychain could not " + std::string(action) + ": " +
                                           keychain_->statusText(status));
}

void KeychainCredentialStore::check(const KeychainStatus& status, std::string_view action) const {
  if (!status.ok()) throw failure(status, action);
}

std::vector<Account> KeychainCredentialStore::accounts() {
  std::vector<KeychainItem> items;
  const auto status = keychain_->searchAll(services_.accounts, items);
  if (status.code == Code::itemNotFound) return {};
  check(status, "list accounts");

  std::vector<Account> result;
  for (const auto& item : items) {
    if (item.account.empty()) continue;
    if (auto account = readAccount(item.account)) result.push_back(std::move(*account));
  }
  std::stable_sort(result.begin(), result.end(), [&](const Account& a, const Account& b) {
    return platform::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
  });
  return result;
}

std::optional<Account> KeychainCredentialStore::readAccount(const std::string& keyID) {
  KeychainItem item;
  const auto status = keychain_->find(services_.accounts, keyID, item);
  if (status.code == Code::itemNotFound) return std::nullopt;
  check(status, "read account " + keyID);
  if (!item.data || *item.data == removalMarker) return std::nullopt;
  try {
    return Account::fromJSONText(*item.data);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return std::nullopt;  // not an account: skipped like a removal marker
  }
}

void KeychainCredentialStore::save(const Account& account) {
  const std::string json = account.toJSONText();
  const std::string label = std::string(kLabelPrefix) + account.name;
  const auto& keyID = account.credentials.keyID;
  const auto status = keychain_->update(services_.accounts, keyID, KeychainChanges{json, label});
  if (status.code == Code::itemNotFound) {
    check(keychain_->add(KeychainItem{services_.accounts, keyID, label, json}), "save account");
    return;
  }
  check(status, "update account");
}

void KeychainCredentialStore::remove(const std::string& keyID) {
  const auto status = keychain_->remove(services_.accounts, keyID);
  if (status.code == Code::deletionRefused) {
    check(keychain_->update(services_.accounts, keyID,
                            KeychainChanges{std::string(removalMarker), std::string(kRemovedLabel)}),
          "remove account");
  } else if (!status.ok() && status.code != Code::itemNotFound) {
    throw failure(status, "remove account");
  }
  if (const auto current = defaultKeyID(); current && *current == keyID) setDefaultKeyID(std::nullopt);
}

std::optional<std::string> KeychainCredentialStore::defaultKeyID() {
  KeychainItem item;
  const auto status = keychain_->find(services_.preferences, std::string(defaultAccountItem), item);
  if (status.code == Code::itemNotFound) return std::nullopt;
  check(status, "read default account");
  if (!item.data || item.data->empty()) return std::nullopt;
  return platform::repairedUTF8(*item.data);
}

void KeychainCredentialStore::setDefaultKeyID(const std::optional<std::string>& keyID) {
  const std::string account(defaultAccountItem);
  if (keyID) {
    const auto status = keychain_->update(services_.preferences, account, KeychainChanges{*keyID, std::nullopt});
    if (status.code == Code::itemNotFound) {
      check(keychain_->add(KeychainItem{services_.preferences, account, std::nullopt, *keyID}), "save default account");
      return;
    }
    check(status, "update default account");
    return;
  }
  const auto status = keychain_->remove(services_.preferences, account);
  if (status.ok() || status.code == Code::itemNotFound) return;
  if (status.code == Code::deletionRefused) {
    check(keychain_->update(services_.preferences, account, KeychainChanges{std::string(), std::nullopt}),
          "clear default account");
    return;
  }
  throw failure(status, "clear default account");
}

}  // namespace cvn::client
