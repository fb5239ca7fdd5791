#pragma once
// SubscriptionPricing: the subscription price tools of one app. Reading a list of price points
// (such as the equalizations of a price point) into one LadderPoint per territory; the two plans of
// one subscription, chosen by product ID: equalizing its unpriced territories and matching its
// prices to the US price; and counting (and planning the removal of) its future-dated prices.
// The plans read through the client and write nothing: they return change items, for the caller's
// priced items (PricedItem::list, subscriptions included). The tools as the pricing screen and
// `cvn` run them list the app's items themselves and return the change set of the tool's command
// with the plan, and the notes the user is shown with it. Free functions without state; they
// throw api::ASCError (their refusals and the client's failures, unchanged) and
// platform::CancellationError.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_fields.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/pricing/ladder_point.h"
#include "core/pricing/price_ladders.h"
#include "core/pricing/priced_item.h"

namespace cvn::pricing::SubscriptionPricing {

// The change sets' commands of the plans below.
inline constexpr std::string_view kEqualizeCommand = "equalize-prices";
inline constexpr std::string_view kMatchUSCommand = "match-us-prices";
inline constexpr std::string_view kClearPendingCommand = "ppp-clear-subs";

// Every price point of the list at `path` (an API path beginning "/v"; all pages, "include" =
// "territory"), by territory: the point's linked territory, else the territory its id names;
// points without a territory or a readable customer price are skipped, and a later point of a
// territory replaces an earlier one.
std::map<std::string, LadderPoint> pricePoints(std::string_view path, client::ASCClient& client, std::stop_token stop);

// One planned change of one territory. JSON (api::encode): {"territory", "from" (only when
// present), "to"}.
struct TerritoryChange {
  std::string territory{};
  std::optional<double> from{};  // the price in force before; absent when the territory had none
  double to = 0;                 // the new price

  static constexpr auto fields =
      api::fields(api::field("territory", &TerritoryChange::territory), api::field("from", &TerritoryChange::from),
                  api::field("to", &TerritoryChange::to));
  friend bool operator==(const TerritoryChange&, const TerritoryChange&) = default;
};

// The plan of one subscription.
struct Plan {
  PricedItem subscription{};
  std::vector<TerritoryChange> changes{};  // by territory code
  std::vector<changes::ChangeItem> items{};
  std::vector<std::string> warnings{};
  std::optional<std::string> startDate{};  // yyyy-MM-dd; absent: the prices apply at once
};

// The subscription of `items` whose product ID is `productID`. Throws api::ASCError notFound
// "No subscription with product ID <productID>".
const PricedItem& subscription(std::string_view productID, const std::vector<PricedItem>& items);

// Every territory in which the subscription has no price row at all (preserved and future-dated
// rows count as prices) gets the equalization of its US price point: new prices from tomorrow (UTC)
// when the subscription is approved or on sale, else at once; no price check. Throws invalidInput
// "No USA price set yet; set a base price first" when no US price with a point is in force.
Plan planEqualizeUnpriced(std::string_view productID, const std::vector<PricedItem>& items, client::ASCClient& client,
                          std::chrono::system_clock::time_point now, std::stop_token stop);

// Every territory but the US is set to the equalization E of the US price U, or to the ladder point
// nearest U when that point's price P lies in [E / 2, E). Territories within 0.001 of their target
// stay; increases only with `allowIncrease`; a territory whose ladder lacks the equalized price,
// also after reading it again, is left unchanged with a warning. Approved or on sale: one PATCH
// from the day after tomorrow (UTC); otherwise one POST per territory at once, replacing the row in
// force. The subscription's price check goes first when there is anything to write. Throws
// invalidInput "USA price not set; set a base price first" when no US price with a point is in
// force.
Plan planMatchUS(std::string_view productID, const std::vector<PricedItem>& items, const PriceLadders& ladders,
                 bool allowIncrease, client::ASCClient& client, std::chrono::system_clock::time_point now,
                 std::stop_token stop);

// The number of a subscription's price rows that start after today (preserved rows included).
// JSON (api::encode): {"product_id", "pending"}.
struct PendingRow {
  std::string productID{};
  std::int64_t pending = 0;

  static constexpr auto fields =
      api::fields(api::field("product_id", &PendingRow::productID), api::field("pending", &PendingRow::pending));
  friend bool operator==(const PendingRow&, const PendingRow&) = default;
};

struct Pending {
  std::vector<PendingRow> rows{};            // one per subscription, in list order, zero counts too
  std::vector<changes::ChangeItem> items{};  // one independent clearing item per subscription with any
};

// The future-dated price rows (starting after the UTC day of `now`) of every subscription of
// `items`, and the items that delete them.
Pending pendingRows(const std::vector<PricedItem>& items, client::ASCClient& client,
                    std::chrono::system_clock::time_point now, std::stop_token stop);

// ---- The tools as the pricing screen and `cvn` run them ----

// A tool's change set: a new id, `command`, the planning account's key ID, the app, the empty
// platform (prices belong to the product), `items` (none is fine), created at `now`.
changes::ChangeSet toolChangeSet(std::string_view command, std::string_view accountKeyID, std::string_view appID,
                                 std::vector<changes::ChangeItem> items, std::chrono::system_clock::time_point now);

// A subscription's plan and the change set of its tool that carries the plan's items.
struct ToolPlan {
  Plan plan{};
  changes::ChangeSet changeSet{};
};

// planEqualizeUnpriced of `productID` over the app's priced items, as "equalize-prices".
ToolPlan equalizeChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                           std::string_view productID, std::chrono::system_clock::time_point now,
                           std::stop_token stop);
// planMatchUS of `productID` over the app's priced items, as "match-us-prices".
ToolPlan matchUSChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                          std::string_view productID, const PriceLadders& ladders, bool allowIncrease,
                          std::chrono::system_clock::time_point now, std::stop_token stop);

// The pending rows of the app's subscriptions and the change set "ppp-clear-subs" that clears them.
struct PendingPlan {
  Pending pending{};
  changes::ChangeSet changeSet{};
};
PendingPlan clearPendingChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                                  std::chrono::system_clock::time_point now, std::stop_token stop);

// "N territor(y|ies) change[, effective D].": "y" only for exactly one change.
std::string summaryLine(std::size_t changes, const std::optional<std::string>& startDate);
// What the user is told of a plan: its warnings in order, then its summary line.
std::vector<std::string> planNotes(const Plan& plan);
// "T scheduled price row(s) across K subscription(s)." with T the pending rows of all
// subscriptions and K the number of clearing items.
std::string pendingNote(const Pending& pending);

}  // namespace cvn::pricing::SubscriptionPricing
