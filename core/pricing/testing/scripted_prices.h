#pragma once
// Test helpers of the pricing layer: the JSON:API answers of App Store Connect's price reads (price
// lists with their included price points and territories, schedule links, price-point lists,
// territories, catalogs), served by the scripted App Store Connect (testing/scripted_asc.h).
// Test-only; a fixture is used from one test thread.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/endpoint.h"
#include "testing/scripted_asc.h"

namespace cvn::pricing::testing {

using api::JSONValue;
using cvn::testing::getLine;
using cvn::testing::listPage;

// One price row as a test writes it; the answer builders turn it into a price resource with links
// to an included price point and territory.
struct PriceRow {
  std::string id;
  std::string territory;                // "" links no territory
  std::optional<std::string> price;     // the point's customerPrice; absent: the point has none
  std::optional<std::string> start{};   // startDate
  std::optional<std::string> end{};     // endDate (schedule rows)
  bool preserved = false;               // subscription rows
  std::optional<std::string> pointID{}; // default "p-" + id; "" links no point
  std::string currency = "USD";
};

inline client::Endpoint subscriptionPricesEndpoint(const std::string& id) {
  return client::Endpoint("/v1/subscriptions/" + id + "/prices",
                          {{"include", "subscriptionPricePoint,territory"}, {"limit", "200"}});
}
inline client::Endpoint scheduleListEndpoint(const std::string& schedulePath, const std::string& relationship,
                                             const std::string& pointType) {
  return client::Endpoint(schedulePath + "/" + relationship, {{"include", pointType + ",territory"}, {"limit", "200"}});
}

// A list page of price resources of `type` whose point relationship is `pointType`, with the
// points and territories included once each.
inline std::string pricesPage(const std::vector<PriceRow>& rows, const std::string& type, const std::string& pointType,
                              const std::optional<std::string>& next = std::nullopt) {
  JSONValue::Array data;
  JSONValue::Array included;
  std::set<std::string> seen;
  for (const PriceRow& row : rows) {
    JSONValue::Object attributes;
    if (row.start) attributes.emplace("startDate", *row.start);
    if (row.end) attributes.emplace("endDate", *row.end);
    if (type == "subscriptionPrices") attributes.emplace("preserved", row.preserved);
    JSONValue::Object relationships;
    const std::string pointID = row.pointID.value_or("p-" + row.id);
    if (!pointID.empty()) {
      relationships.emplace("subscriptionPrices" == type ? "subscriptionPricePoint" : pointType,
                            JSONValue::object({{"data", JSONValue::object({{"type", pointType + "s"}, {"id", pointID}})}}));
      if (seen.insert(pointType + "/" + pointID).second) {
        JSONValue::Object pointAttributes;
        if (row.price) pointAttributes.emplace("customerPrice", *row.price);
        included.push_back(JSONValue::object(
            {{"type", pointType + "s"}, {"id", pointID}, {"attributes", JSONValue(std::move(pointAttributes))}}));
      }
    }
    if (!row.territory.empty()) {
      relationships.emplace("territory",
                            JSONValue::object({{"data", JSONValue::object({{"type", "territories"}, {"id", row.territory}})}}));
      if (seen.insert("territories/" + row.territory).second) {
        included.push_back(JSONValue::object({{"type", "territories"},
                                              {"id", row.territory},
                                              {"attributes", JSONValue::object({{"currency", row.currency}})}}));
      }
    }
    data.push_back(JSONValue::object({{"type", type},
                                      {"id", row.id},
                                      {"attributes", JSONValue(std::move(attributes))},
                                      {"relationships", JSONValue(std::move(relationships))}}));
  }
  JSONValue::Object page{{"data", JSONValue(std::move(data))}, {"included", JSONValue(std::move(included))}};
  if (next) page.emplace("links", JSONValue::object({{"next", *next}}));
  return JSONValue(std::move(page)).serialized();
}

// A product of the catalog (in-app purchase or subscription) with optional attributes.
inline JSONValue product(std::string type, std::string id, std::optional<std::string> productID,
                         std::optional<std::string> name, std::optional<std::string> state = std::nullopt) {
  JSONValue::Object attributes;
  if (productID) attributes.emplace("productId", *productID);
  if (name) attributes.emplace("name", *name);
  if (state) attributes.emplace("state", *state);
  return JSONValue::object({{"type", std::move(type)}, {"id", std::move(id)}, {"attributes", JSONValue(std::move(attributes))}});
}

// A price point with a customer price, linked to a territory (none when empty).
inline JSONValue pricePoint(std::string type, std::string id, std::optional<std::string> customerPrice,
                            const std::string& territory) {
  JSONValue::Object members{{"type", std::move(type)}, {"id", std::move(id)}};
  JSONValue::Object attributes;
  if (customerPrice) attributes.emplace("customerPrice", *customerPrice);
  members.emplace("attributes", JSONValue(std::move(attributes)));
  if (!territory.empty()) {
    members.emplace("relationships",
                    JSONValue::object({{"territory",
                                        JSONValue::object({{"data", JSONValue::object({{"type", "territories"},
                                                                                        {"id", territory}})}})}}));
  }
  return JSONValue(std::move(members));
}

// The scripted App Store Connect with the price reads served; its clock starts at 2023-11-14
// 22:13:20 UTC.
class ScriptedPrices : public cvn::testing::ScriptedASC {
 public:
  void serveSubscriptionPrices(const std::string& id, const std::vector<PriceRow>& rows) {
    on(subscriptionPricesEndpoint(id), pricesPage(rows, "subscriptionPrices", "subscriptionPricePoint"));
  }
  // The manual and automatic lists of a schedule.
  void serveSchedule(const std::string& schedulePath, const std::string& pointType, const std::vector<PriceRow>& manual,
                     const std::vector<PriceRow>& automatic) {
    const std::string type = pointType == "appPricePoint" ? "appPrices" : "inAppPurchasePrices";
    on(scheduleListEndpoint(schedulePath, "manualPrices", pointType), pricesPage(manual, type, pointType));
    on(scheduleListEndpoint(schedulePath, "automaticPrices", pointType), pricesPage(automatic, type, pointType));
  }
  // The app's schedule "S-<app>" and its lists.
  void serveAppSchedule(const std::string& appID, const std::vector<PriceRow>& manual,
                        const std::vector<PriceRow>& automatic) {
    on(client::Endpoint("/v1/apps/" + appID + "/appPriceSchedule"),
       JSONValue::object({{"data", JSONValue::object({{"type", "appPriceSchedules"}, {"id", "S-" + appID}})}})
           .serialized());
    serveSchedule("/v1/appPriceSchedules/S-" + appID, "appPricePoint", manual, automatic);
  }
  // The in-app purchase's schedule "S-<iap>" and its lists; with no rows at all, no schedule.
  void serveIAPSchedule(const std::string& iapID, const std::vector<PriceRow>& manual,
                        const std::vector<PriceRow>& automatic, bool linked = true) {
    client::Endpoint link("/v2/inAppPurchases/" + iapID + "/relationships/iapPriceSchedule");
    if (!linked) {
      on(link, R"({"data":null})");
      return;
    }
    on(link, JSONValue::object({{"data", JSONValue::object({{"type", "inAppPurchasePriceSchedules"}, {"id", "S-" + iapID}})}})
                 .serialized());
    serveSchedule("/v1/inAppPurchasePriceSchedules/S-" + iapID, "inAppPurchasePricePoint", manual, automatic);
  }
};

class PricingTest : public ::testing::Test, public ScriptedPrices {};

}  // namespace cvn::pricing::testing
