#pragma once
// An App Store Connect account (a name, its API key and an optional reports key) and its listing
// form, AccountSummary, which never holds a key. Plain values, thread-safe to copy and read.
// Reading JSON throws api::DecodingError; printing an account never shows a private key.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_fields.h"
#include "core/client/asc_credentials.h"

namespace cvn::client {

class CredentialStore;
struct AccountSummary;

struct Account {
  std::string name;
  ASCCredentials credentials;                       // the main key; its key ID identifies the account
  std::optional<ASCCredentials> reportsCredentials;  // the second key for sales reports

  // The reports key when there is one, else the main key.
  const ASCCredentials& effectiveReportsCredentials() const {
    return reportsCredentials ? *reportsCredentials : credentials;
  }
  // The listing form, with isDefault false.
  AccountSummary summary() const;

  // JSON form: {"name", "credentials", "reportsCredentials"} in this order, compact;
  // "reportsCredentials" left out when absent. This text holds the private keys: it belongs in
  // the keychain only.
  std::string toJSONText() const;
  // Reads the JSON form: "name" and "credentials" required, "reportsCredentials" may be missing
  // or null, other members ignored.
  static Account fromJSONText(std::string_view text);

  static constexpr auto fields =
      api::fields(api::field("name", &Account::name), api::field("credentials", &Account::credentials),
                  api::field("reportsCredentials", &Account::reportsCredentials));

  bool operator==(const Account&) const = default;
};

// Prints the name and key IDs; private keys are hidden.
std::ostream& operator<<(std::ostream& out, const Account& account);

struct AccountSummary {
  std::string name;
  std::string keyID;
  std::string issuerID;
  bool isDefault = false;
  std::optional<std::string> reportsKeyID;

  // {"name", "key_id", "issuer_id", "default", "reports_key_id"} in this order, compact;
  // "reports_key_id" left out when absent.
  std::string toJSONText() const;
  static AccountSummary fromJSONText(std::string_view text);

  static constexpr auto fields = api::fields(
      api::field("name", &AccountSummary::name), api::field("key_id", &AccountSummary::keyID),
      api::field("issuer_id", &AccountSummary::issuerID), api::field("default", &AccountSummary::isDefault),
      api::field("reports_key_id", &AccountSummary::reportsKeyID));

  // The summaries of the store's accounts in the store's order; the one whose main key ID equals
  // the default key ID exactly is marked default. Asks for the default first; store errors pass on.
  static std::vector<AccountSummary> list(CredentialStore& store);

  bool operator==(const AccountSummary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AccountSummary& summary);

}  // namespace cvn::client
