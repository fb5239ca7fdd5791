#pragma once
// The vendor number that the sales reports of a key are requested with, kept per API key ID under
// "vendorNumber." + key ID in the preferences shared by the application and the command-line tool.
// In demo mode every key reads the demo account's number and nothing is written. Stateless and
// thread-safe; throws what platform::Preferences throws (a malformed or unwritable file).

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/preferences.h"

namespace cvn::client {

// The preferences shared by the application and the command-line tool.
platform::Preferences sharedDefaults();

namespace VendorNumbers {

// "vendorNumber." + keyID, letter case kept.
std::string preferenceKey(const std::string& keyID);

// The stored vendor number, unchanged; nullopt when missing or empty. Demo mode: DemoMode::vendorNumber.
std::optional<std::string> vendorNumber(const std::string& keyID, const platform::Preferences& preferences);
std::optional<std::string> vendorNumber(const std::string& keyID);

// Stores the number trimmed of spaces and tabs (not line breaks); an absent or blank number
// removes the preference. Demo mode: nothing happens.
void setVendorNumber(const std::optional<std::string>& number, const std::string& keyID,
                     platform::Preferences& preferences);
void setVendorNumber(const std::optional<std::string>& number, const std::string& keyID);

}  // namespace VendorNumbers
}  // namespace cvn::client
