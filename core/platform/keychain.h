#pragma once
// The keychain: generic-password items (service, account, label, secret data) kept by the
// desktop's Secret Service (SecretServiceKeychain, over libsecret) or in memory (InMemoryKeychain,
// for tests and the demo). Secrets are never written anywhere else: there is no plaintext fallback.
// Operations report a KeychainStatus instead of throwing; both keychains are thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform {

struct KeychainStatus {
  enum class Code {
    success,
    itemNotFound,      // no item matches
    deletionRefused,   // the keychain refuses to delete the item (the caller may overwrite it)
    duplicateItem,     // an add found an item with the same service and account
    unavailable,       // no session bus, no Secret Service, keyring locked or never created
    failure,           // anything else
  };

  Code code = Code::success;
  // The platform's number for the status (the libsecret/GLib error code), for statuses without
  // a message.
  int number = 0;
  // One line saying what went wrong and, where there is one, the fix. Never holds secret data.
  std::string message;

  bool ok() const { return code == Code::success; }
  // Unavailable because nothing provides a keychain here (no session bus, or no Secret Service on
  // it, as on servers, in containers and SSH sessions); a locked or missing keyring is not this.
  bool serviceMissing() const;
  static KeychainStatus noSessionBus(int number);
  static KeychainStatus noSecretService(int number);
  static KeychainStatus success() { return {}; }
  static KeychainStatus notFound() { return {Code::itemNotFound, -25300, "The item could not be found in the keychain."}; }

  friend bool operator==(const KeychainStatus&, const KeychainStatus&) = default;
};

// One generic-password item. `data` is absent when an operation returned attributes only.
struct KeychainItem {
  std::string service;
  std::string account;
  std::optional<std::string> label;
  std::optional<std::string> data;

  friend bool operator==(const KeychainItem&, const KeychainItem&) = default;
};

// New values for the items an update matches; absent members stay as they are.
struct KeychainChanges {
  std::optional<std::string> data;
  std::optional<std::string> label;
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // Adds one item. `item.data` absent stores empty data.
  virtual KeychainStatus add(const KeychainItem& item) = 0;
  // Changes every item of `service` and `account`; itemNotFound when there is none.
  virtual KeychainStatus update(const std::string& service, const std::string& account,
                                const KeychainChanges& changes) = 0;
  // Deletes every item of `service` and `account`; itemNotFound when there is none.
  virtual KeychainStatus remove(const std::string& service, const std::string& account) = 0;
  // The attributes (service, account, label; no data) of every item of `service`, in the
  // keychain's order; itemNotFound when there is none.
  virtual KeychainStatus searchAll(const std::string& service, std::vector<KeychainItem>& items) = 0;
  // The item of `service` and `account` with its data; itemNotFound when there is none.
  virtual KeychainStatus find(const std::string& service, const std::string& account, KeychainItem& item) = 0;

  // The text of a status: its message, or "OSStatus " and its number when it has none.
  virtual std::string statusText(const KeychainStatus& status) const;

  // Whether the keychain can be used now; the status of a failure names the fix.
  virtual KeychainStatus availability() = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet's Secret Service, KeePassXC) through
// libsecret. Items are stored in the default collection with the attributes "service" and
// "account" and the item label. Calls block on D-Bus round trips to the local service only.
class SecretServiceKeychain final : public Keychain {
 public:
  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus update(const std::string& service, const std::string& account,
                        const KeychainChanges& changes) override;
  KeychainStatus remove(const std::string& service, const std::string& account) override;
  KeychainStatus searchAll(const std::string& service, std::vector<KeychainItem>& items) override;
  KeychainStatus find(const std::string& service, const std::string& account, KeychainItem& item) override;
  KeychainStatus availability() override;

  // The status for a libsecret or D-Bus error message: the situations a user can meet (no session
  // bus, no Secret Service, keyring locked or never created) become one line naming the fix.
  static KeychainStatus statusForError(std::string_view message, int number);
};

// A keychain in memory, in insertion order, guarded by one mutex. Tests can make it refuse
// deletions or fail an operation with a chosen status.
class InMemoryKeychain final : public Keychain {
 public:
  enum class Operation { add, update, remove, searchAll, find };

  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus update(const std::string& service, const std::string& account,
                        const KeychainChanges& changes) override;
  KeychainStatus remove(const std::string& service, const std::string& account) override;
  KeychainStatus searchAll(const std::string& service, std::vector<KeychainItem>& items) override;
  KeychainStatus find(const std::string& service, const std::string& account, KeychainItem& item) override;
  KeychainStatus availability() override;

  // Every later call of `operation` returns `status` (nullopt: behave normally again).
  void failWith(Operation operation, std::optional<KeychainStatus> status);
  // While true, remove() answers deletionRefused and keeps the items.
  void refuseDeletion(bool refuse);
  // A copy of every item, with data.
  std::vector<KeychainItem> items() const;

 private:
  std::optional<KeychainStatus> forced(Operation operation) const;

  mutable std::mutex mutex_;
  std::vector<KeychainItem> items_;
  std::map<Operation, KeychainStatus> failures_;
  bool refuseDeletion_ = false;
};

}  // namespace cvn::platform
