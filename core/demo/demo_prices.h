#pragma once
// DemoPrices: the demo account's price knowledge, as App Store Connect has it: a currency and a
// ladder of price tiers per territory, and Apple's equalized tiers for a few United States tiers.
// Read from the built-in price text once per process, on first use (thread-safe); read-only
// afterwards, so every function may run on any thread. Nothing here throws: look-ups that find
// nothing give nullopt or nullptr.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pricing/price_kind.h"

namespace cvn::demo::DemoPrices {

// One price ladder: customer prices in the territory's currency, one per tier, tiers consecutive
// from `first`, strictly ascending.
struct Ladder {
  std::int64_t first = 0;
  std::vector<double> prices;

  // The price of `tier`, or nullopt outside the ladder.
  std::optional<double> price(std::int64_t tier) const;
  // The tier of the last price (first - 1 for an empty ladder).
  std::int64_t last() const { return first + static_cast<std::int64_t>(prices.size()) - 1; }
};

struct Territory {
  std::string currency;           // ISO 4217
  std::int64_t iap = 0;           // index of the ladder of in-app purchases and apps
  std::int64_t subscription = 0;  // index of the ladder of subscriptions
};

// Kind word ("iap", "subscription") -> United States tier -> territory -> equalized tier.
using Equalizations = std::map<std::string, std::map<std::int64_t, std::map<std::string, std::int64_t>>, std::less<>>;

struct Tables {
  std::vector<Ladder> ladders;                              // in the text's order
  std::map<std::string, Territory, std::less<>> territories;  // by three-letter code, ascending
  Equalizations equalizations;
};

// The tables of the built-in price text.
const Tables& tables();

// The territory's ladder for `kind` (the subscription ladder for subscriptions, the in-app ladder
// for in-app purchases and apps); nullptr for a territory the table lacks.
const Ladder* ladder(pricing::PriceKind kind, std::string_view territory);

// The first tier of the "USA" ladder of `kind` whose price is within 0.001 of `price`.
std::optional<std::int64_t> usaTier(pricing::PriceKind kind, double price);

// A price-point identifier: Base64 (standard alphabet, "=" removed) of {"s":subject,"t":territory,
// "p":"<tier>"}, subject and territory inserted as they are.
std::string pricePointID(std::string_view subject, std::string_view territory, std::int64_t tier);

struct PricePoint {
  std::string territory;
  std::int64_t tier = 0;
  double price = 0;

  bool operator==(const PricePoint&) const = default;
};

// What an identifier names on the ladder of `kind`: nullopt when it does not read, its tier is no
// integer, its territory is not in the table or its tier is not on the ladder. The subject is not
// looked at.
std::optional<PricePoint> decodePricePointID(std::string_view id, pricing::PriceKind kind);

}  // namespace cvn::demo::DemoPrices
