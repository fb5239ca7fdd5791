#pragma once
// Adding an account: the rules that the account form of the desktop program and `cvn account add`
// share. The name is checked and must not be another account's (ignoring case), the key (and the
// reports key, when given) is verified with App Store Connect before anything is stored, and the
// first account becomes the default. Reentrant; the store serialises its own writes. Throws
// api::ASCError: invalidInput for a name, the verifier's errors, the store's errors.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/account.h"
#include "core/client/account_verifier.h"
#include "core/client/credential_store.h"
#include "core/client/http.h"

namespace cvn::client::AccountAdd {

// The name as stored: trimmed of Unicode white space. ASCError invalidInput "The account name is
// empty; give a name" for a blank name, and "The account name holds a line break or control
// character; give a plain name" for one with control characters.
std::string checkedName(std::string_view name);

// Refuses a name that an account with another main key ID already has, compared ignoring case:
// two accounts of one name would make a choice by name pick one of them silently. ASCError
// invalidInput "An account named "<name>" already exists (key <key ID>); choose another name".
void checkNameIsFree(const std::string& name, const std::string& keyID, const std::vector<Account>& accounts);

// True when `issuerID` (trimmed of spaces and tabs by the caller) is a whole UUID in hexadecimal
// digits of either case with its four dashes, as App Store Connect shows issuer IDs; a line break
// before or after it fails.
bool isIssuerID(std::string_view issuerID);

// ASCError invalidInput when isIssuerID does not hold: "The issuer ID is not a UUID such as
// 57246542-96fe-1a63-e053-0824d011072a; copy it from Users and Access > Integrations in App Store
// Connect".
void checkIssuerID(std::string_view issuerID);

struct Result {
  AccountSummary summary;  // of the saved account, isDefault set
  bool replaced = false;   // an account with the same main key ID was stored before
};

// Checks the name, the keys as given (ASCCredentials::validate) and then, reading the store, that
// the name is free; verifies the main key and the reports key, then saves the account:
// an account with the same main key ID is replaced and, when `account` brings no reports key,
// keeps its own. When the store has no default account that exists, this one becomes the default.
// Nothing is stored when a check or a verification fails.
Result add(Account account, CredentialStore& store, std::shared_ptr<HTTPTransport> transport,
           const AccountVerifier::Options& options, std::stop_token stop);

}  // namespace cvn::client::AccountAdd
