/*
 * Reads the shared pricing settings from the preferences and writes them back one key at a time.
 * Loading starts from a default-constructed value and replaces a field only when its stored value
 * is usable, while what the preferences throw passes through to the caller.
 */
#include "core/pricing/pricing_settings.h"

#include <string>

#include "core/platform/numbers.h"

namespace cvn::pricing {

namespace {

double storedNumber(const platform::Preferences& preferences, std::string_view key, PricingSettings::Range range,
                    double fallback) {
  const std::optional<std::string> json = preferences.getJSON(std::string(key));
  if (!json) return fallback;
  // Text that is no number and a number out of range both end in the fallback: a stored floor of
  // 0.95 exceeds 0.9 and gives 0.25.
  return PricingSettings::parseNumber(*json, range).value_or(fallback);
}

}  // namespace

std::optional<double> PricingSettings::parseNumber(std::string_view text, Range range) {
  const std::optional<double> value = platform::parseDouble(text);
  if (!value || !range.contains(*value)) return std::nullopt;
  return value;
}

PricingSettings PricingSettings::load(const platform::Preferences& preferences) {
  PricingSettings settings;
  // The field still holds its default when it is passed, so the defaults are stated only in the
  // struct.
  settings.floor = storedNumber(preferences, kFloorKey, kFloorRange, settings.floor);
  settings.maxLevel = storedNumber(preferences, kMaxLevelKey, kMaxLevelRange, settings.maxLevel);
  settings.includeSubscriptions =
      preferences.getBool(std::string(kIncludeSubscriptionsKey)).value_or(settings.includeSubscriptions);
  return settings;
}

void PricingSettings::save(platform::Preferences& preferences, Key key) const {
  switch (key) {
    case Key::floor:
      preferences.setJSON(std::string(kFloorKey), platform::formatDouble(floor));
      return;
    case Key::maxLevel:
      preferences.setJSON(std::string(kMaxLevelKey), platform::formatDouble(maxLevel));
      return;
    case Key::includeSubscriptions:
      preferences.setBool(std::string(kIncludeSubscriptionsKey), includeSubscriptions);
      return;
  }
}

}  // namespace cvn::pricing
