#pragma once
// Test helper: a small stateful App Store Connect for prices over a scripted transport. It keeps
// the price rows of an app's price schedule, its in-app purchases' schedules and its subscriptions,
// answers the price reads from them (schedules, subscription prices, equalizations, price ladders,
// territories, the catalog) and carries out the price writes that plans send: a new price schedule
// (POST) replaces an item's manual prices, a subscription PATCH adds inline prices, a DELETE of a
// subscription's "prices" relationship removes rows. Price points are named like App Store
// Connect's (Base64 JSON of product, territory and tier); every territory has one ladder shared by
// all items. Test-only; guarded by one lock, so ladder reads may run side by side.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/price_point_id.h"
#include "core/client/endpoint.h"
#include "core/platform/numbers.h"
#include "core/pricing/price_kind.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/scripted_transport.h"

namespace cvn::pricing::testing {

class PriceWorld {
 public:
  struct Territory {
    std::string currency;
    std::vector<double> ladder;  // prices of tiers 0, 1, ...
  };

  PriceWorld(cvn::testing::ScriptedTransport& transport, std::string appID)
      : transport_(transport), appID_(std::move(appID)) {}

  // The id of the point of `tier` in `territory`, for `product`.
  static std::string pointID(const std::string& product, const std::string& territory, int tier) {
    const std::string p = std::to_string(10000 + tier);
    return api::PricePointID{R"({"s":")" + product + R"(","t":")" + territory + R"(","p":")" + p + R"("})", product,
                             territory, p}
        .encoded();
  }

  void addTerritory(const std::string& code, std::string currency, std::vector<double> ladder) {
    territories_[code] = Territory{std::move(currency), std::move(ladder)};
  }
  // An item of the app (the app itself: kind app and the app's id); the catalog lists products in
  // the order added.
  void addItem(PriceKind kind, const std::string& id, const std::string& productID = "") {
    items_[id].kind = kind;
    items_[id].productID = productID;
    if (kind != PriceKind::app) order_.push_back(id);
  }
  // Prices in force from long ago: a manual or automatic schedule price, or a subscription price
  // (from `start` when given).
  void setManual(const std::string& id, const std::string& territory, int tier) {
    std::lock_guard lock(mutex_);
    replaceRow(items_.at(id).manual, id, territory, tier, "2020-01-01");
  }
  void setAutomatic(const std::string& id, const std::string& territory, int tier) {
    std::lock_guard lock(mutex_);
    replaceRow(items_.at(id).automatic, id, territory, tier, std::nullopt);
  }
  void setSubscriptionPrice(const std::string& id, const std::string& territory, int tier,
                            std::string start = "2020-01-01") {
    std::lock_guard lock(mutex_);
    items_.at(id).manual.push_back(row(id, territory, tier, std::move(start)));
  }
  // Apple's equalized price of every territory, answered for the item's US point.
  void setEqualization(const std::string& id, const std::string& territory, int tier) {
    std::lock_guard lock(mutex_);
    items_.at(id).equalizations[territory] = tier;
  }

  // The manual (schedules) or all (subscriptions) rows of an item: territory, price, start.
  std::vector<PriceRow> rows(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return items_.at(id).manual;
  }

  // Registers every route. Call after the items, territories and prices are set.
  void install() {
    using api::JSONValue;
    JSONValue::Array territories;
    for (const auto& [code, territory] : territories_) {
      territories.push_back(JSONValue::object({{"type", "territories"},
                                               {"id", code},
                                               {"attributes", JSONValue::object({{"currency", territory.currency}})}}));
    }
    answer(client::Endpoint("/v1/territories", {{"limit", "200"}}), listPage(territories));

    std::vector<JSONValue> iaps;
    std::vector<JSONValue> subscriptions;
    for (const std::string& id : order_) {
      const Item& item = items_.at(id);
      (item.kind == PriceKind::iap ? iaps : subscriptions)
          .push_back(product(item.kind == PriceKind::iap ? "inAppPurchases" : "subscriptions", id, item.productID,
                             item.productID, "APPROVED"));
    }
    answer(client::Endpoint("/v1/apps/" + appID_ + "/inAppPurchasesV2", {{"limit", "200"}}), listPage(iaps));
    answer(client::Endpoint("/v1/apps/" + appID_ + "/subscriptionGroups", {{"limit", "200"}}),
           listPage({JSONValue::object({{"type", "subscriptionGroups"}, {"id", "G1"}})}));
    answer(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}), listPage(subscriptions));

    for (const auto& [id, item] : items_) installItem(id, item);

    transport_.on("POST /v1/inAppPurchasePriceSchedules", handler([this](const JSONValue& body) {
                    return replaceSchedule(body, "inAppPurchase", "inAppPurchasePriceSchedules");
                  }));
    transport_.on("POST /v1/appPriceSchedules",
                  handler([this](const JSONValue& body) { return replaceSchedule(body, "app", "appPriceSchedules"); }));
  }

 private:
  struct Item {
    PriceKind kind = PriceKind::app;
    std::string productID;
    std::vector<PriceRow> manual;  // subscriptions: all their rows
    std::vector<PriceRow> automatic;
    std::map<std::string, int> equalizations;
    int nextRow = 0;
  };

  static const char* pointType(PriceKind kind) {
    return kind == PriceKind::subscription ? "subscriptionPricePoint"
           : kind == PriceKind::iap        ? "inAppPurchasePricePoint"
                                           : "appPricePoint";
  }

  PriceRow row(const std::string& id, const std::string& territory, int tier, std::optional<std::string> start) {
    const Territory& t = territories_.at(territory);
    PriceRow made{id + "-row" + std::to_string(items_.at(id).nextRow++), territory,
                  platform::formatDouble(t.ladder.at(static_cast<std::size_t>(tier)))};
    made.start = std::move(start);
    made.pointID = pointID(id, territory, tier);
    made.currency = t.currency;
    return made;
  }
  void replaceRow(std::vector<PriceRow>& rows, const std::string& id, const std::string& territory, int tier,
                  std::optional<std::string> start) {
    std::erase_if(rows, [&](const PriceRow& existing) { return existing.territory == territory; });
    rows.push_back(row(id, territory, tier, std::move(start)));
  }

  void answer(const client::Endpoint& endpoint, std::string body) {
    transport_.on(getLine(endpoint), cvn::testing::ScriptedAnswer::status(200, std::move(body)));
  }
  void answerNow(const client::Endpoint& endpoint, std::function<std::string()> body) {
    transport_.on(getLine(endpoint),
                  cvn::testing::ScriptedAnswer([this, body](const client::HTTPRequest&, std::stop_token) {
                    std::lock_guard lock(mutex_);
                    client::HTTPResponse response;
                    response.status = 200;
                    response.body = body();
                    return response;
                  }));
  }
  // A write: the body read as JSON, the answer's body from `apply` (201).
  cvn::testing::ScriptedAnswer handler(std::function<std::string(const api::JSONValue&)> apply) {
    return cvn::testing::ScriptedAnswer([this, apply](const client::HTTPRequest& request, std::stop_token) {
      std::lock_guard lock(mutex_);
      const std::string text = request.body.value_or("null");
      client::HTTPResponse response;
      response.status = request.method == "DELETE" ? 204 : request.method == "POST" ? 201 : 200;
      response.body = apply(api::JSONValue::parse(text));
      return response;
    });
  }

  void installItem(const std::string& id, const Item& item) {
    using api::JSONValue;
    const std::string type = pointType(item.kind);
    // Ladders, one per territory.
    const std::string pointsPath = item.kind == PriceKind::subscription ? "/v1/subscriptions/" + id + "/pricePoints"
                                   : item.kind == PriceKind::iap        ? "/v2/inAppPurchases/" + id + "/pricePoints"
                                                                        : "/v1/apps/" + id + "/appPricePoints";
    for (const auto& [code, territory] : territories_) {
      std::vector<JSONValue> points;
      for (std::size_t tier = 0; tier < territory.ladder.size(); ++tier) {
        points.push_back(pricePoint(type + "s", pointID(id, code, static_cast<int>(tier)),
                                    platform::formatDouble(territory.ladder[tier]), code));
      }
      answer(client::Endpoint(pointsPath, {{"filter[territory]", code}, {"limit", "200"}}), listPage(points));
    }
    // Apple's prices, from the US point's equalizations.
    const std::string usPointPrefix = item.kind == PriceKind::subscription ? "/v1/subscriptionPricePoints/"
                                      : item.kind == PriceKind::iap        ? "/v1/inAppPurchasePricePoints/"
                                                                           : "/v3/appPricePoints/";
    for (std::size_t tier = 0; tier < territories_.at("USA").ladder.size(); ++tier) {
      answerNow(client::Endpoint(usPointPrefix + pointID(id, "USA", static_cast<int>(tier)) + "/equalizations",
                                 {{"include", "territory"}, {"limit", "200"}}),
                [this, id, type] {
                  std::vector<JSONValue> points;
                  for (const auto& [code, tier] : items_.at(id).equalizations) {
                    points.push_back(pricePoint(type + "s", pointID(id, code, tier),
                                                platform::formatDouble(territories_.at(code).ladder.at(tier)), code));
                  }
                  return listPage(points);
                });
    }
    if (item.kind == PriceKind::subscription) {
      answerNow(subscriptionPricesEndpoint(id), [this, id] {
        return pricesPage(items_.at(id).manual, "subscriptionPrices", "subscriptionPricePoint");
      });
      transport_.on("PATCH /v1/subscriptions/" + id,
                    handler([this, id](const JSONValue& body) { return patchSubscription(id, body); }));
      transport_.on(
          "DELETE /v1/subscriptions/" + id + "/relationships/prices", handler([this, id](const JSONValue& body) {
            for (const JSONValue& linkage : member(body, {"data"}).arrayValue().value_or(JSONValue::Array{})) {
              const std::string rowID = member(linkage, {"id"}).stringValue().value_or("");
              std::erase_if(items_.at(id).manual, [&](const PriceRow& r) { return r.id == rowID; });
            }
            return std::string();
          }));
      return;
    }
    const std::string schedulePath =
        item.kind == PriceKind::iap ? "/v1/inAppPurchasePriceSchedules/S-" + id : "/v1/appPriceSchedules/S-" + id;
    const std::string priceType = item.kind == PriceKind::iap ? "inAppPurchasePrices" : "appPrices";
    const JSONValue link = JSONValue::object(
        {{"data", JSONValue::object(
                      {{"type", item.kind == PriceKind::iap ? "inAppPurchasePriceSchedules" : "appPriceSchedules"},
                       {"id", "S-" + id}})}});
    answer(item.kind == PriceKind::iap
               ? client::Endpoint("/v2/inAppPurchases/" + id + "/relationships/iapPriceSchedule")
               : client::Endpoint("/v1/apps/" + id + "/appPriceSchedule"),
           link.serialized());
    answerNow(scheduleListEndpoint(schedulePath, "manualPrices", type),
              [this, id, priceType, type] { return pricesPage(items_.at(id).manual, priceType, type); });
    answerNow(scheduleListEndpoint(schedulePath, "automaticPrices", type),
              [this, id, priceType, type] { return pricesPage(items_.at(id).automatic, priceType, type); });
  }

  // The member at `path` of `value`; JSON null (and a test failure) when there is none.
  static api::JSONValue member(const api::JSONValue& value, std::initializer_list<std::string_view> path) {
    api::JSONValue current = value;
    for (std::string_view key : path) {
      std::optional<api::JSONValue> next = current[key];
      EXPECT_TRUE(next) << "no member " << key << " in " << current.serialized();
      if (!next) return api::JSONValue();
      current = std::move(*next);
    }
    return current;
  }

  // The tier of a price point of this world, by its territory and "p".
  static std::pair<std::string, int> parsePoint(const std::string& id) {
    std::optional<api::PricePointID> point = api::PricePointID::parse(id);
    if (!point) throw std::runtime_error("not a price point of this world: " + id);
    return {point->territory, std::stoi(point->tier) - 10000};
  }

  std::string replaceSchedule(const api::JSONValue& body, const std::string& productRelationship,
                              const std::string& type) {
    const std::string id =
        member(body, {"data", "relationships", productRelationship, "data", "id"}).stringValue().value_or("");
    Item& item = items_.at(id);
    item.manual.clear();  // a new schedule lists every manual price
    for (const api::JSONValue& price : member(body, {"included"}).arrayValue().value_or(api::JSONValue::Array{})) {
      std::string point;
      for (const auto& [name, relationship] :
           member(price, {"relationships"}).objectValue().value_or(api::JSONValue::Object{})) {
        if (name.ends_with("PricePoint")) point = member(relationship, {"data", "id"}).stringValue().value_or("");
      }
      auto [territory, tier] = parsePoint(point);
      EXPECT_EQ(api::PricePointID::parse(point)->product, id) << "a point of another product: " << point;
      replaceRow(item.manual, id, territory, tier, std::nullopt);
    }
    return api::JSONValue::object({{"data", api::JSONValue::object({{"type", type}, {"id", "S-" + id}})}}).serialized();
  }

  std::string patchSubscription(const std::string& id, const api::JSONValue& body) {
    for (const api::JSONValue& price : member(body, {"included"}).arrayValue().value_or(api::JSONValue::Array{})) {
      auto [territory, tier] = parsePoint(
          member(price, {"relationships", "subscriptionPricePoint", "data", "id"}).stringValue().value_or(""));
      items_.at(id).manual.push_back(
          row(id, territory, tier, member(price, {"attributes", "startDate"}).stringValue()));
    }
    return api::JSONValue::object({{"data", api::JSONValue::object({{"type", "subscriptions"}, {"id", id}})}})
        .serialized();
  }

  cvn::testing::ScriptedTransport& transport_;
  std::string appID_;
  mutable std::mutex mutex_;
  std::map<std::string, Territory> territories_;
  std::map<std::string, Item> items_;
  std::vector<std::string> order_;
};

}  // namespace cvn::pricing::testing
