// The routes the demo server computes: territories, equalizations, price schedules and
// subscription prices, as requests reach them and as the pricing readers see them.

#include <gtest/gtest.h>

#include "core/demo/demo_prices.h"
#include "core/demo/demo_computed_routes_internal.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/territories.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using pricing::PriceKind;

// The status and the parsed body of one answer; `json` stays a default JSONValue when the body was
// empty.
struct Answer {
  int status = 0;
  JSONValue json;
};

// GoogleTest builds a new fixture object for each test, so each starts from its own seeded demo
// and no write carries over to another test. Within one test the requests share the store, and
// their order matters.
class SpecialRoutesTest : public ::testing::Test {
 protected:
  // Passes the request straight to the demo server's `send`, with the body serialized and the
  // answer parsed, so both directions go through real JSON text. An empty body, as a 204 gives, is
  // not handed to the parser.
  Answer send(const std::string& method, const std::string& path, std::optional<JSONValue> body = std::nullopt) {
    client::HTTPResponse response =
        demo.server->send(client::HTTPRequest{method, "https://api.appstoreconnect.apple.com" + path, {},
                                              body ? std::optional(body->serialized()) : std::nullopt, 30},
                          {});
    return {response.status, response.body.empty() ? JSONValue() : JSONValue::parse(response.body)};
  }

  // The lambda returns by value, so the caller holds a copy of the rows. The tests rely on this:
  // they compare copies taken before and after a request.
  std::vector<DemoStore::PriceRow> rows(const std::string& owner) {
    return demo.server->withStore([&](DemoStore& store) { return store.prices()[owner]; });
  }

  // Reads the first error only and dereferences each step unchecked, so the answer must hold a
  // non-empty "errors" array whose first element has a text "detail".
  static std::string errorDetail(const Answer& answer) {
    return *answer.json.find("errors")->ifArray()->front().find("detail")->ifString();
  }

  // A price resource naming a price point, as the pricing writes send it.
  static JSONValue price(const std::string& id, const std::string& relation, const std::string& pointType,
                         const std::string& pointID, std::optional<std::string> start = std::nullopt) {
    // Without `start` the attributes stay an empty object: "startDate" is left out, not sent as
    // null.
    JSONValue::Object attributes;
    if (start) attributes["startDate"] = *start;
    return JSONValue::object(
        {{"type", "prices"},
         {"id", id},
         {"attributes", JSONValue(std::move(attributes))},
         {"relationships",
          JSONValue::object({{relation, JSONValue::object({{"data", DemoStore::identifierObject(pointType, pointID)}})}})}});
  }

  // The resource type is the in-app purchase one even for an app's schedule, and the owner's type
  // is just "x". The app schedule further down is still accepted, so the route goes by the path
  // and by the name in `ownerRelation`. The prices travel in "included" only; "data" carries no
  // linkage to them.
  static JSONValue schedule(const std::string& ownerRelation, const std::string& owner, JSONValue::Array included) {
    return JSONValue::object(
        {{"data", JSONValue::object({{"type", "inAppPurchasePriceSchedules"},
                                     {"relationships", JSONValue::object({{ownerRelation,
                                                                           JSONValue::object({{"data", DemoStore::identifierObject("x", owner)}})}})}})},
         {"included", std::move(included)}});
  }

  // The server answers the raw requests, while the client lets the pricing readers run against the
  // same store.
  testing::SeededDemo demo = testing::seededDemo();
};

// Reads only: the territory list through the pricing reader, then the equalizations of single
// price points, whose owner, territory and tier are packed into the identifier in the path.
TEST_F(SpecialRoutesTest, ListsTerritoriesAndEqualizations) {
  auto territories = pricing::Territories::list(*demo.client, {});
  ASSERT_EQ(territories.size(), 175u);
  EXPECT_EQ(territories.begin()->first, "AFG");
  EXPECT_EQ(territories.begin()->second, "USD");
  EXPECT_EQ(territories.at("JPN"), "JPY");

  const std::string usa10010 = DemoPrices::pricePointID("6741000201", "USA", 10010);
  Answer equalized = send("GET", "/v1/inAppPurchasePricePoints/" + usa10010 + "/equalizations?include=territory");
  ASSERT_EQ(equalized.status, 200);
  const JSONValue::Array& points = *equalized.json.find("data")->ifArray();
  // 174 is the 175 territories less USA, the territory of the price point being equalized.
  ASSERT_EQ(points.size(), 174u);
  EXPECT_EQ(equalized.json.find("included")->ifArray()->size(), 174u);
  // Looks Japan up by its territory linkage, so the test does not depend on the order of the
  // points.
  auto japan = std::find_if(points.begin(), points.end(), [](const JSONValue& point) {
    return *point["relationships"]->find("territory")->find("data")->find("id") == JSONValue("JPN");
  });
  ASSERT_NE(japan, points.end());
  // The equalized tier need not have the same number: USA tier 10010 leads to JPN tier 10011. Its
  // price is a whole number and therefore reads "150", without decimals.
  EXPECT_EQ(*japan->find("id"), JSONValue(DemoPrices::pricePointID("6741000201", "JPN", 10011)));
  EXPECT_EQ(*japan->find("attributes")->find("customerPrice"), JSONValue("150"));

  // A United States tier without an equalization line equalizes to nothing; no included list unasked.
  Answer none = send("GET", "/v1/inAppPurchasePricePoints/" + DemoPrices::pricePointID("X", "USA", 10011) +
                                "/equalizations");
  // Compares the whole document, so a stray "included" or "meta" member would fail here as well.
  // Tier 10011 is only one above the tier that gave 174 points before.
  EXPECT_EQ(none.json, JSONValue::object({{"data", JSONValue::Array{}}}));

  // The subscription route reads the subscription lines; the app route (v3) the in-app ones.
  EXPECT_EQ(send("GET", "/v1/subscriptionPricePoints/" + DemoPrices::pricePointID("S", "USA", 10277) + "/equalizations")
                .json.find("data")->ifArray()->size(),
            174u);
  EXPECT_EQ(send("GET", "/v3/appPricePoints/" + DemoPrices::pricePointID("A", "USA", 10023) + "/equalizations")
                .json.find("data")->ifArray()->size(),
            174u);

  // An identifier that does not read names its path without a leading "/".
  Answer unreadable = send("GET", "/v1/subscriptionPricePoints/abc/equalizations");
  EXPECT_EQ(unreadable.status, 404);
  EXPECT_EQ(errorDetail(unreadable), "The demo account has no resource at v1/subscriptionPricePoints/abc/equalizations");
}

// The first POST stores the rows that all later in-app purchase steps build on: the automatic
// prices, the price reader's view and the comparison after the refusals.
TEST_F(SpecialRoutesTest, ScheduleWritesDriveManualAndAutomaticPrices) {
  const std::string iap = "6741000221";  // Offshore Charts, 4.99
  // Binds the owner to this in-app purchase; the app schedule at the end has to build its
  // identifier itself.
  auto point = [&](const std::string& territory, std::int64_t tier) {
    return DemoPrices::pricePointID(iap, territory, tier);
  };
  Answer created = send("POST", "/v1/inAppPurchasePriceSchedules",
                        schedule("inAppPurchase", iap,
                                 {price("${usa}", "inAppPurchasePricePoint", "inAppPurchasePricePoints",
                                        point("USA", 10010), "2026-01-01"),
                                  price("${gbr}", "inAppPurchasePricePoint", "inAppPurchasePricePoints",
                                        point("GBR", 10010))}));
  ASSERT_EQ(created.status, 201);
  // The schedule is identified by its owner's id, which is why the paths below put `iap` where a
  // schedule id belongs.
  EXPECT_EQ(created.json, JSONValue::object({{"data", DemoStore::identifierObject("inAppPurchasePriceSchedules", iap)}}));
  auto stored = rows(iap);
  // Exactly the two posted prices, in the order of "included".
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].start, "2026-01-01");
  EXPECT_TRUE(stored[0].manual);
  EXPECT_EQ(stored[1].territory, "GBR");
  // The stored id is one the store took itself, "p" and six more characters, and not the "${gbr}"
  // sent with the price, which has only six in all.
  EXPECT_EQ(stored[1].id.size(), 7u);
  EXPECT_EQ(stored[1].id[0], 'p');

  // Automatic prices follow the manual USA tier into every territory without a manual price.
  Answer automatic = send("GET", "/v1/inAppPurchasePriceSchedules/" + iap +
                                     "/automaticPrices?include=inAppPurchasePricePoint,territory");
  ASSERT_EQ(automatic.status, 200);
  const JSONValue::Array& data = *automatic.json.find("data")->ifArray();
  // 175 territories less the two with a manual price, USA and GBR, leaves 173.
  ASSERT_EQ(data.size(), 173u);
  // An automatic price has no stored row to take an id from, so its id is made of the owner,
  // "-auto-" and the territory code.
  EXPECT_EQ(*data[0].find("id"), JSONValue(iap + "-auto-AFG"));
  EXPECT_EQ(*data[0].find("attributes"),
            JSONValue::object({{"startDate", nullptr}, {"endDate", nullptr}, {"manual", false}}));
  const JSONValue::Array& included = *automatic.json.find("included")->ifArray();
  // Each of the 173 rows brings one price point and one territory. The price points come first and
  // the territories follow by code, so the last element is ZWE.
  ASSERT_EQ(included.size(), 2 * 173u);
  EXPECT_EQ(*included.front().find("type"), JSONValue("inAppPurchasePricePoints"));
  EXPECT_EQ(*included.back().find("id"), JSONValue("ZWE"));

  // As the price reader sees them: the manual USA price and the equalized Japanese one.
  const std::string path = "/v1/inAppPurchasePriceSchedules/" + iap;
  // The date given lies after the USA row's start of 2026-01-01, so that price has begun; the GBR
  // row has no start at all.
  auto prices = pricing::PriceReader::schedulePrices(path, pricing::PriceReader::kInAppPurchasePointType, *demo.client, "2026-06-01", {});
  // Dereferences the search result without comparing it to the end, so it may only be asked for
  // territories that the reader returned.
  auto find = [&](const std::string& code) {
    return *std::find_if(prices.begin(), prices.end(), [&](const auto& price) { return price.territory == code; });
  };
  EXPECT_EQ(find("USA").price, "0.99");
  EXPECT_EQ(find("USA").manual, true);
  // The 150 comes from the same USA 10010 to JPN 10011 step as in the equalization test, here
  // reached through the stored manual row.
  EXPECT_EQ(find("JPN").price, "150");
  EXPECT_EQ(find("JPN").manual, false);

  // Refusals name the fault and leave the rows alone.
  struct Refusal {
    // One schedule that must be turned down, with the error code and detail expected for it.
    JSONValue body;
    std::string code;
    std::string detail;
  };
  // In turn: a document without an owner, a tier off the ladder, a valid tier under the
  // relationship name of the other price kind, and a schedule with a GBR price but no USA one. The
  // second and third give the same error, because a price point under the wrong name is not found.
  const std::vector<Refusal> refusals = {
      {JSONValue::object({{"data", JSONValue::object({})}}), "ENTITY_ERROR.RELATIONSHIP.REQUIRED",
       "The schedule names no owner"},
      {schedule("inAppPurchase", iap, {price("a", "inAppPurchasePricePoint", "x", point("USA", 99999))}),
       "ENTITY_ERROR.ATTRIBUTE.INVALID", "A price point in the schedule is not on the ladder"},
      {schedule("inAppPurchase", iap, {price("a", "appPricePoint", "x", point("USA", 10010))}),
       "ENTITY_ERROR.ATTRIBUTE.INVALID", "A price point in the schedule is not on the ladder"},
      {schedule("inAppPurchase", iap, {price("a", "inAppPurchasePricePoint", "x", point("GBR", 10010))}),
       "ENTITY_ERROR.ATTRIBUTE.INVALID", "The base territory has no price"},
  };
  for (const Refusal& refusal : refusals) {
    Answer refused = send("POST", "/v1/inAppPurchasePriceSchedules", refusal.body);
    // The detail is printed on failure, since it tells which of the looped cases broke.
    EXPECT_EQ(refused.status, 409) << refusal.detail;
    EXPECT_EQ(*refused.json.find("errors")->ifArray()->front().find("code"), JSONValue(refusal.code));
    EXPECT_EQ(errorDetail(refused), refusal.detail);
  }
  // Compared with the copy taken after the first POST, ids included, so a refusal that stored part
  // of its rows or replaced them with equal prices under new ids would show.
  EXPECT_EQ(rows(iap), stored);

  // An app schedule at the free tier makes every other territory free on its own ladder.
  ASSERT_EQ(send("POST", "/v1/appPriceSchedules",
                 schedule("app", "6741000106",
                          {price("u", "appPricePoint", "appPricePoints",
                                 DemoPrices::pricePointID("6741000106", "USA", 10000))}))
                .status,
            201);
  const Answer free = send("GET", "/v1/appPriceSchedules/6741000106/automaticPrices");
  // Only USA has a manual price here, so 175 - 1 = 174 rows are automatic.
  ASSERT_EQ(free.json.find("data")->ifArray()->size(), 174u);
  for (const JSONValue& row : *free.json.find("data")->ifArray()) {
    // Nothing was asked to be included, so the price is not in the document. The linkage is there
    // all the same, and the price is decoded from the price point's identifier.
    auto id = *row["relationships"]->find("appPricePoint")->find("data")->find("id")->ifString();
    EXPECT_EQ(DemoPrices::decodePricePointID(id, PriceKind::app)->price, 0) << id;
  }

  // The schedule's other relationships are the generic routes' (here: not stored).
  EXPECT_EQ(send("GET", "/v1/inAppPurchasePriceSchedules/" + iap + "/baseTerritory").status, 404);
}

// Counts are kept relative to `seeded`: +1 after the PATCH, +2 after the POST, then back down to
// the start as both prices are removed.
TEST_F(SpecialRoutesTest, SubscriptionPricesAreAddedAndRemoved) {
  const std::string monthly = "6741000211";
  const std::size_t seeded = rows(monthly).size();
  ASSERT_EQ(seeded, 175u);
  const std::string jpn = DemoPrices::pricePointID(monthly, "JPN", 10050);

  // PATCH adds the included prices that the linkage lists, and only those.
  JSONValue patch = JSONValue::object(
      {{"data", JSONValue::object({{"type", "subscriptions"},
                                   {"id", monthly},
                                   {"relationships",
                                    JSONValue::object({{"prices", JSONValue::object({{"data", JSONValue::array({JSONValue::object({{"type", "subscriptionPrices"}, {"id", "${new}"}})})}})}})}})},
       {"included",
        JSONValue::array({price("${new}", "subscriptionPricePoint", "subscriptionPricePoints", jpn, "2027-01-01"),
                          price("${other}", "subscriptionPricePoint", "subscriptionPricePoints", jpn)})}});
  Answer patched = send("PATCH", "/v1/subscriptions/" + monthly, patch);
  ASSERT_EQ(patched.status, 200);
  auto after = rows(monthly);
  // Had the unlinked "${other}" been added as well, this would be `seeded` + 2.
  ASSERT_EQ(after.size(), seeded + 1);
  // New prices are appended, so the added one is last. Its territory and tier come out of the
  // price point's identifier, as the request names them nowhere else.
  EXPECT_EQ(after.back().territory, "JPN");
  EXPECT_EQ(after.back().tier, 10050);
  EXPECT_EQ(after.back().start, "2027-01-01");
  // Subscription prices take ids beginning with "s", schedule rows ids beginning with "p".
  EXPECT_EQ(after.back().id[0], 's');

  // The subscription's price list shows it, with its price point when asked.
  Answer listed = send("GET", "/v1/subscriptions/" + monthly + "/prices?include=subscriptionPricePoint");
  EXPECT_EQ(listed.json.find("data")->ifArray()->size(), seeded + 1);
  // Subscription prices show "preserved" where schedule prices show "endDate" and "manual".
  EXPECT_EQ(*listed.json.find("data")->ifArray()->back().find("attributes"),
            JSONValue::object({{"startDate", "2027-01-01"}, {"preserved", false}}));
  // One price point for each row and no territories, since only the price point was asked for.
  EXPECT_EQ(listed.json.find("included")->ifArray()->size(), seeded + 1);

  // A POST adds one price; a price point that does not read still takes an id.
  JSONValue post = price("x", "subscriptionPricePoint", "subscriptionPricePoints", jpn);
  // A POST carries the price itself as "data", so the helper's object is copied and given the
  // subscription it belongs to. The copy is kept to be changed and sent a second time.
  JSONValue::Object data = *post.ifObject();
  (*data["relationships"].ifObject())["subscription"] =
      JSONValue::object({{"data", DemoStore::identifierObject("subscriptions", monthly)}});
  Answer added = send("POST", "/v1/subscriptionPrices", JSONValue::object({{"data", JSONValue(data)}}));
  ASSERT_EQ(added.status, 201);
  const std::string addedID = *added.json.find("data")->find("id")->ifString();
  // The id in the answer must be the stored row's, because the removal below relies on it.
  EXPECT_EQ(rows(monthly).back().id, addedID);
  (*data["relationships"].ifObject())["subscriptionPricePoint"] =
      JSONValue::object({{"data", DemoStore::identifierObject("subscriptionPricePoints", "nonsense")}});
  EXPECT_EQ(send("POST", "/v1/subscriptionPrices", JSONValue::object({{"data", JSONValue(data)}})).status, 201);
  // Still two more than seeded: the PATCH and the first POST. The unreadable price point was
  // answered with 201 but stored no row.
  EXPECT_EQ(rows(monthly).size(), seeded + 2);

  // Removal by relationship and by id; an unknown id is no error.
  Answer removed = send("DELETE", "/v1/subscriptions/" + monthly + "/relationships/prices",
                        JSONValue::object({{"data", JSONValue::array({DemoStore::identifierObject("subscriptionPrices", addedID)})}}));
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(rows(monthly).size(), seeded + 1);
  // `after` is a copy from before the POST, so its last row is still the price that the PATCH
  // added.
  EXPECT_EQ(send("DELETE", "/v1/subscriptionPrices/" + after.back().id).status, 204);
  EXPECT_EQ(rows(monthly).size(), seeded);
  EXPECT_EQ(send("DELETE", "/v1/subscriptionPrices/s999999").status, 204);

  // A PATCH without prices, and a POST without a subscription, are the generic routes'.
  Answer renamed = send("PATCH", "/v1/subscriptions/" + monthly,
                        JSONValue::object({{"data", JSONValue::object({{"type", "subscriptions"},
                                                                       {"id", monthly},
                                                                       {"attributes", JSONValue::object({{"name", "Monthly"}})}})}}));
  EXPECT_EQ(renamed.status, 200);
  EXPECT_EQ(*renamed.json.find("data")->find("attributes")->find("name"), JSONValue("Monthly"));
}

// Goes to the server directly instead of through `send`, because it needs an Accept header, the
// raw body and the server date, and a compressed report cannot be parsed as JSON.
TEST_F(SpecialRoutesTest, AnswersSalesReportsOfTheDemoVendor) {
  // The fixture's clock: 2023-11-14 in Los Angeles.
  auto report = [&](const std::string& date, const std::string& vendor) {
    return demo.server->send(
        client::HTTPRequest{"GET",
                            "https://api.appstoreconnect.apple.com/v1/salesReports?filter%5Bfrequency%5D=DAILY"
                            "&filter%5BreportDate%5D=" + date + "&filter%5BreportSubType%5D=SUMMARY"
                            "&filter%5BreportType%5D=SALES&filter%5BvendorNumber%5D=" + vendor,
                            {{"Accept", "application/a-gzip"}}, std::nullopt, 60},
        {});
  };
  client::HTTPResponse found = report("2023-11-13", "89012345");
  EXPECT_EQ(found.status, 200);
  // The two magic bytes of a gzip stream, followed by its method byte for deflate.
  EXPECT_EQ(found.body.substr(0, 3), "\x1f\x8b\x08");
  EXPECT_EQ(found.serverDate, testing::fixedNow);
  // Each case changes one thing against the request that worked: first the clock's own day, which
  // has no report yet, then another vendor number. Both get the same 404.
  for (const auto& [date, vendor] : std::vector<std::pair<std::string, std::string>>{{"2023-11-14", "89012345"},
                                                                                     {"2023-11-13", "1"}}) {
    client::HTTPResponse missing = report(date, vendor);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(errorDetail({missing.status, JSONValue::parse(missing.body)}), "There were no sales for the date specified.");
  }
}

TEST_F(SpecialRoutesTest, AnswersTheFixedRoutes) {
  // The whole document is compared, so the paging numbers count as much as the empty list.
  EXPECT_EQ(send("GET", "/v1/apps/42/analyticsReportRequests").json,
            JSONValue::object({{"data", JSONValue::Array{}},
                               {"meta", JSONValue::object({{"paging", JSONValue::object({{"total", 0}, {"limit", 1}})}})}}));
  // Both readers have to arrive at a schedule path that ends in the owner's own id, the form the
  // other tests use.
  EXPECT_EQ(pricing::PriceReader::appSchedulePath("6741000106", *demo.client, {}), "/v1/appPriceSchedules/6741000106");
  EXPECT_EQ(pricing::PriceReader::inAppPurchaseSchedulePath("6741000201", *demo.client, {}),
            "/v1/inAppPurchasePriceSchedules/6741000201");
}

}  // namespace
}  // namespace cvn::demo
