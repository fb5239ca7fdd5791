/*
 * Plans new price points for one item from its current prices, the purchasing-power math and the
 * price ladders. plan() chains startPlan, a ladder read for territoriesToPlan and finishPlan,
 * while planItem loads the price state first. finishPlan checks that enough ladders arrived, then
 * calls planTerritory once per territory, and each call adds to the same ItemPlan. It dereferences
 * usaPrice, so it may run only after a startPlan that left no error. Planning problems end up in
 * the plan's error or skip lists, and the write decision is taken later from those fields by
 * needsWrite.
 */
#include "core/pricing/ppp.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/api/price_point_id.h"
#include "core/platform/numbers.h"

namespace cvn::pricing::PPP {

namespace {

// Two prices within this distance are the same price.
constexpr double kTolerance = 0.001;
// A plan needs ladders for at least this share of its territories.
constexpr double kCoverage = 0.9;

api::OrderedJSON texts(const std::vector<std::string>& values) {
  api::OrderedJSON array = api::OrderedJSON::array();
  for (const std::string& value : values) array.push(value);
  return array;
}

// (to - from) / from in percent with one decimal, halves away from zero; 0 from a price of 0.
double percentChange(double from, double to) {
  if (from == 0) return 0;
  // Scaling by 1000 before rounding and dividing by 10 after keeps one decimal: from 4.99 to 1.99
  // gives -601.2, rounded to -601, so -60.1.
  const double value = std::round((to - from) / from * 1000) / 10;
  return std::isfinite(value) ? value : 0;
}

// One territory's planning, adding to `result`.
void planTerritory(const std::string& territory, const PriceState::Current& current, double usaPrice,
                   const PricedItem& item, const PriceState& state, const Options& options, const PPPMath& math,
                   const std::map<std::string, std::string>& currencies, const PriceLadders::Cached& ladder,
                   ItemPlan& result) {
  // For an in-app purchase or the app, `desired` is the full list of custom prices after the
  // write, so a manual price left out of it would be dropped. A manual price without a point ID
  // cannot be carried over.
  auto keepManualPrice = [&] {
    if (item.kind != PriceKind::subscription && state.manualTerritories.contains(territory) && current.pointID) {
      result.desired[territory] = *current.pointID;
    }
  };
  auto skip = [&] {
    result.skipped.push_back(territory);
    keepManualPrice();
  };

  auto currency = currencies.find(territory);
  if (currency == currencies.end()) return skip();
  const std::string& storeCurrency = currency->second;
  // No factor, no rate of the purchasing-power currency, or a level outside 0.05 to 2.
  const std::optional<double> level = math.level(territory, storeCurrency);
  if (!level) return skip();
  // The bound is inclusive: with the default maxLevel of 0.6, a level of exactly 0.6 counts as
  // rich.
  if (*level >= options.maxLevel) {
    // Not kept: the schedule write returns the territory to Apple's price.
    result.skippedRich.push_back(territory);
    return;
  }
  // The level may have been worked out with an override currency, so having a level does not prove
  // that the store currency has a rate.
  const std::optional<double> rate = math.rate(storeCurrency);
  if (!rate) return skip();
  auto automatic = state.automatic.find(territory);
  // Without Apple's price there is neither a floor nor an upper limit to hold the planned price
  // to.
  if (automatic == state.automatic.end()) return skip();
  const double applePrice = automatic->second;

  // With a US price of 9.99, level 0.4 and rate 5 the target is 19.98. If Apple's price is 59.90,
  // the default floor is 14.975 and the target stands; at level 0.2 it would be 9.99, and the
  // floor takes over.
  const double pppTarget = *rate * (usaPrice * *level);
  const double floorPrice = options.floor * applePrice;
  const double target = pppTarget <= floorPrice ? floorPrice : pppTarget;

  // Finds nothing when the ladder is empty or when all its points fall in the price band the
  // search leaves out.
  std::optional<std::size_t> index = math.nearestIndex(ladder.prices, storeCurrency, target);
  if (!index) return skip();
  // The nearest point can lie just under the floor: for a target and floor of 14.975, 14.90 is
  // closer than 15.90, and the second search then moves to 15.90. If that search finds nothing,
  // the low point stays and is refused below.
  if (ladder.prices[*index] < floorPrice - kTolerance) {
    // The nearest point at or above the floor, when there is one.
    if (std::optional<std::size_t> rematch = math.nearestIndex(ladder.prices, storeCurrency, target,
                                                               floorPrice - kTolerance)) {
      index = rematch;
    }
  }
  const double price = ladder.prices[*index];
  const bool acceptable = price > 0 && price >= floorPrice - kTolerance && price <= applePrice + kTolerance;
  // A refused price is not listed in `skipped`; the territory just keeps its manual price, if it
  // has one.
  if (!acceptable) return keepManualPrice();

  // A cached ladder may have been read for another item of the same kind.
  std::optional<api::PricePointID> parsed = api::PricePointID::parse(ladder.id(*index));
  // The point ID names the item it belongs to, so it is rewritten for this item before it goes
  // into the plan.
  std::optional<api::PricePointID> own = parsed ? parsed->replacingSubject(item.id) : std::nullopt;
  if (!own) return skip();
  const std::string pointID = own->encoded();
  // Recorded before the price comparison, so a custom price that is already right stays in the
  // schedule. A territory now on Apple's price is also entered here, which customSetChanges
  // notices even when no Change follows.
  result.desired[territory] = pointID;

  if (std::abs(price - current.price) <= kTolerance) return;
  Change change;
  change.territory = territory;
  change.currency = storeCurrency;
  change.from = current.price;
  change.to = price;
  change.level = *level;
  change.pppTarget = pppTarget;
  // Taken from the ladder price and not from the target, so the warnings judge what a buyer would
  // pay: 19.90 at rate 5 is 3.98 dollars.
  change.usdEquivalent = change.to / *rate;
  change.percentChange = percentChange(change.from, change.to);
  // Strict, so a target that exactly equals the floor is not reported as floored.
  change.floored = pppTarget < floorPrice;
  change.warnings = math.warnings(territory, *level, change.usdEquivalent, usaPrice);
  change.pricePointID = pointID;
  result.changes.push_back(std::move(change));
}

}  // namespace

api::OrderedJSON Change::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("territory", territory)
      .set("currency", currency)
      .set("from", from)
      .set("to", to)
      .set("level", level)
      .set("ppp_target", pppTarget)
      .set("usd_equivalent", usdEquivalent)
      .set("percent_change", percentChange)
      .set("floored", floored)
      .set("warnings", texts(warnings))
      .set("price_point_id", pricePointID);
  return json;
}

api::OrderedJSON ItemPlan::toJSON() const {
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("item", item.toJSON());
  // The key is left out, not written as null, when there is no US price.
  if (usaPrice) json.set("usa_price", *usaPrice);
  api::OrderedJSON changeList = api::OrderedJSON::array();
  for (const Change& change : changes) changeList.push(change.toJSON());
  api::OrderedJSON points = api::OrderedJSON::object();
  for (const auto& [territory, point] : desired) points.set(territory, point);
  json.set("changes", std::move(changeList))
      .set("desired", std::move(points))
      .set("skipped_rich", texts(skippedRich))
      .set("skipped", texts(skipped))
      .set("current_manual", texts(currentManual))
      .setIf("error", error);
  return json;
}

bool ItemPlan::customSetChanges() const {
  if (item.kind == PriceKind::subscription) return false;
  std::set<std::string> custom;
  for (const auto& entry : desired) custom.insert(entry.first);
  // Compares territories only. A new point in a territory that is already custom makes no
  // difference here and shows up in `changes` instead.
  return custom != std::set<std::string>(currentManual.begin(), currentManual.end());
}

bool ItemPlan::needsWrite() const {
  // Must come first: a failed plan can have an empty `desired` beside a filled currentManual,
  // which customSetChanges would take for the removal of every manual price.
  if (error) return false;
  return !changes.empty() || customSetChanges();
}

ItemPlan startPlan(const PricedItem& item, const PriceState& state) {
  ItemPlan result;
  result.item = item;
  result.currentManual.assign(state.manualTerritories.begin(), state.manualTerritories.end());  // a sorted set

  if (state.current.size() < 2) {
    result.error = "price list came back with " + platform::formatInt(static_cast<std::int64_t>(state.current.size())) +
                   " territories; refusing to treat that as no changes";
    return result;
  }
  const std::optional<double> usaPrice = state.usaPrice();
  // Written as a negated comparison so that NaN is refused along with zero and negative prices.
  if (!usaPrice || !(*usaPrice > 0)) {
    result.error = "no USA base price; cannot derive PPP prices";
    result.noBasePrice = true;
    return result;
  }
  result.usaPrice = usaPrice;
  return result;
}

std::vector<std::string> territoriesToPlan(const PriceState& state) {
  std::vector<std::string> territories;
  for (const auto& entry : state.current) {
    // The US price is the base the other prices derive from, so it is not planned itself.
    if (entry.first != "USA") territories.push_back(entry.first);  // the map keeps them sorted
  }
  return territories;
}

void finishPlan(ItemPlan& result, const PriceState& state, const Options& options, const PPPMath& math,
                const std::map<std::string, std::string>& currencies, const LadderLookup& ladders,
                const std::optional<PriceLadders::Failure>& failure) {
  const std::vector<std::string> territories = territoriesToPlan(state);
  std::vector<const PriceLadders::Cached*> found;
  found.reserve(territories.size());
  std::size_t covered = 0;
  for (const std::string& territory : territories) {
    // Only pointers are kept, so the ladders behind the lookup must stay alive until the planning
    // loop below has ended. A null entry holds the place, keeping both lists in step by index.
    found.push_back(ladders(territory));
    if (found.back() && !found.back()->empty()) ++covered;
  }
  // With 174 territories the limit is 156.6, so 157 ladders are enough and 156 are not. An empty
  // ladder counts as missing.
  if (static_cast<double>(covered) < kCoverage * static_cast<double>(territories.size())) {
    result.error = "only " + platform::formatInt(static_cast<std::int64_t>(covered)) + " of " +
                   platform::formatInt(static_cast<std::int64_t>(territories.size())) +
                   " territories returned a price ladder";
    // Why the first missing ladder could not be read, where a read failed.
    if (failure) *result.error += " (" + failure->territory + ": " + failure->reason + ")";
    return;
  }
  // Used where a territory has no ladder: nearestIndex finds nothing in it, so the territory is
  // skipped unless an earlier check has already settled it.
  static const PriceLadders::Cached none;
  for (std::size_t i = 0; i < territories.size(); ++i) {
    planTerritory(territories[i], state.current.at(territories[i]), *result.usaPrice, result.item, state, options,
                  math, currencies, found[i] ? *found[i] : none, result);
  }
}

ItemPlan plan(const PricedItem& item, const PriceState& state, const Options& options, const PPPMath& math,
              const std::map<std::string, std::string>& currencies, const PriceLadders& ladders,
              client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop) {
  ItemPlan result = startPlan(item, state);
  // Returns before any ladder is requested.
  if (result.error) return result;
  PriceLadders::Answer answer =
      ladders.ladders(item.kind, item.id, territoriesToPlan(state), client, false, now, std::move(stop));
  std::map<std::string, PriceLadders::Cached> read;
  // This map owns the ladders that the lookup below points into, and it outlives the finishPlan
  // call.
  for (const auto& [territory, points] : answer.ladders) read.emplace(territory, PriceLadders::cached(points, now));
  finishPlan(
      result, state, options, math, currencies,
      [&](const std::string& territory) {
        auto it = read.find(territory);
        return it == read.end() ? nullptr : &it->second;
      },
      answer.failures.empty() ? std::nullopt : std::optional(answer.failures.front()));
  return result;
}

PlannedItem planItem(const PricedItem& item, const Options& options, const PPPMath& math,
                     const std::map<std::string, std::string>& currencies, const PriceLadders& ladders,
                     client::ASCClient& client, std::string_view today, std::chrono::system_clock::time_point now,
                     std::stop_token stop) {
  PlannedItem planned;
  planned.state = PriceState::load(item, client, today, stop);
  // Has to run before planning, because planTerritory skips a territory without an automatic
  // price.
  PriceState::fillAutomaticPrices(item.kind, client, planned.state, stop);
  planned.plan = plan(item, planned.state, options, math, currencies, ladders, client, now, std::move(stop));
  return planned;
}

}  // namespace cvn::pricing::PPP
