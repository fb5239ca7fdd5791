/*
 * Keeps one keychain item per provider and looks keys up with the environment ahead of the
 * keychain. read() and save() first deal with the statuses that are normal for them, such as a
 * missing item, and hand the rest to check(), which turns a failure into an exception. key() works
 * on a KeyReader and not on a keychain, so callers can put another source in its place; reader()
 * supplies the usual one.
 */
#include "core/ai/ai_key_store.h"

#include "core/ai/ai_error.h"
#include "core/platform/text.h"

namespace cvn::ai::AIKeyStore {
namespace {

using Code = platform::KeychainStatus::Code;

// The verb brings its own "the " and space: "read the " with anthropic gives "read the anthropic
// key", which check() puts after "Keychain could not ".
std::string operation(std::string_view verb, AIProvider provider) {
  return std::string(verb) + std::string(rawValue(provider)) + " key";
}

}  // namespace

void check(const platform::KeychainStatus& status, const platform::Keychain& keychain, std::string_view what) {
  if (status.ok()) return;
  // The derived type lets the automatic provider choice tell a machine without a keychain from one
  // whose keychain refuses. Both carry the same kind and the same wording.
  if (status.serviceMissing()) {
    throw KeychainAbsentError("Keychain could not " + std::string(what) + ": " + keychain.statusText(status));
  }
  throw AIError::unavailable("Keychain could not " + std::string(what) + ": " + keychain.statusText(status));
}

std::optional<std::string> read(AIProvider provider, platform::Keychain& keychain) {
  platform::KeychainItem item;
  platform::KeychainStatus status = keychain.find(std::string(service), std::string(rawValue(provider)), item);
  // Must come before check(), which throws for any status that is not ok, whereas a missing item
  // simply means no key.
  if (status.code == Code::itemNotFound) return std::nullopt;
  check(status, keychain, operation("read the ", provider));
  if (!item.data) return std::nullopt;
  std::string text = platform::repairedUTF8(*item.data);
  // An empty item is what save() leaves behind when deletion is refused, so it has to read as no
  // key.
  if (text.empty()) return std::nullopt;
  return text;
}

void save(AIProvider provider, const std::optional<std::string>& key, platform::Keychain& keychain) {
  const std::string account(rawValue(provider));
  std::string value;
  if (!key) {
    platform::KeychainStatus removed = keychain.remove(std::string(service), account);
    if (removed.ok() || removed.code == Code::itemNotFound) return;
    // check() throws here, since a successful status has already returned. Only a refused deletion
    // goes on, with `value` still empty, to the update below.
    if (removed.code != Code::deletionRefused) check(removed, keychain, operation("remove the ", provider));
    // Not ours to delete: leave it holding nothing instead.
  } else {
    value = *key;
  }
  const std::string label = "Corvane: " + account + " API key";
  // Updating first and adding only when nothing was found keeps a single item per provider and
  // replaces an older key in place.
  platform::KeychainStatus status =
      keychain.update(std::string(service), account, platform::KeychainChanges{value, label});
  if (status.code == Code::itemNotFound) {
    status = keychain.add(platform::KeychainItem{std::string(service), account, label, value});
  }
  check(status, keychain, operation("save the ", provider));
}

KeyReader reader(platform::Keychain& keychain) {
  return [&keychain](AIProvider provider) { return read(provider, keychain); };
}

std::optional<std::string> key(AIProvider provider, const platform::Environment& env, const KeyReader& reader) {
  // The reader is not called when the environment has a key, so a locked keychain does no harm
  // then.
  if (auto value = environmentKey(provider, env)) return value;
  return reader(provider);
}

std::optional<std::string> environmentVariable(AIProvider provider) {
  switch (provider) {
    case AIProvider::anthropic: return "ANTHROPIC_API_KEY";
    case AIProvider::openai: return "OPENAI_API_KEY";
    case AIProvider::claudeCode: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> environmentKey(AIProvider provider, const platform::Environment& env) {
  const std::optional<std::string> variable = environmentVariable(provider);
  if (!variable) return std::nullopt;
  std::optional<std::string> value = platform::lookup(env, *variable);
  // A variable that is set but empty must not hide the stored key.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace cvn::ai::AIKeyStore
