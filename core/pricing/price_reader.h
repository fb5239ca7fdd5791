#pragma once
// PriceReader: reads live prices from App Store Connect (an app's price schedule, the schedules of
// its in-app purchases, the prices of its subscriptions), turns every scheduled price into a Row
// and reduces each territory's rows to one TerritoryPrice for a calendar day: the price in force
// and the next scheduled change. Stateless free functions; the values are plain. The reads throw
// the client's api::ASCError unchanged (and platform::CancellationError); the pure steps never
// throw.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/documents.h"
#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"
#include "core/api/product_records.h"
#include "core/client/asc_client.h"

namespace cvn::pricing {

// The price of one territory on one day.
struct TerritoryPrice {
  struct Upcoming {
    std::optional<std::string> price{};  // customer price of the next price, decimal text
    std::string startDate{};             // its first day, yyyy-MM-dd

    static constexpr auto fields =
        api::fields(api::field("price", &Upcoming::price), api::field("start_date", &Upcoming::startDate));
    // {"price", "start_date"}; an absent price is left out.
    api::OrderedJSON toJSON() const;
    friend bool operator==(const Upcoming&, const Upcoming&) = default;
  };

  std::string territory{};
  std::optional<std::string> currency{};  // of the price in force, else of the next price
  std::optional<std::string> price{};     // customer price in force, decimal text; absent when none
  std::optional<bool> manual{};           // schedules only: a manual (true) or automatic (false) price in force
  std::optional<Upcoming> upcoming{};

  static constexpr auto fields =
      api::fields(api::field("territory", &TerritoryPrice::territory), api::field("currency", &TerritoryPrice::currency),
                  api::field("price", &TerritoryPrice::price), api::field("manual", &TerritoryPrice::manual),
                  api::field("upcoming", &TerritoryPrice::upcoming));
  // {"territory", "currency", "price", "manual", "upcoming"}; absent members are left out.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const TerritoryPrice&, const TerritoryPrice&) = default;
};

namespace PriceReader {

// One scheduled price of one territory, as App Store Connect lists it.
struct Row {
  std::string id{};                         // the price resource
  std::optional<std::string> pointID{};     // the linked price point
  std::string territory{};                  // the linked territory's id; empty when none is linked
  std::optional<std::string> currency{};    // from the included territory
  std::optional<std::string> price{};       // customer price from the included price point, text unchanged
  std::optional<std::string> startDate{};   // yyyy-MM-dd; absent: no start
  std::optional<std::string> endDate{};     // inclusive; absent: open-ended
  bool preserved = false;                   // subscription rows only
  bool manual = false;                      // subscription rows: always true

  friend bool operator==(const Row&, const Row&) = default;
};

using RowsByTerritory = std::map<std::string, std::vector<Row>>;

// Every price row of a subscription ("/v1/subscriptions/<id>/prices", all pages), in answer order.
std::vector<Row> subscriptionPrices(std::string_view subscriptionID, client::ASCClient& client, std::stop_token stop);

// The subscription's prices on `day`, preserved rows left out; `manual` absent.
std::vector<TerritoryPrice> subscriptionCurrentPrices(std::string_view subscriptionID, client::ASCClient& client,
                                                      std::string_view day, std::stop_token stop);

// The rows of one price list of a schedule: `relationship` is "manualPrices" or "automaticPrices",
// `manual` the flag every row gets, `schedulePath` "/v1/appPriceSchedules/<id>" or the like,
// `pointType` "appPricePoint" or "inAppPurchasePricePoint". In answer order.
std::vector<Row> scheduleRows(std::string_view relationship, bool manual, client::ASCClient& client,
                              std::string_view schedulePath, std::string_view pointType, std::stop_token stop);

// A schedule's prices on `day`: manual rows, then automatic rows of territories without any manual
// row (even when every manual row has ended), with `manual` set.
std::vector<TerritoryPrice> schedulePrices(std::string_view schedulePath, std::string_view pointType,
                                           client::ASCClient& client, std::string_view day, std::stop_token stop);

// The point types of the two kinds of price schedule.
inline constexpr std::string_view kInAppPurchasePointType = "inAppPurchasePricePoint";
inline constexpr std::string_view kAppPointType = "appPricePoint";

// "/v1/inAppPurchasePriceSchedules/<id>" of the in-app purchase's price schedule, read from its
// schedule link; nullopt when it has none.
std::optional<std::string> inAppPurchaseSchedulePath(std::string_view iapID, client::ASCClient& client,
                                                     std::stop_token stop);
// "/v1/appPriceSchedules/<id>" of the app's price schedule.
std::string appSchedulePath(std::string_view appID, client::ASCClient& client, std::stop_token stop);

// An in-app purchase's schedule prices on `day`; empty when it has no price schedule.
std::vector<TerritoryPrice> inAppPurchasePrices(std::string_view iapID, client::ASCClient& client,
                                                std::string_view day, std::stop_token stop);

// The app's schedule prices on `day`.
std::vector<TerritoryPrice> appPrices(std::string_view appID, client::ASCClient& client, std::string_view day,
                                      std::stop_token stop);

// The rows of each territory code, in input order (rows without territory under "").
RowsByTerritory groupByTerritory(const std::vector<Row>& rows);

// One TerritoryPrice per territory, ascending by code; rows without territory are left out.
std::vector<TerritoryPrice> currentPrices(const std::vector<Row>& rows, std::string_view day, bool showManual);

// The price of `territory` (a key of `grouped`) on `day`. Dates compare as text. The row in force is
// the started, not ended row with the latest start (absent start counts as ""; on a tie the earlier
// row); the next row is the row with the earliest start after `day` (on a tie the earlier row);
// with neither, the territory's first row counts as in force.
TerritoryPrice inForce(const std::string& territory, const RowsByTerritory& grouped, std::string_view day,
                       bool showManual);

// The price of the first "USA" entry (absent when that entry has none), else the first price found.
std::optional<std::string> usaPriceText(const std::vector<TerritoryPrice>& prices);

// The row of one subscription price resource, linked point and territory looked up in `included`.
Row subscriptionRow(const api::Resource<api::SubscriptionPriceAttributes>& resource,
                    const std::vector<api::IncludedResource>& included);

}  // namespace PriceReader

}  // namespace cvn::pricing
