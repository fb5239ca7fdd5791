#pragma once
// The rules of the account form that need no window: when Save may be pressed and how the key ID
// is read from a key file's name. Reading the key file and the issuer ID's form are the core's
// (client::KeyFile, client::AccountAdd::isIssuerID). Pure functions, safe on any thread.

#include <optional>
#include <string>

#include <QString>

namespace cvn::app::AccountFormRules {

// What the form holds when Save is considered.
struct Entry {
  bool newAccount = true;  // false: a reports key for an existing account (no name)
  QString name;
  QString issuerID;
  QString keyID;
  bool hasPrivateKey = false;  // a key file was read (its text is not examined)
};

// `text` without the spaces and tabs at both ends; line breaks stay.
QString trimmed(const QString& text);

// Save may be pressed: a name (new accounts only), an issuer ID, a key ID and a key file.
bool canSave(const Entry& entry);

// The key ID in a key file's name: the letters and digits after a leading "AuthKey_" (letter case
// as written) in the name without its extension, up to the first other character
// ("AuthKey_AB12 (1).p8" gives "AB12"); nullopt when the name does not start that way.
std::optional<QString> keyIDFromFileName(const QString& fileName);

}  // namespace cvn::app::AccountFormRules
