#pragma once
// Which account a command of the command-line tool uses: the one named by the user, else the one
// described by the environment, else the default, else the only one. Stateless; thread-safe as far
// as the store is. Throws api::ASCError (notFound, invalidCredentials, ambiguous), the store's
// errors, and KeyFile::Error (a std::system_error) when the environment's key file cannot be read.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/client/account.h"
#include "core/client/credential_store.h"
#include "core/platform/environment.h"

namespace cvn::client::AccountSelection {

// The account for `selector` (a name or main key ID, compared ignoring case), or, without a
// selector, the environment's account, the default account, or the only account.
Account resolve(const std::optional<std::string>& selector, CredentialStore& store, const platform::Environment& env);

// The first account, in the store's order, whose name or else main key ID equals `text` ignoring
// case (a plain, locale-independent comparison).
std::optional<Account> match(const std::string& text, CredentialStore& store);

// The account "environment" made from CVN_KEY_ID / APPSTORE_KEY_ID, CVN_ISSUER_ID /
// APPSTORE_ISSUER_ID and the key file at CVN_P8_PATH / APPSTORE_P8_KEY_PATH (a leading "~" is the
// home folder); nullopt unless all three are set to non-empty values.
std::optional<Account> environmentAccount(const platform::Environment& env);

// The .p8 key file the environment names: the variable that names it (CVN_P8_PATH, else
// APPSTORE_P8_KEY_PATH, the first set to a non-empty value) and its path, a leading "~" taken as
// the home folder. Nullopt when neither is set.
struct EnvironmentKeyFile {
  std::string variable;
  std::filesystem::path path;
};
std::optional<EnvironmentKeyFile> environmentKeyFile(const platform::Environment& env);

// The value of the first of `names` that is set to a non-empty value, untrimmed.
std::optional<std::string> environmentValue(const std::vector<std::string>& names, const platform::Environment& env);

}  // namespace cvn::client::AccountSelection
