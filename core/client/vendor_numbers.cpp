/*
 * Reads and writes one preference per key ID. The overloads without a preferences argument open
 * the shared ones and pass them on, and demo mode is tested before any preference is touched.
 */
#include "core/client/vendor_numbers.h"

#include "core/client/demo_mode.h"
#include "core/platform/text.h"

namespace cvn::client {

platform::Preferences sharedDefaults() { return platform::Preferences::shared(); }

namespace VendorNumbers {

std::string preferenceKey(const std::string& keyID) { return "vendorNumber." + keyID; }

std::optional<std::string> vendorNumber(const std::string& keyID, const platform::Preferences& preferences) {
  if (DemoMode::isEnabled()) return std::string(DemoMode::vendorNumber);
  auto value = preferences.getString(preferenceKey(keyID));
  // A stored empty text counts as absent, so callers never receive an empty number.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> vendorNumber(const std::string& keyID) {
  // Tested here as well, so that demo mode returns before the shared preferences are opened.
  if (DemoMode::isEnabled()) return std::string(DemoMode::vendorNumber);
  return vendorNumber(keyID, sharedDefaults());
}

void setVendorNumber(const std::optional<std::string>& number, const std::string& keyID,
                     platform::Preferences& preferences) {
  if (DemoMode::isEnabled()) return;
  const std::string trimmed = platform::trimSpacesAndTabs(number.value_or(std::string()));
  if (trimmed.empty()) {
    preferences.remove(preferenceKey(keyID));
  } else {
    preferences.setString(preferenceKey(keyID), trimmed);
  }
}

void setVendorNumber(const std::optional<std::string>& number, const std::string& keyID) {
  if (DemoMode::isEnabled()) return;
  // A named variable is needed because the overload takes a non-const reference, which cannot bind
  // to a temporary.
  auto preferences = sharedDefaults();
  setVendorNumber(number, keyID, preferences);
}

}  // namespace VendorNumbers
}  // namespace cvn::client
