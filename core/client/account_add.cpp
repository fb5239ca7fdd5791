/*
 * Checks an account, verifies its keys with the given transport and saves it, in an order that
 * leaves the store unchanged when the account is refused. add reads the stored accounts twice
 * before saving: once for the name, and again after the verification to find an entry with the
 * same key ID. The issuer ID checks stand apart; add does not call them.
 */
#include "core/client/account_add.h"

#include <utility>

#include "core/api/asc_error.h"
#include "core/platform/printable.h"
#include "core/platform/text.h"

namespace cvn::client::AccountAdd {

std::string checkedName(std::string_view name) {
  // Trimming comes first, so " \n " is reported as empty and only a control character left inside
  // the name reaches the second refusal.
  std::string trimmed = platform::trimWhitespace(name);
  if (trimmed.empty()) throw api::ASCError::invalidInput("The account name is empty; give a name");
  if (platform::holdsControlCharacter(trimmed)) {
    throw api::ASCError::invalidInput("The account name holds a line break or control character; give a plain name");
  }
  return trimmed;
}

void checkNameIsFree(const std::string& name, const std::string& keyID, const std::vector<Account>& accounts) {
  const std::string folded = platform::lowercased(name);
  for (const Account& stored : accounts) {
    // The entry with the same key ID is passed over, which lets an account be added again or
    // renamed.
    if (stored.credentials.keyID != keyID && platform::lowercased(stored.name) == folded) {
      throw api::ASCError::invalidInput("An account named \"" + platform::printable(stored.name) +
                                        "\" already exists (key " + platform::printable(stored.credentials.keyID) +
                                        "); choose another name");
    }
  }
}

bool isIssuerID(std::string_view issuerID) {
  if (issuerID.size() != 36) return false;
  for (std::size_t i = 0; i < issuerID.size(); ++i) {
    const char c = issuerID[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23; 32 digits and 4
    // dashes make the 36 checked above.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

void checkIssuerID(std::string_view issuerID) {
  if (!isIssuerID(issuerID)) {
    throw api::ASCError::invalidInput(
        "The issuer ID is not a UUID such as 57246542-96fe-1a63-e053-0824d011072a; copy it from Users and Access > "
        "Integrations in App Store Connect");
  }
}

Result add(Account account, CredentialStore& store, std::shared_ptr<HTTPTransport> transport,
           const AccountVerifier::Options& options, std::stop_token stop) {
  account.name = checkedName(account.name);
  // The keys as given are checked before the store is read: a key that cannot be read is refused
  // with its own message, whatever state the keychain is in.
  account.credentials.validate();
  if (account.reportsCredentials) account.reportsCredentials->validate();
  checkNameIsFree(account.name, account.credentials.keyID, store.accounts());

  AccountVerifier::verify(account.credentials, transport, options, stop);
  if (account.reportsCredentials) {
    AccountVerifier::verifyReportsKey(*account.reportsCredentials, transport, options, stop);
  }

  // Read again after the verification, which may have taken a while.
  Result result;
  for (const Account& stored : store.accounts()) {
    if (stored.credentials.keyID != account.credentials.keyID) continue;
    result.replaced = true;
    // Without this the save would drop the reports key of the entry it replaces.
    if (!account.reportsCredentials) account.reportsCredentials = stored.reportsCredentials;
  }
  store.save(account);

  const std::optional<std::string> defaultKey = store.defaultKeyID();
  bool hasDefault = false;
  if (defaultKey) {
    // The list is read after the save, so a default key equal to the new account's key ID counts
    // as existing.
    for (const Account& stored : store.accounts()) {
      if (stored.credentials.keyID == *defaultKey) hasDefault = true;
    }
  }
  if (!hasDefault) store.setDefaultKeyID(account.credentials.keyID);

  result.summary = account.summary();
  // defaultKey still holds the value from before setDefaultKeyID, hence the first test; when that
  // is false, hasDefault guarantees that defaultKey has a value to read.
  result.summary.isDefault = !hasDefault || *defaultKey == account.credentials.keyID;
  return result;
}

}  // namespace cvn::client::AccountAdd
