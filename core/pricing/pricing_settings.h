#pragma once
// PricingSettings: the purchasing-power settings every pricing tool shares, the desktop program's
// planner and verification as much as `cvn ppp-prices` and `cvn verify-prices`: the floor, the
// price level at or above which a market keeps Apple's price, and whether subscriptions are
// planned. They live in the shared preferences under "ppp.floor" (0.25, from 0 to 0.9),
// "ppp.maxLevel" (0.6, from 0.2 to 1.2) and "ppp.includeSubscriptions" (true), so a change made by
// one tool holds for all. A plain value; load and save throw what the preferences throw
// (platform::PreferencesError for a malformed file, std::system_error when it cannot be read or
// written), nothing else throws.

#include <optional>
#include <string_view>

#include "core/platform/preferences.h"
#include "core/pricing/ppp.h"

namespace cvn::pricing {

struct PricingSettings {
  // The values a number setting may take, both bounds included.
  struct Range {
    double low;
    double high;
    // False for NaN.
    constexpr bool contains(double value) const { return value >= low && value <= high; }
  };

  // The settings one at a time, as they are stored.
  enum class Key { floor, maxLevel, includeSubscriptions };

  static constexpr std::string_view kFloorKey = "ppp.floor";
  static constexpr std::string_view kMaxLevelKey = "ppp.maxLevel";
  static constexpr std::string_view kIncludeSubscriptionsKey = "ppp.includeSubscriptions";
  static constexpr Range kFloorRange{0, 0.9};
  static constexpr Range kMaxLevelRange{0.2, 1.2};

  double floor = PPP::Options{}.floor;        // lowest share of Apple's automatic price a price may take
  double maxLevel = PPP::Options{}.maxLevel;  // price level at or above which a market keeps Apple's price
  bool includeSubscriptions = true;           // subscriptions are planned too
  // Equal only when all three are exactly equal.
  friend bool operator==(const PricingSettings&, const PricingSettings&) = default;

  // The planner's options: the floor and the maximum level.
  PPP::Options options() const { return PPP::Options{floor, maxLevel}; }

  // The stored settings. A missing key, and a stored value that is not a number within its range
  // (not a flag for includeSubscriptions), read as the default: no tool ever stores such a value.
  static PricingSettings load(const platform::Preferences& preferences);
  // Stores the setting `key` only; the others stay as stored, so a change another tool made
  // meanwhile is kept.
  void save(platform::Preferences& preferences, Key key) const;

  // A number setting written as text (an option's value, a stored JSON number): the whole text a
  // decimal number in the C locale's syntax, without a leading '+', within `range`; else nullopt.
  static std::optional<double> parseNumber(std::string_view text, Range range);
};

}  // namespace cvn::pricing
