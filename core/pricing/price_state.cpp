/*
 * Works out the price state of one item for a given day: prices in force by territory, what is
 * scheduled to follow, and the automatic prices to compare with. load() picks the reads for the
 * kind of item and hands the rows to fromSubscriptionRows or fromScheduleRows, which need no
 * client and share pricesInForce for the choice of row. fillAutomaticPrices is a separate step on
 * a loaded state: it may make a further request, based on the USA price point, for automatic
 * prices the state lacks.
 */
#include "core/pricing/price_state.h"

#include <algorithm>
#include <utility>

#include "core/client/endpoint.h"
#include "core/pricing/price_text.h"
#include "core/pricing/subscription_pricing.h"

namespace cvn::pricing {

namespace {

// A missing start becomes an empty text, which sorts before every date, so a dated row beats an
// open one.
std::string startOf(const PriceReader::Row& row) { return row.startDate.value_or(""); }
// False for a missing or empty start. Callers may therefore read startDate once this returns true.
bool startsAfter(const PriceReader::Row& row, std::string_view day) { return row.startDate && *row.startDate > day; }

}  // namespace

std::optional<double> PriceState::usaPrice() const {
  auto it = current.find("USA");
  if (it == current.end()) return std::nullopt;
  return it->second.price;
}

// Dates are compared as text, which works for the year-month-day form because it sorts by time. A
// territory whose rows are all ended, future or without a readable price gets no entry.
std::map<std::string, PriceState::Current> PriceState::pricesInForce(const std::vector<PriceReader::Row>& rows,
                                                                      std::string_view day) {
  std::map<std::string, std::pair<Current, std::string>> chosen;  // with the start date that chose it
  for (const PriceReader::Row& row : rows) {
    if (row.territory.empty()) continue;
    const std::string start = startOf(row);
    const bool started = start.empty() || start <= day;
    const bool notEnded = !row.endDate || row.endDate->empty() || *row.endDate >= day;
    if (!started || !notEnded) continue;
    std::optional<double> price = row.price ? readPrice(*row.price) : std::nullopt;
    // Dropped before the contest, so a newer row with an unreadable price does not displace an
    // older row that has one.
    if (!price) continue;
    auto it = chosen.find(row.territory);
    // The latest start wins; between equal starts the later row.
    if (it != chosen.end() && start < it->second.second) continue;
    chosen.insert_or_assign(row.territory, std::pair{Current{*price, row.pointID, row.id, row.currency}, start});
  }
  std::map<std::string, Current> result;
  for (auto& [territory, entry] : chosen) result.emplace(territory, std::move(entry.first));
  return result;
}

PriceState PriceState::scheduleState(client::ASCClient& client, std::string_view schedulePath,
                                     std::string_view pointType, std::string_view today, std::stop_token stop) {
  std::vector<PriceReader::Row> manualRows =
      PriceReader::scheduleRows("manualPrices", true, client, schedulePath, pointType, stop);
  std::vector<PriceReader::Row> automaticRows =
      PriceReader::scheduleRows("automaticPrices", false, client, schedulePath, pointType, stop);
  return fromScheduleRows(manualRows, automaticRows, today);
}

PriceState PriceState::fromScheduleRows(const std::vector<PriceReader::Row>& manualRows,
                                        const std::vector<PriceReader::Row>& automaticRows, std::string_view today) {
  std::map<std::string, Current> manual = pricesInForce(manualRows, today);
  std::map<std::string, Current> automatic = pricesInForce(automaticRows, today);

  PriceState state;
  state.current = automatic;
  // Manual prices overwrite automatic ones in current, while the automatic map below keeps both
  // sides, so an overridden territory can still be compared with its automatic price.
  for (const auto& [territory, price] : manual) state.current.insert_or_assign(territory, price);
  for (const auto& [territory, price] : automatic) state.automatic.emplace(territory, price.price);
  for (const auto& entry : manual) {
    if (entry.first != "USA") state.manualTerritories.insert(entry.first);
  }
  // A manual USA price without a point ID falls through to the automatic USA row's point.
  if (auto it = manual.find("USA"); it != manual.end() && it->second.pointID) {
    state.usaPointID = it->second.pointID;
  } else if (auto automaticUSA = automatic.find("USA"); automaticUSA != automatic.end()) {
    state.usaPointID = automaticUSA->second.pointID;
  }
  for (const PriceReader::Row& row : manualRows) {
    if (!startsAfter(row, today)) continue;
    // Gives texts such as "DEU pt1 from 2026-05-01", with the price in place of a missing point ID
    // and "?" when both are missing.
    state.upcomingManual.push_back(row.territory + " " + row.pointID.value_or(row.price.value_or("?")) + " from " +
                                   *row.startDate);
  }
  std::sort(state.upcomingManual.begin(), state.upcomingManual.end());
  return state;
}

PriceState PriceState::load(const PricedItem& item, client::ASCClient& client, std::string_view today,
                            std::stop_token stop) {
  switch (item.kind) {
    case PriceKind::subscription:
      return fromSubscriptionRows(PriceReader::subscriptionPrices(item.id, client, std::move(stop)), today);
    case PriceKind::iap: {
      std::optional<std::string> schedule = PriceReader::inAppPurchaseSchedulePath(item.id, client, stop);
      // No schedule means no prices: an empty state, not an error.
      if (!schedule) return PriceState{};
      return scheduleState(client, *schedule, PriceReader::kInAppPurchasePointType, today, std::move(stop));
    }
    case PriceKind::app:
      return scheduleState(client, PriceReader::appSchedulePath(item.id, client, stop), PriceReader::kAppPointType,
                           today, std::move(stop));
  }
  return PriceState{};
}

PriceState PriceState::fromSubscriptionRows(const std::vector<PriceReader::Row>& rows, std::string_view today) {
  std::vector<PriceReader::Row> pending;
  std::vector<PriceReader::Row> live;
  for (const PriceReader::Row& row : rows) {
    // The two lists overlap. A preserved future row is still pending, though it never counts as a
    // current price; a future row that is not preserved enters both and is dropped from current by
    // its start date.
    if (startsAfter(row, today)) pending.push_back(row);
    if (!row.preserved) live.push_back(row);
  }
  PriceState state;
  for (const auto& [territory, group] : PriceReader::groupByTerritory(pending)) {
    std::vector<std::string>& ids = state.pendingRows[territory];
    for (const PriceReader::Row& row : group) ids.push_back(row.id);
  }
  state.current = pricesInForce(live, today);
  return state;
}

void PriceState::fillAutomaticPrices(PriceKind kind, client::ASCClient& client, PriceState& state,
                                     std::stop_token stop) {
  if (std::optional<std::string> path = automaticPricesPath(kind, state)) {
    addAutomaticPrices(state, SubscriptionPricing::pricePoints(*path, client, std::move(stop)));
  }
}

void PriceState::addAutomaticPrices(PriceState& state, const std::map<std::string, LadderPoint>& points) {
  // emplace leaves an existing entry alone, so prices read from the schedule win over these.
  for (const auto& [territory, point] : points) state.automatic.emplace(territory, point.price);
}

std::optional<std::string> PriceState::automaticPricesPath(PriceKind kind, const PriceState& state) {
  std::optional<std::string> usaPoint;
  if (kind == PriceKind::subscription) {
    // Subscription states never set usaPointID, so the point comes from the USA price in force.
    if (auto it = state.current.find("USA"); it != state.current.end()) usaPoint = it->second.pointID;
  } else {
    usaPoint = state.usaPointID;
  }
  if (!usaPoint) return std::nullopt;
  // USA is exempt because the other prices are derived from its point. With current USA and DEU
  // and no automatic DEU price a path is returned; with USA alone there is nothing to fetch.
  const bool complete = std::all_of(state.current.begin(), state.current.end(), [&](const auto& entry) {
    return entry.first == "USA" || state.automatic.contains(entry.first);
  });
  if (complete) return std::nullopt;
  std::string_view prefix = kind == PriceKind::subscription ? "/v1/subscriptionPricePoints/"
                            : kind == PriceKind::iap        ? "/v1/inAppPurchasePricePoints/"
                                                            : "/v3/appPricePoints/";
  // The ID comes from a response, so it is checked before it becomes part of a request path.
  client::checkPathSegment(*usaPoint);
  return std::string(prefix) + *usaPoint + "/equalizations";
}

}  // namespace cvn::pricing
