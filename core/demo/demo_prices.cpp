/*
 * Turns the built-in price text into ladders, territories and equalized tiers, and answers price
 * questions from them. parse splits the text into lines and words and hands each line to the
 * reader for its first letter; tables() keeps the result for the whole process. Look-ups go from
 * territory to ladder index to ladder, and a tier is an offset from the ladder's first tier.
 * Price-point identifiers carry territory and tier, so decoding one ends in the same look-up.
 */
#include "core/demo/demo_prices.h"

#include <cmath>
#include <utility>

#include "core/api/price_point_id.h"
#include "core/demo/demo_prices_internal.h"
#include "core/platform/numbers.h"

namespace cvn::demo::DemoPrices {
namespace {

// Drops empty pieces, so repeated separators count as one: "1,,3" gives "1" and "3". The pieces
// are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::optional<Ladder> readLadder(const std::vector<std::string_view>& words) {
  if (words.size() < 3) return std::nullopt;
  Ladder ladder;
  auto first = parseInteger(words[1]);
  if (!first) return std::nullopt;
  ladder.first = *first;
  // One price that does not read rejects the whole line; skipping it would shift the tiers of the
  // prices after it.
  for (std::string_view piece : split(words[2], ",")) {
    auto price = platform::parseDouble(piece);
    if (!price) return std::nullopt;
    ladder.prices.push_back(*price);
  }
  return ladder;
}

std::optional<Territory> readTerritory(const std::vector<std::string_view>& words) {
  if (words.size() < 5) return std::nullopt;
  auto iap = parseInteger(words[3]);
  auto subscription = parseInteger(words[4]);
  if (!iap || !subscription) return std::nullopt;
  return Territory{std::string(words[2]), *iap, *subscription};
}

std::optional<std::map<std::string, std::int64_t>> readPairs(std::string_view text) {
  std::map<std::string, std::int64_t> pairs;
  for (std::string_view pair : split(text, ",")) {
    auto parts = split(pair, ":");
    if (parts.size() < 2) return std::nullopt;
    auto tier = parseInteger(parts[1]);
    if (!tier) return std::nullopt;
    // A territory named twice keeps its last tier.
    pairs[std::string(parts[0])] = *tier;
  }
  return pairs;
}

}  // namespace

std::optional<std::int64_t> parseInteger(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this test "+-1" would read as -1 once its plus sign is gone.
    if (text.starts_with('-')) return std::nullopt;
  }
  return platform::parseInt64(text);
}

Tables parse(std::string_view text) {
  Tables tables;
  for (std::string_view line : split(text, "\n")) {
    std::vector<std::string_view> words = split(line, " \t");
    if (words.empty()) continue;
    if (words[0] == "L") {
      // A ladder's index is its place among the accepted "L" lines, and the "T" lines refer to
      // ladders by that index.
      if (auto ladder = readLadder(words)) tables.ladders.push_back(std::move(*ladder));
    } else if (words[0] == "T") {
      if (auto territory = readTerritory(words)) tables.territories[std::string(words[1])] = std::move(*territory);
    } else if (words[0] == "E" && words.size() >= 4) {
      auto tier = parseInteger(words[2]);
      auto pairs = readPairs(words[3]);
      if (tier && pairs) tables.equalizations[std::string(words[1])][*tier] = std::move(*pairs);
    }
  }
  return tables;
}

std::optional<double> Ladder::price(std::int64_t tier) const {
  // Compared without forming tier - first, which could overflow for far-off tiers.
  if (tier < first || tier > last()) return std::nullopt;
  // With first 10001, tier 10003 is prices[2]. An empty ladder has last() below first, so the test
  // above has already returned.
  return prices[static_cast<std::size_t>(tier - first)];
}

const Tables& tables() {
  static const Tables built = parse(priceText);
  return built;
}

const Ladder* ladder(pricing::PriceKind kind, std::string_view territory) {
  const Tables& all = tables();
  auto found = all.territories.find(territory);
  if (found == all.territories.end()) return nullptr;
  std::int64_t index = kind == pricing::PriceKind::subscription ? found->second.subscription : found->second.iap;
  // parse stores indexes unchecked, so the range is tested here, before the access.
  if (index < 0 || index >= static_cast<std::int64_t>(all.ladders.size())) return nullptr;
  return &all.ladders[static_cast<std::size_t>(index)];
}

std::optional<std::int64_t> usaTier(pricing::PriceKind kind, double price) {
  const Ladder* usa = ladder(kind, "USA");
  if (!usa) return std::nullopt;
  for (std::size_t i = 0; i < usa->prices.size(); ++i) {
    // Compares with a tolerance because a computed price need not be the same double as the one
    // read from the text.
    if (std::fabs(usa->prices[i] - price) < 0.001) return usa->first + static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

std::string pricePointID(std::string_view subject, std::string_view territory, std::int64_t tier) {
  api::PricePointID id;
  id.json = "{\"s\":\"" + std::string(subject) + "\",\"t\":\"" + std::string(territory) + "\",\"p\":\"" +
            std::to_string(tier) + "\"}";
  return id.encoded();
}

std::optional<PricePoint> decodePricePointID(std::string_view id, pricing::PriceKind kind) {
  auto parsed = api::PricePointID::parse(id);
  if (!parsed) return std::nullopt;
  // The identifier holds its tier as text, so it can still fail to be a number here.
  auto tier = parseInteger(parsed->tier);
  if (!tier) return std::nullopt;
  const Ladder* found = ladder(kind, parsed->territory);
  if (!found) return std::nullopt;
  auto price = found->price(*tier);
  if (!price) return std::nullopt;
  return PricePoint{parsed->territory, *tier, *price};
}

}  // namespace cvn::demo::DemoPrices
