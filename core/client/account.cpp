/*
 * Turns accounts into JSON, printed text and summaries without private keys, and decides which
 * account to use. The choice in resolve goes from an explicit selector to the environment, then to
 * the stored default and last to a sole stored account; the first source that yields an account
 * ends it. Stored accounts come from the CredentialStore that the caller passes in, and
 * environment values go through one lookup that treats an empty variable as unset.
 */
#include "core/client/account.h"

#include <ostream>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/api/encoding.h"
#include "core/client/account_selection.h"
#include "core/client/credential_store.h"
#include "core/client/key_file.h"
#include "core/platform/files.h"
#include "core/platform/folders.h"
#include "core/platform/text.h"

namespace cvn::client {
// ---- Account ----

AccountSummary Account::summary() const {
  // The initialisers follow the field order of AccountSummary; keyID and issuerID are both
  // strings, so swapping them would still compile.
  AccountSummary s{name, credentials.keyID, credentials.issuerID, false, std::nullopt};
  if (reportsCredentials) s.reportsKeyID = reportsCredentials->keyID;
  return s;
}

std::string Account::toJSONText() const { return api::encode(*this).compact(); }

Account Account::fromJSONText(std::string_view text) { return api::decode<Account>(text); }

// The credentials go through their own stream operator, so hiding the private keys depends on that
// operator.
std::ostream& operator<<(std::ostream& out, const Account& account) {
  out << "Account{name: " << account.name << ", credentials: " << account.credentials;
  if (account.reportsCredentials) out << ", reportsCredentials: " << *account.reportsCredentials;
  return out << "}";
}

// ---- AccountSummary ----

std::string AccountSummary::toJSONText() const { return api::encode(*this).compact(); }

AccountSummary AccountSummary::fromJSONText(std::string_view text) { return api::decode<AccountSummary>(text); }

std::vector<AccountSummary> AccountSummary::list(CredentialStore& store) {
  const auto defaultKey = store.defaultKeyID();
  std::vector<AccountSummary> summaries;
  for (const auto& account : store.accounts()) {
    auto s = account.summary();
    // With no default key the left side is false and no summary is marked.
    s.isDefault = defaultKey && *defaultKey == account.credentials.keyID;
    summaries.push_back(std::move(s));
  }
  return summaries;
}

std::ostream& operator<<(std::ostream& out, const AccountSummary& summary) { return out << summary.toJSONText(); }

// ---- AccountSelection ----

namespace AccountSelection {
namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return platform::canonicallyEqual(platform::lowercased(a), platform::lowercased(b));
}

}  // namespace

std::optional<std::string> environmentValue(const std::vector<std::string>& names, const platform::Environment& env) {
  for (const auto& name : names) {
    auto value = platform::lookup(env, name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<EnvironmentKeyFile> environmentKeyFile(const platform::Environment& env) {
  // One variable is asked for at a time so that the result can name the one that supplied the
  // path; CVN_P8_PATH wins when both are set.
  for (const std::string variable : {"CVN_P8_PATH", "APPSTORE_P8_KEY_PATH"}) {
    if (auto path = environmentValue({variable}, env)) {
      return EnvironmentKeyFile{variable, KeyFile::expandHome(*path, platform::Folders::fromEnvironment(env).home)};
    }
  }
  return std::nullopt;
}

std::optional<Account> environmentAccount(const platform::Environment& env) {
  auto keyID = environmentValue({"CVN_KEY_ID", "APPSTORE_KEY_ID"}, env);
  auto issuerID = environmentValue({"CVN_ISSUER_ID", "APPSTORE_ISSUER_ID"}, env);
  auto keyFile = environmentKeyFile(env);
  // All three parts are needed, and the key file is read only after this test, so a lone
  // CVN_KEY_ID leaves the choice to the store.
  if (!keyID || !issuerID || !keyFile) return std::nullopt;
  std::string pem = KeyFile::read(keyFile->path);
  return Account{"environment", ASCCredentials{*issuerID, *keyID, std::move(pem)}, std::nullopt};
}

std::optional<Account> match(const std::string& text, CredentialStore& store) {
  for (auto& account : store.accounts()) {
    if (equalIgnoringCase(account.name, text) || equalIgnoringCase(account.credentials.keyID, text)) return account;
  }
  return std::nullopt;
}

Account resolve(const std::optional<std::string>& selector, CredentialStore& store, const platform::Environment& env) {
  // A selector that matches nothing ends in an error rather than falling through to the
  // environment or the default.
  if (selector) {
    if (auto account = match(*selector, store)) return std::move(*account);
    throw api::ASCError::notFound("No account named \"" + *selector + "\"; run `cvn account list`");
  }
  if (auto account = environmentAccount(env)) return std::move(*account);

  auto accounts = store.accounts();
  const auto defaultKey = store.defaultKeyID();
  if (defaultKey) {
    for (auto& account : accounts) {
      // An account is moved out only when the function returns here, so a default key that matches
      // nothing leaves the list whole for the count below.
      if (account.credentials.keyID == *defaultKey) return std::move(account);
    }
  }
  if (accounts.size() == 1) return std::move(accounts.front());
  if (accounts.empty()) throw api::ASCError::invalidCredentials("No App Store Connect account; run `cvn account add`");
  std::vector<std::string> names;
  for (const auto& account : accounts) names.push_back(account.name);
  throw api::ASCError::ambiguous("No default account and several exist", std::move(names));
}

}  // namespace AccountSelection
}  // namespace cvn::client
