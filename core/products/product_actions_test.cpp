/*
 * Runs the ProductActions functions against a scripted transport, so the tests see both the
 * results and the exact requests behind them. A test first scripts answers for a request line,
 * then calls the function, then compares the return value or caught error, the bodies sent and the
 * number of requests. The cases follow the edges of the code: ties and unreadable prices, the free
 * point, the single dated resend, and failures turned into results. Recorded requests add up over
 * a whole test, so counts are either totals or compared with a number taken beforehand.
 */
#include "core/products/product_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/pricing/testing/scripted_prices.h"
#include "testing/caught_asc_error.h"

namespace cvn::products {
namespace {

using api::JSONValue;
using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using pricing::PriceKind;
using pricing::testing::pricePoint;

// The client and the scripted transport come from the base class; this one adds shorthands for the
// subscription price request, fixed on subscription S1, price point pp-usa and territory USA.
class ProductActionsTest : public pricing::testing::PricingTest {
 protected:
  static constexpr std::string_view kPrices = "POST /v1/subscriptionPrices";

  // The query is part of the scripted endpoint, so the points are served for a request that asks
  // for USA and 200 per page, just as usaPricePoints does.
  void serveUSAPoints(const std::string& path, std::vector<JSONValue> points) {
    on(client::Endpoint(path, {{"filter[territory]", "USA"}, {"limit", "200"}}),
       pricing::testing::listPage(std::move(points)));
  }
  // The bodies sent with the request line `line`, in order.
  std::vector<JSONValue> bodies(std::string_view line = kPrices) const {
    std::vector<JSONValue> sent;
    for (const auto& request : transport->requests()) {
      if (cvn::testing::ScriptedTransport::requestLine(request) == line) {
        // A request sent without a body is kept as JSON null, so positions in the result still
        // match the order of the requests.
        sent.push_back(request.body ? JSONValue::parse(*request.body) : JSONValue());
      }
    }
    return sent;
  }
  // The start is passed as a JSON value, not an optional string, so a test can state null
  // explicitly; JSONValue() stands for it.
  static JSONValue priceBody(const JSONValue& start) {
    return JSONValue::object(
        {{"data", JSONValue::object(
                      {{"type", "subscriptionPrices"},
                       {"attributes", JSONValue::object({{"startDate", start}, {"preserveCurrentPrice", false}})},
                       {"relationships", JSONValue::parse(R"({
                          "subscription":{"data":{"type":"subscriptions","id":"S1"}},
                          "subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pp-usa"}},
                          "territory":{"data":{"type":"territories","id":"USA"}}})")}})}});
  }
  void post(const std::optional<std::string>& start = std::nullopt) {
    ProductActions::postSubscriptionPrice("S1", "USA", "pp-usa", start, *client, {});
  }
};

// The four unreadable points are listed first on purpose: if "4,99" or " 4.99" were read as 4.99,
// that point would win the tie against p499, which comes last.
TEST_F(ProductActionsTest, NearestUSAPointFirstOfATiePassingOverUnreadablePrices) {
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints",
                 {pricePoint("inAppPurchasePricePoints", "none", std::nullopt, "USA"),
                  pricePoint("inAppPurchasePricePoints", "comma", "4,99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "blank", " 4.99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "inf", "inf", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p399", "3.99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p599", "5.99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p499", "4.99", "USA")});
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 4.99, *client, {}),
            (ProductActions::USAPricePoint{"p499", 4.99}));
  // 5.39 is 40 cents from 4.99 and 60 from 5.99.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 4.99 + 0.4, *client, {}).id, "p499");
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 4.99 - 1, *client, {}).id, "p399");
  // 3.99 and 5.99 are equally near 4.99 once 4.99 is gone: the earlier one wins.
  serveUSAPoints("/v1/subscriptions/S1/pricePoints",
                 {pricePoint("subscriptionPricePoints", "s599", "5.99", "USA"),
                  pricePoint("subscriptionPricePoints", "s399", "3.99", "USA")});
  // Both points are 100 cents away, so the second fails the strict comparison; s599 being listed
  // first also shows that the lower price gets no preference.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::subscription, "S1", 4.99, *client, {}).id, "s599");
}

// The distances are chosen to sit on or beside a halfway point, where a comparison in doubles
// could tip either way.
TEST_F(ProductActionsTest, DistancesAreWholeCents) {
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints",
                 {pricePoint("inAppPurchasePricePoints", "free", "0", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p199", "1.99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p249", "2.49", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p9999", "9999.99", "USA")});
  // 2.24 lies halfway: a tie that the earlier point wins (in dollars as doubles, 2.49 came out nearer).
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 2.24, *client, {}).id, "p199");
  // One cent past halfway: 26 cents from 1.99 but 24 from 2.49.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 2.25, *client, {}).id, "p249");
  // Far above every point the highest is nearest, not the first one listed.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", 1e30, *client, {}).id, "p9999");
  // Infinity is clamped to 1e12 dollars before the conversion to cents, so it behaves like any
  // other huge target.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", std::numeric_limits<double>::infinity(), *client, {}).id,
            "p9999");
  // Taken before the NaN call and compared after it, to show that the target is refused before any
  // price point is read.
  const std::size_t reads = transport->requests().size();
  EXPECT_EQ(cvn::testing::caughtASCError(
                [&] { ProductActions::usaPricePoints(PriceKind::iap, "I1", std::nan(""), *client, {}); })
                .errorDescription(),
            "The price to match is not a number");
  EXPECT_EQ(transport->requests().size(), reads);
}

// Covers the rule that a target above zero skips points of zero cents, along with its counterpart
// that a target of zero does not.
TEST_F(ProductActionsTest, APaidPriceNeverLandsOnTheFreePoint) {
  serveUSAPoints("/v2/inAppPurchases/I1/pricePoints",
                 {pricePoint("inAppPurchasePricePoints", "free", "0.00", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p029", "0.29", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p099", "0.99", "USA"),
                  pricePoint("inAppPurchasePricePoints", "p199", "1.99", "USA")});
  struct Case {
    double target;
    std::string_view point;
  };
  // Worked distances in cents: 0.50 is 21 from 0.29 and 49 from 0.99, while 0.80 is 51 from 0.29
  // and 19 from 0.99. The targets 0.01 and 0.14 are the ones that would land on the free point if
  // it took part.
  for (const Case& c : {Case{0.01, "p029"},   // below the lowest paid point, nearest the free one
                        Case{0.14, "p029"},   // 14 cents from free, 15 from $0.29
                        Case{0.29, "p029"},   // the lowest paid point itself
                        Case{0.50, "p029"},   // between paid points: the nearer
                        Case{0.80, "p099"},
                        Case{0, "free"}}) {   // asking for nothing still finds the free point
    EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I1", c.target, *client, {}).id, c.point) << c.target;
  }

  // A product whose only readable point is the free one has nothing to sell at a price.
  serveUSAPoints("/v2/inAppPurchases/I2/pricePoints",
                 {pricePoint("inAppPurchasePricePoints", "free", "0", "USA"),
                  pricePoint("inAppPurchasePricePoints", "bad", "0,29", "USA")});
  // The free point is readable but skipped, and "0,29" yields no price, so no candidate remains
  // and the message says "No paid".
  const api::ASCError error = cvn::testing::caughtASCError(
      [&] { ProductActions::usaPricePoints(PriceKind::iap, "I2", 0.14, *client, {}); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No paid USA price points for product I2");
  // The same points with a target of 0 succeed, so the error above depends on the target and not
  // on the product.
  EXPECT_EQ(ProductActions::usaPricePoints(PriceKind::iap, "I2", 0, *client, {}).id, "free");
}

// The price "nan" never becomes a number of cents, so nothing counts as readable and the message
// lacks the word "paid", unlike the case of a lone free point.
TEST_F(ProductActionsTest, NoReadableUSAPointIsNotFound) {
  serveUSAPoints("/v1/subscriptions/S1/pricePoints", {pricePoint("subscriptionPricePoints", "x", "nan", "USA")});
  const api::ASCError error = cvn::testing::caughtASCError(
      [&] { ProductActions::usaPricePoints(PriceKind::subscription, "S1", 1, *client, {}); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No USA price points for product S1");
  // This ID is refused by the path check, ahead of the request; no answer is scripted for it.
  EXPECT_EQ(cvn::testing::caughtASCError(
                [&] { ProductActions::usaPricePoints(PriceKind::iap, "../apps", 1, *client, {}); })
                .kind(),
            api::ASCError::Kind::invalidInput);
}

// One scripted answer serves both posts, and the bodies are then compared in the order sent.
TEST_F(ProductActionsTest, SubscriptionPriceCarriesANullStartDateOrTheDate) {
  transport->on(std::string(kPrices), ScriptedAnswer::status(201, R"({"data":{"type":"subscriptionPrices","id":"n"}})"));
  post();
  post("2030-05-02");
  const std::vector<JSONValue> sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], priceBody(JSONValue()));
  // find gives a null pointer for a missing key, so this tells an explicit null apart from an
  // attribute left out.
  ASSERT_NE(sent[0]["data"]->find("attributes")->find("startDate"), nullptr);  // present, as null
  EXPECT_EQ(sent[1], priceBody("2030-05-02"));
}

// The scripted lists are answered in order, one entry per request. The first refusal puts its date
// in parentheses and the later ones do not, so the date has to be found in both wordings.
TEST_F(ProductActionsTest, ADatedRefusalIsSentOnceMoreFromThatDate) {
  transport->on(std::string(kPrices),
                {ScriptedAnswer::apiError(409, "ENTITY_ERROR", "Price start date must be on or after (2030-05-02)"),
                 ScriptedAnswer::status(201, "")});
  post();
  EXPECT_THAT(bodies(), ElementsAre(priceBody(JSONValue()), priceBody("2030-05-02")));

  // A second refusal, of any kind, is final.
  transport->on(std::string(kPrices),
                {ScriptedAnswer::apiError(409, "ENTITY_ERROR", "startDate must be on or after 2030-05-03"),
                 ScriptedAnswer::apiError(409, "ENTITY_ERROR", "startDate must be on or after 2030-05-04")});
  // The error that surfaces is the second one, naming 2030-05-04; that date is not followed,
  // although it has the form that triggered the resend.
  const api::ASCError second = cvn::testing::caughtASCError([&] { post(); });
  EXPECT_EQ(second.kind(), api::ASCError::Kind::api);
  EXPECT_EQ(second.errors().at(0).detail, "startDate must be on or after 2030-05-04");
  // Two requests from the accepted resend plus two from the refused one; a third attempt would
  // make it five.
  EXPECT_EQ(transport->count(kPrices), 4u);
}

// One body has an error without any detail, the other says "on or after" but gives no calendar
// date; neither may lead to a resend.
TEST_F(ProductActionsTest, RefusalsWithoutADateAreThrownWithoutASecondRequest) {
  for (const std::string& body :
       {std::string(R"({"errors":[{"status":"409","code":"ENTITY_ERROR"}]})"),
        std::string(R"({"errors":[{"code":"A","detail":"must be on or after tomorrow"},{"code":"B","detail":"x"}]})")}) {
    transport->on(std::string(kPrices), ScriptedAnswer::status(409, body));
    // Requests from the earlier pass are still counted, so each pass measures its own increase of
    // one.
    const std::size_t before = transport->count(kPrices);
    const api::ASCError error = cvn::testing::caughtASCError([&] { post(); });
    EXPECT_EQ(error.kind(), api::ASCError::Kind::api);
    EXPECT_EQ(error.status(), 409);
    EXPECT_EQ(transport->count(kPrices), before + 1) << body;
  }
  // A date in a later error object still counts.
  transport->on(std::string(kPrices),
                {ScriptedAnswer::status(
                     409, R"({"errors":[{"code":"A","detail":"no"},{"code":"B","detail":"must be on or after 2031-01-02"}]})"),
                 ScriptedAnswer::status(201, "")});
  // The first error object yields no date, so the search has to go on to the second. back() picks
  // the newest body, the resend, behind those of the earlier requests.
  post();
  EXPECT_EQ(bodies().back(), priceBody("2031-01-02"));
}

// Goes through the three functions that report failure by their result. None of these calls may
// throw, whether the refusal comes from the server, an unreadable answer, the connection or the ID
// itself.
TEST_F(ProductActionsTest, TerritoryWritesTurnFailuresIntoResults) {
  transport->on(std::string(kPrices), ScriptedAnswer::apiError(409, "ENTITY_ERROR", "Price point not allowed"));
  EXPECT_EQ(ProductActions::priceTerritory("S1", "FRA", "pp-fra", std::nullopt, *client, {}),
            "FRA: Price point not allowed");
  // A success status with a body that is not JSON still counts as a failure. Just the territory
  // prefix is pinned, since the rest is the error's own message.
  transport->on(std::string(kPrices), ScriptedAnswer::status(201, "not json"));
  EXPECT_THAT(ProductActions::priceTerritory("S1", "FRA", "pp-fra", std::nullopt, *client, {}),
              ::testing::Optional(::testing::StartsWith("FRA: ")));

  transport->on("DELETE /v1/subscriptionIntroductoryOffers/o1", ScriptedAnswer::status(204, ""));
  transport->on("DELETE /v1/subscriptionIntroductoryOffers/o2", ScriptedAnswer::apiError(409, "STATE_ERROR", "no"));
  transport->on("DELETE /v1/subscriptionIntroductoryOffers/o3", ScriptedAnswer::status(200, "<html>"));
  EXPECT_FALSE(ProductActions::deleteIntroOffer("o1", *client, {}));
  EXPECT_TRUE(ProductActions::deleteIntroOffer("o2", *client, {}));
  EXPECT_TRUE(ProductActions::deleteIntroOffer("o3", *client, {}));
  // Nothing is scripted for this ID: the slash fails the path segment check inside the try, which
  // gives true like any other failure.
  EXPECT_TRUE(ProductActions::deleteIntroOffer("a/b", *client, {}));

  // The two answers are used in order: the offer for JPN is created, the one for DEU meets a
  // failure that is no API answer.
  transport->on("POST /v1/subscriptionIntroductoryOffers",
                {ScriptedAnswer::status(201, "{}"), ScriptedAnswer::failure()});
  EXPECT_EQ(ProductActions::createIntroOffer("JPN", "ONE_WEEK", "S1", *client, {}), std::nullopt);
  EXPECT_EQ(ProductActions::createIntroOffer("DEU", "ONE_WEEK", "S1", *client, {}), "DEU");
  // front() is the request for JPN. The whole body is compared, so an added or missing attribute
  // fails here too.
  EXPECT_EQ(bodies("POST /v1/subscriptionIntroductoryOffers").front(), JSONValue::parse(R"({"data":{"type":"subscriptionIntroductoryOffers",
      "attributes":{"duration":"ONE_WEEK","offerMode":"FREE_TRIAL","numberOfPeriods":1},
      "relationships":{"subscription":{"data":{"type":"subscriptions","id":"S1"}},
                       "territory":{"data":{"type":"territories","id":"JPN"}}}}})"));
}

}  // namespace
}  // namespace cvn::products
