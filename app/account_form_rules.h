#pragma once
// The rules of the account form that need no window: when Save may be pressed, how the key ID is
// read from a key file's name, and how a key file is read. Pure functions, safe on any thread;
// readKeyFile throws KeyFileError and nothing else.

#include <optional>
#include <stdexcept>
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

// True when `issuerID` (already trimmed) is a whole UUID in hexadecimal digits of either case with
// its four dashes; a line break before or after it fails.
bool isIssuerID(const QString& issuerID);

// Save may be pressed: a name (new accounts only), an issuer ID, a key ID and a key file.
bool canSave(const Entry& entry);

// The key ID in a key file's name: the letters and digits after a leading "AuthKey_" (letter case
// as written) in the name without its extension, up to the first other character
// ("AuthKey_AB12 (1).p8" gives "AB12"); nullopt when the name does not start that way.
std::optional<QString> keyIDFromFileName(const QString& fileName);

// A key file that could not be read; what() is the line the form shows:
// "Could not read <file name>: <reason>".
class KeyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text of the local key file at `path`, exactly as stored. Refused: anything but a
// regular file, more than 64 KiB (no key is that large), text that is not UTF-8. The text is a
// secret: it never appears in an error.
std::string readKeyFile(const QString& path);

}  // namespace cvn::app::AccountFormRules
