/*
 * Plans price changes for an app's subscriptions: it reads prices and price points from App Store
 * Connect, decides which territories should change, and hands the decisions to
 * SubscriptionPriceWrites to become request items. The three functions that return a change set
 * each list the app's items, run one planner and wrap its items; nothing is applied here. Both
 * territory planners start from the USA price in force and throw when it is missing or has no
 * price point, because the equalized prices are looked up by that point. One `now` is passed all
 * the way down, so the dates within a run agree.
 */
#include "core/pricing/subscription_pricing.h"

#include <cmath>
#include <set>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/price_point_id.h"
#include "core/api/product_records.h"
#include "core/api/utc_day.h"
#include "core/client/endpoint.h"
#include "core/platform/numbers.h"
#include "core/pricing/price_check.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_state.h"
#include "core/pricing/price_text.h"
#include "core/pricing/subscription_price_writes.h"

namespace cvn::pricing::SubscriptionPricing {

namespace {

// Two prices within this distance are the same price.
constexpr double kSamePrice = 0.001;
// A ladder holds the equalized price when one of its points is this close to it.
constexpr double kOnLadder = 0.005;

// The equalizations of a subscription's US price point: one point per territory.
std::map<std::string, LadderPoint> equalizations(const std::string& usaPointID, client::ASCClient& client,
                                                 std::stop_token stop) {
  // Lets the error through instead of dropping a payload: this ID is needed for a read at once,
  // and no plan can be made without the answer.
  client::checkPathSegment(usaPointID);
  return pricePoints("/v1/subscriptionPricePoints/" + usaPointID + "/equalizations", client, std::move(stop));
}

// A territory with no ladder counts the same as a ladder that lacks the price. For a price of
// 4.99, a point at 4.99 matches, while one at 5.00 is 0.01 away and does not.
bool holdsPrice(const std::map<std::string, std::vector<LadderPoint>>& ladders, const std::string& territory,
                double price) {
  auto ladder = ladders.find(territory);
  if (ladder == ladders.end()) return false;
  for (const LadderPoint& point : ladder->second) {
    if (std::abs(point.price - price) < kOnLadder) return true;
  }
  return false;
}

// The point of `ladder` nearest to `price`; on equal distance the earlier. `ladder` is not empty.
const LadderPoint& nearest(const std::vector<LadderPoint>& ladder, double price) {
  // The strict comparison below is what keeps the earlier point on a tie: for 5 among 4, 4.5 and
  // 5.5, both 4.5 and 5.5 are 0.5 away and 4.5 stays. The result refers into `ladder`, so it must
  // not outlive it.
  const LadderPoint* best = &ladder.front();
  for (const LadderPoint& point : ladder) {
    if (std::abs(point.price - price) < std::abs(best->price - price)) best = &point;
  }
  return *best;
}

// `pointID` made a point of `subscriptionID` (ladders are cached per kind, not per item).
std::optional<std::string> ownPoint(const std::string& pointID, const std::string& subscriptionID) {
  // Gives nothing when the ID cannot be parsed or its subject cannot be replaced. planMatchUS then
  // stays with the equalized point.
  std::optional<api::PricePointID> parsed = api::PricePointID::parse(pointID);
  std::optional<api::PricePointID> own = parsed ? parsed->replacingSubject(subscriptionID) : std::nullopt;
  if (!own) return std::nullopt;
  return own->encoded();
}

}  // namespace

// Reduces a list of price points to one per territory. Points without a known territory or a
// readable price are passed over silently, so the map can be smaller than the answer, or empty. If
// a territory occurs more than once, its last usable point wins.
std::map<std::string, LadderPoint> pricePoints(std::string_view path, client::ASCClient& client, std::stop_token stop) {
  auto document = client.list<api::PricePointAttributes>(
      client::Endpoint(std::string(path), {{"include", "territory"}, {"limit", "200"}}), std::move(stop));
  std::map<std::string, LadderPoint> points;
  for (const auto& point : document.data) {
    std::string territory;
    const api::Relationship::Linkage* linkage = point.linkage("territory");
    std::vector<api::ResourceIdentifier> targets = linkage ? linkage->identifiers() : std::vector<api::ResourceIdentifier>{};
    // The linked territory is preferred. The one encoded in the point's own ID is the fallback for
    // an answer without usable linkage.
    if (!targets.empty()) {
      territory = targets.front().id;
    } else if (std::optional<api::PricePointID> id = api::PricePointID::parse(point.id)) {
      territory = id->territory;
    } else {
      continue;
    }
    std::optional<double> price;
    if (point.attributes && point.attributes->customerPrice) price = readPrice(*point.attributes->customerPrice);
    if (!price) continue;
    points.insert_or_assign(territory, LadderPoint{point.id, *price});
  }
  return points;
}

// Compares the kind as well as the product ID, so another kind of item with the same ID is not
// returned. The result refers into `items`, which must stay alive while it is used; the planners
// copy it at once.
const PricedItem& subscription(std::string_view productID, const std::vector<PricedItem>& items) {
  for (const PricedItem& item : items) {
    if (item.kind == PriceKind::subscription && item.productID == productID) return item;
  }
  throw api::ASCError::notFound("No subscription with product ID " + std::string(productID));
}

// Fills in only the territories that have no price row at all, each at the equalized price of the
// current USA point. Existing prices are never changed, so every entry goes out without an old
// price.
Plan planEqualizeUnpriced(std::string_view productID, const std::vector<PricedItem>& items, client::ASCClient& client,
                          std::chrono::system_clock::time_point now, std::stop_token stop) {
  Plan plan;
  plan.subscription = subscription(productID, items);
  const PricedItem& item = plan.subscription;
  const std::vector<PriceReader::Row> rows = PriceReader::subscriptionPrices(item.id, client, stop);
  const std::string today = api::UTCDay::string(now);

  // Preserved rows are set aside before asking what is in force, so none of them can become the
  // base price. They count again in `priced` below.
  std::vector<PriceReader::Row> live;
  for (const PriceReader::Row& row : rows) {
    if (!row.preserved) live.push_back(row);
  }
  const std::map<std::string, PriceState::Current> inForce = PriceState::pricesInForce(live, today);
  auto usa = inForce.find("USA");
  if (usa == inForce.end() || !usa->second.pointID) {
    throw api::ASCError::invalidInput("No USA price set yet; set a base price first");
  }

  std::set<std::string> priced;  // any row counts, preserved and future-dated ones too
  for (const PriceReader::Row& row : rows) priced.insert(row.territory);
  const std::map<std::string, LadderPoint> equalized = equalizations(*usa->second.pointID, client, std::move(stop));
  // An empty answer is a warning and not an error: the plan is still returned, with no changes and
  // no items.
  if (equalized.empty()) plan.warnings.push_back("no equalized price points returned");

  // One day ahead, so `now` on 2027-01-31 gives 2027-02-01. For any other subscription the date
  // stays empty and is sent as JSON null.
  if (item.isApprovedOrOnSale()) plan.startDate = api::UTCDay::adding(now, 1);
  std::vector<SubscriptionPriceWrites::PostEntry> entries;
  for (const auto& [territory, point] : equalized) {  // by territory code
    if (territory == "USA" || priced.contains(territory)) continue;
    entries.push_back({territory, point.id, std::nullopt, priceNumberText(point.price)});
    plan.changes.push_back({territory, std::nullopt, point.price});
  }
  // The map of replaced prices is empty because territories with any row were skipped above, so
  // nothing has to be deleted first.
  plan.items = SubscriptionPriceWrites::postPrices(item.id, entries, plan.startDate, {});
  return plan;
}

// Moves each territory to a price matched to the USA one. It equalizes the USA point, makes sure
// each territory's ladder is current, picks a target per territory, drops those needing no change,
// and only then chooses between PATCH and POST. The steps share `equalized`: a territory erased
// from it takes no further part in the plan.
Plan planMatchUS(std::string_view productID, const std::vector<PricedItem>& items, const PriceLadders& ladders,
                 bool allowIncrease, client::ASCClient& client, std::chrono::system_clock::time_point now,
                 std::stop_token stop) {
  Plan plan;
  plan.subscription = subscription(productID, items);
  const PricedItem& item = plan.subscription;
  const std::string today = api::UTCDay::string(now);
  const PriceState state = PriceState::load(item, client, today, stop);
  auto usa = state.current.find("USA");
  if (usa == state.current.end() || !usa->second.pointID) {
    throw api::ASCError::invalidInput("USA price not set; set a base price first");
  }
  const double usaPrice = usa->second.price;

  std::map<std::string, LadderPoint> equalized = equalizations(*usa->second.pointID, client, stop);
  // USA is the base of the comparison, so it must not become a target itself.
  equalized.erase("USA");
  std::vector<std::string> territories;
  for (const auto& entry : equalized) territories.push_back(entry.first);
  std::map<std::string, std::vector<LadderPoint>> read =
      ladders.ladders(PriceKind::subscription, item.id, territories, client, false, now, stop).ladders;

  // A ladder without the equalized price is out of date: read it once more, and leave a territory
  // whose ladder still lacks it alone.
  std::vector<std::string> incomplete;
  for (const std::string& territory : territories) {
    if (!holdsPrice(read, territory, equalized.at(territory).price)) incomplete.push_back(territory);
  }
  if (!incomplete.empty()) {
    // Only the territories that failed the check are read again, which keeps the second round
    // small.
    PriceLadders::Answer fresh = ladders.ladders(PriceKind::subscription, item.id, incomplete, client, true, now, stop);
    std::map<std::string, std::string> failed;  // territory -> why its ladder could not be read
    for (PriceLadders::Failure& failure : fresh.failures) failed.emplace(failure.territory, std::move(failure.reason));
    for (const std::string& territory : incomplete) {
      if (auto ladder = fresh.ladders.find(territory); ladder != fresh.ladders.end()) {
        read.insert_or_assign(territory, std::move(ladder->second));
      } else {
        // The first ladder was already found incomplete, so it is dropped when no new one arrives.
        // The check below then fails and the territory is left out with a warning.
        read.erase(territory);
      }
      if (!holdsPrice(read, territory, equalized.at(territory).price)) {
        std::string warning = territory + " ladder still incomplete; price left unchanged";
        if (auto reason = failed.find(territory); reason != failed.end()) warning += " (" + reason->second + ")";
        plan.warnings.push_back(std::move(warning));
        // Erasing the territory here is what leaves its price alone, since the loop below walks
        // `equalized`. It has to follow the lookup above, which needs the entry; territories in
        // `incomplete` are unique, so none is looked up again after its removal.
        equalized.erase(territory);
      }
    }
  }

  std::size_t leftAlone = 0;
  std::vector<SubscriptionPriceWrites::Entry> entries;
  std::vector<SubscriptionPriceWrites::PostEntry> postEntries;
  std::map<std::string, std::string> replacing;
  for (const auto& [territory, point] : equalized) {
    LadderPoint target = point;
    if (auto ladder = read.find(territory); ladder != read.end() && !ladder->second.empty()) {
      // Compares bare numbers without converting currency: the USA figure is looked for on the
      // local ladder, so that 9.99 can stay 9.99 elsewhere.
      const LadderPoint& near = nearest(ladder->second, usaPrice);
      // Takes the local point only when it is cheaper than the equalized price but at least half
      // of it. With USA at 9.99 and an equalized 12.99, a point at 9.99 qualifies, as 6.495 <=
      // 9.99 < 12.99. With an equalized 1500 and a nearest point of 50, the lower bound of 750
      // fails and 1500 stays the target.
      if (point.price * 0.5 <= near.price && near.price < point.price) {
        // The ladder may have been cached for another subscription, so the point's ID is rewritten
        // for this one. If that fails, the target remains the equalized point.
        if (std::optional<std::string> own = ownPoint(near.id, item.id)) target = LadderPoint{*own, near.price};
      }
    }
    auto current = state.current.find(territory);
    const bool hasPrice = current != state.current.end();
    // Tested before the increase rule, so a price that already matches is not counted as left
    // alone.
    if (hasPrice && std::abs(current->second.price - target.price) <= kSamePrice) continue;
    // Decreases always pass; raises need `allowIncrease`. From 7.99 to 9.99 is skipped without it,
    // from 12.99 to 9.99 is not. A territory without a price has nothing to be raised from and is
    // always included.
    if (hasPrice && target.price > current->second.price && !allowIncrease) {
      ++leftAlone;
      continue;
    }
    const std::optional<double> from = hasPrice ? std::optional<double>(current->second.price) : std::nullopt;
    plan.changes.push_back({territory, from, target.price});
    // Both lists are filled because the route is chosen only after the loop: `entries` serves the
    // PATCH, `postEntries` and `replacing` the POSTs.
    entries.push_back({territory, target.id});
    postEntries.push_back(
        {territory, target.id, from ? std::optional<std::string>(priceNumberText(*from)) : std::nullopt,
         priceNumberText(target.price)});
    if (hasPrice) replacing.emplace(territory, current->second.rowID);
  }

  // An approved or on-sale subscription gets one PATCH dated two days ahead, which clears the
  // pending rows of the changed territories and leaves the current ones in place. Otherwise the
  // prices are posted without a date, and each existing row is deleted just before its successor
  // is created.
  if (item.isApprovedOrOnSale()) {
    plan.startDate = api::UTCDay::adding(now, 2);
    plan.items = SubscriptionPriceWrites::patchPrices(item.id, item.productID, state.pendingRows, entries,
                                                      *plan.startDate);
  } else {
    plan.items = SubscriptionPriceWrites::postPrices(item.id, postEntries, std::nullopt, replacing);
  }
  // The check goes in front of every write and uses the same state and day the plan was computed
  // from. An empty plan gets none, so it stays empty.
  if (!plan.items.empty()) plan.items.insert(plan.items.begin(), PriceCheck::item(item, state, today));
  if (leftAlone > 0) {
    plan.warnings.push_back(platform::formatInt(static_cast<std::int64_t>(leftAlone)) +
                            " territories sit below the matched price (e.g. after ppp-prices) and were left alone; "
                            "--allow-increase raises them");
  }
  return plan;
}

Pending pendingRows(const std::vector<PricedItem>& items, client::ASCClient& client,
                    std::chrono::system_clock::time_point now, std::stop_token stop) {
  const std::string today = api::UTCDay::string(now);
  Pending result;
  for (const PricedItem& item : items) {
    if (item.kind != PriceKind::subscription) continue;
    std::vector<std::string> ids;
    for (const PriceReader::Row& row : PriceReader::subscriptionPrices(item.id, client, stop)) {
      // The days are compared as text, which orders them correctly only while both have the form
      // 2027-01-17. A row starting today is not pending, nor is one without a start date.
      if (row.startDate && *row.startDate > today) ids.push_back(row.id);  // preserved rows count too
    }
    // Every subscription is listed, even with a count of zero, but only one with pending rows gets
    // an item. The items are independent of each other, so they can be applied separately.
    result.rows.push_back({item.productID, static_cast<std::int64_t>(ids.size())});
    if (!ids.empty()) result.items.push_back(SubscriptionPriceWrites::clearPending(item.id, item.productID, ids, true));
  }
  return result;
}

changes::ChangeSet toolChangeSet(std::string_view command, std::string_view accountKeyID, std::string_view appID,
                                 std::vector<changes::ChangeItem> items, std::chrono::system_clock::time_point now) {
  return changes::ChangeSet::create({.command = std::string(command),
                                     .accountKeyID = std::string(accountKeyID),
                                     .appID = std::string(appID),
                                     .platform = "",
                                     .items = std::move(items),
                                     .now = now});
}

ToolPlan equalizeChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                           std::string_view productID, std::chrono::system_clock::time_point now,
                           std::stop_token stop) {
  ToolPlan result;
  result.plan = planEqualizeUnpriced(productID, PricedItem::list(appID, true, client, stop), client, now, stop);
  // The items are copied into the change set, so the plan returned beside it still holds its own.
  result.changeSet = toolChangeSet(kEqualizeCommand, accountKeyID, appID, result.plan.items, now);
  return result;
}

ToolPlan matchUSChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                          std::string_view productID, const PriceLadders& ladders, bool allowIncrease,
                          std::chrono::system_clock::time_point now, std::stop_token stop) {
  ToolPlan result;
  result.plan = planMatchUS(productID, PricedItem::list(appID, true, client, stop), ladders, allowIncrease, client,
                            now, stop);
  result.changeSet = toolChangeSet(kMatchUSCommand, accountKeyID, appID, result.plan.items, now);
  return result;
}

PendingPlan clearPendingChangeSet(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                                  std::chrono::system_clock::time_point now, std::stop_token stop) {
  PendingPlan result;
  // Covers all of the app's subscriptions, unlike the other two change sets, which take a single
  // product ID.
  result.pending = pendingRows(PricedItem::list(appID, true, client, stop), client, now, stop);
  result.changeSet = toolChangeSet(kClearPendingCommand, accountKeyID, appID, result.pending.items, now);
  return result;
}

// Gives "1 territory change, effective 2027-01-17." for one change with a date and "3 territories
// change." for three without.
std::string summaryLine(std::size_t changes, const std::optional<std::string>& startDate) {
  std::string line = platform::formatInt(static_cast<std::int64_t>(changes)) + " territor" +
                     (changes == 1 ? "y" : "ies") + " change";
  if (startDate) line += ", effective " + *startDate;
  return line + ".";
}

// Warnings come first and the summary last. The count is taken from `changes` and not from
// `items`, because a PATCH packs many territories into one item, while deletions and the price
// check add items of their own.
std::vector<std::string> planNotes(const Plan& plan) {
  std::vector<std::string> notes = plan.warnings;
  notes.push_back(summaryLine(plan.changes.size(), plan.startDate));
  return notes;
}

// Subscriptions are counted by `items`, since `rows` also lists those with nothing pending. Counts
// of 2, 0 and 3 give "5 scheduled price row(s) across 2 subscription(s)."
std::string pendingNote(const Pending& pending) {
  std::int64_t total = 0;
  for (const PendingRow& row : pending.rows) total += row.pending;
  return platform::formatInt(total) + " scheduled price row(s) across " +
         platform::formatInt(static_cast<std::int64_t>(pending.items.size())) + " subscription(s).";
}

}  // namespace cvn::pricing::SubscriptionPricing
