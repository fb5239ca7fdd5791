/*
 * Keeps generic-password items behind one interface, over libsecret for the desktop's Secret
 * Service and in a vector for the in-memory keychain. Each Secret Service operation takes the
 * process-wide serviceMutex and connects; those on items then run search on the attributes before
 * acting on what it found. GError values become a KeychainStatus in statusFromError, which tries
 * domain and code first and then passes the message text to statusForError. The in-memory item
 * operations lock their own mutex and consult the forced failures before they touch the items.
 */
#include "core/platform/keychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace cvn::platform {

std::string Keychain::statusText(const KeychainStatus& status) const {
  if (!status.message.empty()) return status.message;
  return fmt::format("OSStatus {}", status.number);
}

// ---------------------------------------------------------------------------------------------
// Secret Service

namespace {

using Code = KeychainStatus::Code;

// The attribute names every item carries. The schema name is not matched, so items stored under
// these attributes by any other tool are found too; the service names are reverse-DNS names.
const SecretSchema* itemSchema() {
  // Built once, on first use, and kept until the process ends, so the returned pointer stays valid
  // for every libsecret call.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.brindlemoor.Corvane.GenericPassword";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list, so a new attribute has to go before this entry.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Secret values are stored as text; the data is the bytes of the value.
constexpr const char* kContentType = "text/plain";

// These deleters let unique_ptr own C objects, so early returns release them too. unique_ptr skips
// the deleter for null, so an unset GError needs no check.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the nodes and drops the reference held on each item, so a SecretItem taken from the list
// must not outlive its ItemList. GLib's empty list is a null pointer.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectUnref>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

KeychainStatus noSessionBus(int number) { return KeychainStatus::noSessionBus(number); }
KeychainStatus noSecretService(int number) { return KeychainStatus::noSecretService(number); }
KeychainStatus keyringLocked(int number) {
  return {Code::unavailable, number,
          "The keychain is locked; unlock the login keyring (for example in the Passwords and Keys "
          "application) and try again."};
}
KeychainStatus keyringMissing(int number) {
  return {Code::unavailable, number,
          "The keychain has no default keyring; create a login keyring (for example in the Passwords "
          "and Keys application), make it the default and try again."};
}

// Turns a libsecret/GLib error into one line that names the fix where there is one.
KeychainStatus statusFromError(const GError* error) {
  if (!error) return {Code::failure, 0, {}};
  // GLib numbers error codes separately within each domain, so a code says something only together
  // with its domain; different domains can share a number.
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return noSecretService(error->code);
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return keyringLocked(error->code);
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return keyringMissing(error->code);
  return SecretServiceKeychain::statusForError(error->message ? error->message : "", error->code);
}

// One Secret Service call at a time: the calls are rare and short, and this keeps libsecret's
// shared service object out of any doubt about concurrent use.
std::mutex& serviceMutex() {
  // The mutex is not recursive. Public operations lock it once and the helpers here leave it
  // alone, so an operation that called another public one would deadlock.
  static std::mutex mutex;
  return mutex;
}

KeychainStatus connect(ServicePtr& service) {
  GError* raw = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!s) return statusFromError(error.get());
  service.reset(s);
  return KeychainStatus::success();
}

// Serves both searching and storing. Without an account the key is left out, so a search for
// service "a" matches a/X and a/Z alike.
HashPtr attributes(const std::string& service, const std::optional<std::string>& account) {
  // The table releases its keys and values with g_free, so every string inserted must be a
  // g_strdup copy, even the literal names.
  HashPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
  if (account) g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account->c_str()));
  return table;
}

KeychainStatus search(SecretService* service, const std::string& serviceName,
                      const std::optional<std::string>& account, SecretSearchFlags flags, ItemList& items) {
  HashPtr attrs = attributes(serviceName, account);
  GError* raw = nullptr;
  // Without SECRET_SEARCH_ALL libsecret returns at most one match, and update, remove and
  // searchAll would handle a single item. The cast is needed because or-ing C enum values yields
  // an integer.
  GList* found = secret_service_search_sync(service, itemSchema(), attrs.get(),
                                            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  items.reset(found);
  // The error is tested first because a null list alone is no failure: it means that nothing
  // matched. Success therefore promises at least one item, which find relies on.
  if (error) return statusFromError(error.get());
  if (!found) return KeychainStatus::notFound();
  return KeychainStatus::success();
}

// Passing the size keeps any bytes after an embedded NUL; a negative length would make libsecret
// stop at the first one.
ValuePtr secretValue(const std::string& data) {
  return ValuePtr(secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
}

std::optional<std::string> stringAttribute(GHashTable* table, const char* name) {
  auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The texts matched are those libsecret and GLib give for these situations.
KeychainStatus KeychainStatus::noSessionBus(int number) {
  return {Code::unavailable, number,
          "The keychain is unavailable: no D-Bus session bus is running; log in to a desktop session "
          "(or start one with dbus-run-session and gnome-keyring)."};
}

KeychainStatus KeychainStatus::noSecretService(int number) {
  return {Code::unavailable, number,
          "The keychain is unavailable: no Secret Service is running; install and start gnome-keyring "
          "(or another Secret Service such as KeePassXC) and log in again."};
}

// A locked or missing keyring has the same code, so only the message tells the cases apart.
// Rebuilding the texts through the two factories keeps this comparison in step when their wording
// changes.
bool KeychainStatus::serviceMissing() const {
  return code == Code::unavailable &&
         (message == noSessionBus(number).message || message == noSecretService(number).message);
}

// Looks for fragments in a fixed order and takes the first hit, so a message that mentions both
// the session bus and a lock counts as a missing bus.
KeychainStatus SecretServiceKeychain::statusForError(std::string_view message, int number) {
  if (contains(message, "autolaunch") || contains(message, "DBUS_SESSION_BUS_ADDRESS") ||
      contains(message, "dbus-launch") || contains(message, "session bus") || message.starts_with("Could not connect")) {
    return noSessionBus(number);
  }
  if (contains(message, "org.freedesktop.secrets was not provided") ||
      contains(message, "org.freedesktop.secrets does not exist")) {
    return noSecretService(number);
  }
  if (contains(message, "locked collection") || contains(message, "is locked")) return keyringLocked(number);
  // The path stands in quotation marks after the fixed words, so the two fragments are looked up
  // separately instead of as one string.
  if (contains(message, "Object does not exist at path") && contains(message, "/org/freedesktop/secrets/collection/")) {
    return keyringMissing(number);
  }
  // Cuts at the first newline: "Something odd\nsecond line" keeps "Something odd". Without a
  // newline, find gives npos and substr takes the whole text.
  std::string line(message.substr(0, message.find('\n')));
  // An empty line gets no prefix, so statusText falls back to the number instead of showing a bare
  // prefix.
  if (line.empty()) return {Code::failure, number, {}};
  return {Code::failure, number, "Secret Service error: " + line};
}

KeychainStatus SecretServiceKeychain::availability() {
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  GError* raw = nullptr;
  SecretCollection* c = secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  CollectionPtr collection(c);
  if (error) return statusFromError(error.get());
  // libsecret returns null without an error when the default alias points to no collection, so
  // this case needs its own test and has no error code.
  if (!collection) return keyringMissing(0);
  if (secret_collection_get_locked(collection.get())) return keyringLocked(0);
  return KeychainStatus::success();
}

// The search comes first because libsecret's store call overwrites an item with equal attributes
// instead of refusing. One lock covers both, so no other thread using this class can add the item
// in between.
KeychainStatus SecretServiceKeychain::add(const KeychainItem& item) {
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  ItemList existing;
  auto status = search(service.get(), item.service, item.account, SECRET_SEARCH_NONE, existing);
  if (status.ok()) return {Code::duplicateItem, -25299, "The item already exists in the keychain."};
  // Only itemNotFound clears the way; after another failure it is unknown whether the item exists,
  // so nothing is stored.
  if (status.code != Code::itemNotFound) return status;

  HashPtr attrs = attributes(item.service, item.account);
  ValuePtr value = secretValue(item.data.value_or(std::string()));
  const std::string label = item.label.value_or(item.service);
  GError* raw = nullptr;
  secret_service_store_sync(service.get(), itemSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                            value.get(), nullptr, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (error) return statusFromError(error.get());
  return KeychainStatus::success();
}

KeychainStatus SecretServiceKeychain::update(const std::string& serviceName, const std::string& account,
                                             const KeychainChanges& changes) {
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  ItemList items;
  if (auto status = search(service.get(), serviceName, account, SECRET_SEARCH_NONE, items); !status.ok()) {
    return status;
  }
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) return keyringLocked(0);
    GError* raw = nullptr;
    if (changes.data) {
      ValuePtr value = secretValue(*changes.data);
      secret_item_set_secret_sync(item, value.get(), nullptr, &raw);
    }
    // Skipped once the secret has failed: GLib requires the error pointer to be null on entry, so
    // the first error must be reported before another call can use it.
    if (!raw && changes.label) secret_item_set_label_sync(item, changes.label->c_str(), nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    // The first error ends the loop; items handled before it keep their new values.
    if (error) return statusFromError(error.get());
  }
  return KeychainStatus::success();
}

KeychainStatus SecretServiceKeychain::remove(const std::string& serviceName, const std::string& account) {
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  ItemList items;
  if (auto status = search(service.get(), serviceName, account, SECRET_SEARCH_NONE, items); !status.ok()) {
    return status;
  }
  for (GList* node = items.get(); node; node = node->next) {
    GError* raw = nullptr;
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (error) return statusFromError(error.get());
  }
  return KeychainStatus::success();
}

KeychainStatus SecretServiceKeychain::searchAll(const std::string& serviceName, std::vector<KeychainItem>& out) {
  // Cleared before anything can fail, so a failing status never comes with entries from an earlier
  // listing.
  out.clear();
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  ItemList items;
  if (auto status = search(service.get(), serviceName, std::nullopt, SECRET_SEARCH_NONE, items); !status.ok()) {
    return status;
  }
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    HashPtr attrs(secret_item_get_attributes(item));
    auto account = attrs ? stringAttribute(attrs.get(), "account") : std::nullopt;
    if (!account) continue;  // not one of ours: an item without an account cannot be addressed
    KeychainItem entry{serviceName, *account, std::nullopt, std::nullopt};
    if (gchar* label = secret_item_get_label(item)) {
      entry.label = label;
      g_free(label);
    }
    out.push_back(std::move(entry));
  }
  return KeychainStatus::success();
}

KeychainStatus SecretServiceKeychain::find(const std::string& serviceName, const std::string& account,
                                           KeychainItem& out) {
  std::lock_guard lock(serviceMutex());
  ServicePtr service;
  if (auto status = connect(service); !status.ok()) return status;
  ItemList items;
  if (auto status = search(service.get(), serviceName, account, SECRET_SEARCH_LOAD_SECRETS, items); !status.ok()) {
    return status;
  }
  // search succeeds only with a non-empty list, so the head exists. Of several matches the first
  // is taken.
  auto* item = static_cast<SecretItem*>(items.get()->data);
  if (secret_item_get_locked(item)) return keyringLocked(0);
  ValuePtr value(secret_item_get_secret(item));
  // If the search left the item without its secret, loading it alone gives a second chance and, on
  // failure, an error to report.
  if (!value) {
    GError* raw = nullptr;
    secret_item_load_secret_sync(item, nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (error) return statusFromError(error.get());
    value.reset(secret_item_get_secret(item));
  }
  // `out` is written only after the last step that can return an error, so a failed find leaves
  // the caller's item as it was. Data starts as an empty string because nullopt means attributes
  // only.
  out = KeychainItem{serviceName, account, std::nullopt, std::string()};
  if (value) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes) out.data = std::string(bytes, length);
  }
  if (gchar* label = secret_item_get_label(item)) {
    out.label = label;
    g_free(label);
  }
  return KeychainStatus::success();
}

// ---------------------------------------------------------------------------------------------
// In memory

namespace {
bool matches(const KeychainItem& item, const std::string& service, const std::string& account) {
  return item.service == service && item.account == account;
}
}  // namespace

// Reads failures_ without locking, so the caller must already hold mutex_. The item operations ask
// it before they look at the items, so a forced failure changes none of them.
std::optional<KeychainStatus> InMemoryKeychain::forced(Operation operation) const {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

KeychainStatus InMemoryKeychain::add(const KeychainItem& item) {
  std::lock_guard lock(mutex_);
  if (auto status = forced(Operation::add)) return *status;
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const KeychainItem& i) { return matches(i, item.service, item.account); });
  if (it != items_.end()) return {Code::duplicateItem, -25299, "The item already exists in the keychain."};
  KeychainItem stored = item;
  if (!stored.data) stored.data = std::string();
  items_.push_back(std::move(stored));
  return KeychainStatus::success();
}

KeychainStatus InMemoryKeychain::update(const std::string& service, const std::string& account,
                                        const KeychainChanges& changes) {
  std::lock_guard lock(mutex_);
  if (auto status = forced(Operation::update)) return *status;
  bool any = false;
  for (auto& item : items_) {
    if (!matches(item, service, account)) continue;
    any = true;
    // Only a present value is assigned: data "" empties the item, while nullopt leaves its old
    // data.
    if (changes.data) item.data = changes.data;
    if (changes.label) item.label = changes.label;
  }
  return any ? KeychainStatus::success() : KeychainStatus::notFound();
}

KeychainStatus InMemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto status = forced(Operation::remove)) return *status;
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const KeychainItem& i) { return matches(i, service, account); });
  if (it == items_.end()) return KeychainStatus::notFound();
  // Comes after the lookup, so a missing item still gives itemNotFound while deletions are
  // refused.
  if (refuseDeletion_) return {Code::deletionRefused, -25244, "The keychain refused to delete the item."};
  std::erase_if(items_, [&](const KeychainItem& i) { return matches(i, service, account); });
  return KeychainStatus::success();
}

KeychainStatus InMemoryKeychain::searchAll(const std::string& service, std::vector<KeychainItem>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  if (auto status = forced(Operation::searchAll)) return *status;
  for (const auto& item : items_) {
    if (item.service == service) out.push_back({item.service, item.account, item.label, std::nullopt});
  }
  return out.empty() ? KeychainStatus::notFound() : KeychainStatus::success();
}

KeychainStatus InMemoryKeychain::find(const std::string& service, const std::string& account, KeychainItem& out) {
  std::lock_guard lock(mutex_);
  if (auto status = forced(Operation::find)) return *status;
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const KeychainItem& i) { return matches(i, service, account); });
  if (it == items_.end()) return KeychainStatus::notFound();
  out = *it;
  return KeychainStatus::success();
}

// Derived from the forced failures: with `find` forced to an unavailable status it returns that
// status, while a forced plain failure leaves the keychain available. The map is sorted by key, so
// the first match in enum order wins.
KeychainStatus InMemoryKeychain::availability() {
  std::lock_guard lock(mutex_);
  for (const auto& [operation, status] : failures_) {
    if (status.code == Code::unavailable) return status;
  }
  return KeychainStatus::success();
}

void InMemoryKeychain::failWith(Operation operation, std::optional<KeychainStatus> status) {
  std::lock_guard lock(mutex_);
  if (status) {
    failures_[operation] = *status;
  } else {
    failures_.erase(operation);
  }
}

void InMemoryKeychain::refuseDeletion(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseDeletion_ = refuse;
}

std::vector<KeychainItem> InMemoryKeychain::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

}  // namespace cvn::platform
