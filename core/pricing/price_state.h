#pragma once
// PriceState: what one priced item's prices are on one day: the price in force per territory,
// Apple's automatic (equalized) prices, the territories with a manual price, future-dated rows and
// the US price point. Read afresh on every call through the client; plain values. The reads throw
// the client's api::ASCError unchanged (and platform::CancellationError), never a partial state.

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/asc_client.h"
#include "core/pricing/ladder_point.h"
#include "core/pricing/price_kind.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/priced_item.h"

namespace cvn::pricing {

struct PriceState {
  // One territory's price in force.
  struct Current {
    double price = 0;                       // the customer price
    std::optional<std::string> pointID{};   // the price point of the row
    std::string rowID{};                    // the price row that set it
    std::optional<std::string> currency{};  // the territory's currency
    friend bool operator==(const Current&, const Current&) = default;
  };

  std::map<std::string, Current> current{};    // territory -> price in force
  std::map<std::string, double> automatic{};   // territory -> Apple's equalized price (in-app purchases, apps)
  std::set<std::string> manualTerritories{};   // manual price in force; never "USA"
  std::map<std::string, std::vector<std::string>> pendingRows{};  // subscriptions: ids of rows after the day
  std::vector<std::string> upcomingManual{};  // in-app purchases, apps: "<territory> <point> from <day>", sorted
  std::optional<std::string> usaPointID{};    // in-app purchases, apps: the US price point in force

  // The price of the "USA" entry of `current`.
  std::optional<double> usaPrice() const;

  // The item's prices on `today` (yyyy-MM-dd).
  static PriceState load(const PricedItem& item, client::ASCClient& client, std::string_view today,
                         std::stop_token stop);

  // Completes `state.automatic` from the equalizations of the item's US price point, unless every
  // territory of `current` other than "USA" already has an automatic price or there is no US point.
  // Existing entries stay. A failed read is thrown and leaves `state` unchanged.
  static void fillAutomaticPrices(PriceKind kind, client::ASCClient& client, PriceState& state, std::stop_token stop);

  // The price in force of each territory on `day`: rows with a territory, in force on the day (both
  // bounds inclusive) and with a readable price; of several, the latest start, and between equal
  // starts the later row.
  static std::map<std::string, Current> pricesInForce(const std::vector<PriceReader::Row>& rows, std::string_view day);

  // The state of an app's or in-app purchase's price schedule at `schedulePath`.
  static PriceState scheduleState(client::ASCClient& client, std::string_view schedulePath, std::string_view pointType,
                                  std::string_view today, std::stop_token stop);

  // The same from the schedule's manual and automatic rows, read by the caller.
  static PriceState fromScheduleRows(const std::vector<PriceReader::Row>& manualRows,
                                     const std::vector<PriceReader::Row>& automaticRows, std::string_view today);
  // A subscription's state from its price rows.
  static PriceState fromSubscriptionRows(const std::vector<PriceReader::Row>& rows, std::string_view today);
  // Where fillAutomaticPrices reads: the equalizations of the US point; nullopt when it reads
  // nothing. Throws api::ASCError invalidInput for a point id that is not one path segment.
  static std::optional<std::string> automaticPricesPath(PriceKind kind, const PriceState& state);
  // Adds the equalized price of every territory without an automatic price yet.
  static void addAutomaticPrices(PriceState& state, const std::map<std::string, LadderPoint>& points);
};

}  // namespace cvn::pricing
