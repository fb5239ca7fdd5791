#pragma once
// The built-in purchasing-power tables as constant arrays, generated into ppp_tables.cpp by
// scripts/generate_ppp_tables.py. Internal to the pricing layer: PPPTable and PPPMath turn them
// into the dictionaries the rest of the program reads. Constants; thread-safe.

#include <array>
#include <string_view>

namespace cvn::pricing::tables {

struct Factor {
  std::string_view territory;
  double value;
};

struct Currency {
  std::string_view territory;
  std::string_view currency;
};

// The date of the factors' data, yyyy-MM-dd.
extern const std::string_view kFactorsAsOf;
// Units of the territory's currency that buy what one US dollar buys in the United States.
extern const std::array<Factor, 200> kFactors;
// The currency in which a territory's factor is counted, where it is not the store currency.
extern const std::array<Currency, 112> kCurrencyOverrides;
// Published reference price levels.
extern const std::array<Factor, 20> kPublishedLevels;

}  // namespace cvn::pricing::tables
