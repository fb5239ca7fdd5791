#pragma once
// PPP: purchasing-power pricing of one priced item (the app's price, an in-app purchase or a
// subscription). The planner proposes for every territory a price point that follows the
// territory's price level instead of Apple's exchange-rate equalization of the US price, never
// below a share of Apple's own price, with markets at a high price level keeping Apple's price; the
// schedule writes turn a plan into change items: the item's price check, then one POST replacing
// the whole price schedule of an in-app purchase or the app, or the subscription price writes.
// Free functions without state; the values are plain. planItem throws the client's api::ASCError
// (and platform::CancellationError); plan() never throws (an unplannable item carries `error`);
// changeItems/scheduleItem throw api::ASCError for the refusals they name; scheduleBody never
// throws.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/api/ordered_json.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/pricing/ppp_math.h"
#include "core/pricing/price_ladders.h"
#include "core/pricing/price_state.h"
#include "core/pricing/priced_item.h"

namespace cvn::pricing::PPP {

struct Options {
  double floor = 0.25;    // lowest share of Apple's automatic price a planned price may take
  double maxLevel = 0.6;  // price level at or above which a territory keeps Apple's price
  friend bool operator==(const Options&, const Options&) = default;
};

// One territory whose price the plan changes.
struct Change {
  std::string territory{};
  std::string currency{};  // the territory's store currency
  double from = 0;         // the price in force now
  double to = 0;           // the planned ladder point's price
  double level = 0;        // the territory's price level
  double pppTarget = 0;    // US price x level x rate, before the floor
  double usdEquivalent = 0;
  double percentChange = 0;  // one decimal; 0 when the price now is 0
  bool floored = false;      // the floor set the target
  std::vector<std::string> warnings{};
  std::string pricePointID{};  // the planned point, for this item

  static constexpr auto fields =
      api::fields(api::field("territory", &Change::territory), api::field("currency", &Change::currency),
                  api::field("from", &Change::from), api::field("to", &Change::to), api::field("level", &Change::level),
                  api::field("ppp_target", &Change::pppTarget), api::field("usd_equivalent", &Change::usdEquivalent),
                  api::field("percent_change", &Change::percentChange), api::field("floored", &Change::floored),
                  api::field("warnings", &Change::warnings), api::field("price_point_id", &Change::pricePointID));
  api::OrderedJSON toJSON() const;
  friend bool operator==(const Change&, const Change&) = default;
};

// The plan of one item.
struct ItemPlan {
  PricedItem item{};
  std::optional<double> usaPrice{};  // absent when the price list could not be planned from
  std::vector<Change> changes{};     // in territory order
  // Territory (never "USA") -> the point it is to carry: every accepted territory and, for in-app
  // purchases and the app, every kept manual price; for those two kinds exactly the territories
  // with a custom price after the write.
  std::map<std::string, std::string> desired{};
  std::vector<std::string> skippedRich{};    // level at or above maxLevel: Apple's price
  std::vector<std::string> skipped{};        // could not be planned
  std::vector<std::string> currentManual{};  // manual prices now, sorted
  std::optional<std::string> error{};        // why nothing of the item can be planned
  // The error is that there is no US price above 0 to derive from. Not printed.
  bool noBasePrice = false;

  static constexpr auto fields =
      api::fields(api::field("item", &ItemPlan::item), api::field("usa_price", &ItemPlan::usaPrice),
                  api::field("changes", &ItemPlan::changes), api::field("desired", &ItemPlan::desired),
                  api::field("skipped_rich", &ItemPlan::skippedRich), api::field("skipped", &ItemPlan::skipped),
                  api::field("current_manual", &ItemPlan::currentManual), api::field("error", &ItemPlan::error));
  api::OrderedJSON toJSON() const;
  friend bool operator==(const ItemPlan&, const ItemPlan&) = default;

  // Not a subscription, and the territories of `desired` differ from `currentManual`: the write
  // adds or removes custom prices even where no price changes.
  bool customSetChanges() const;
  // No error, and changes or customSetChanges().
  bool needsWrite() const;
  // The app's own price without a US price above 0: the app is free, there is nothing to reprice.
  bool isFreeApp() const { return item.kind == PriceKind::app && noBasePrice; }
};

// The plan and the prices it was planned from (which changeItems needs).
struct PlannedItem {
  ItemPlan plan{};
  PriceState state{};
};

// Reads the item's prices for `today` (yyyy-MM-dd), completes Apple's automatic prices from the
// equalizations of its US point, and plans. Read failures are thrown.
PlannedItem planItem(const PricedItem& item, const Options& options, const PPPMath& math,
                     const std::map<std::string, std::string>& currencies, const PriceLadders& ladders,
                     client::ASCClient& client, std::string_view today, std::chrono::system_clock::time_point now,
                     std::stop_token stop);

// Plans from `state`, reading the ladders of its territories (from the cache while fresh, at `now`).
// An item that cannot be planned comes back with `error`.
ItemPlan plan(const PricedItem& item, const PriceState& state, const Options& options, const PPPMath& math,
              const std::map<std::string, std::string>& currencies, const PriceLadders& ladders,
              client::ASCClient& client, std::chrono::system_clock::time_point now, std::stop_token stop);

// plan() in two steps, for a caller that reads the ladders itself: startPlan gives the plan with
// `error` when the state cannot be planned from (then it is the whole plan), else with `usaPrice`;
// the ladders of territoriesToPlan(state) are then needed, and finishPlan plans with them.
// `failure` is the first of those territories, in that order, whose ladder is missing because its
// last read failed: the error of a plan with too few ladders names it and its reason.
ItemPlan startPlan(const PricedItem& item, const PriceState& state);
std::vector<std::string> territoriesToPlan(const PriceState& state);
// The ladder of a territory; nullptr when it has none.
using LadderLookup = std::function<const PriceLadders::Cached*(const std::string& territory)>;
void finishPlan(ItemPlan& plan, const PriceState& state, const Options& options, const PPPMath& math,
                const std::map<std::string, std::string>& currencies, const LadderLookup& ladders,
                const std::optional<PriceLadders::Failure>& failure);

// The items of a plan that needs a write (none otherwise): the price check, then the write items,
// all in the group named by the item's id. A refusal of scheduleItem is thrown, and nothing is
// returned.
std::vector<changes::ChangeItem> changeItems(const ItemPlan& plan, const PriceState& state, std::string_view appID,
                                             std::chrono::system_clock::time_point now);

// The write items of one item, without its price check: for a subscription the subscription price
// writes of its changes from the UTC day after tomorrow; for an in-app purchase or the app one POST
// of a new price schedule. Throws api::ASCError notFound "<product ID>: USA price point not found"
// and invalidInput "<product ID>: desired price points missing; refusing to submit an incomplete
// schedule", and invalidInput for a subscription id that is not one path segment.
std::vector<changes::ChangeItem> scheduleItem(const ItemPlan& plan, const PriceState& state, std::string_view appID,
                                              std::chrono::system_clock::time_point now);

// The body of a new price schedule of an in-app purchase (kind iap) or the app (any other kind):
// base territory "USA", manual prices "${localPrice_<n>}" inline, the US point first, then the
// entries of `desired` other than "USA" by territory code.
api::JSONValue scheduleBody(const PricedItem& item, std::string_view usaPointID,
                            const std::map<std::string, std::string>& desired, std::string_view appID);

}  // namespace cvn::pricing::PPP
