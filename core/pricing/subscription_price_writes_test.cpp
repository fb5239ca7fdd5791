/*
 * Tests the price builders without any network: each test calls a builder with literal identifiers
 * and inspects the items that come back. Visible fields are compared directly, while the request
 * is decoded from the payload by requestOf and compared with a literal request or JSON body.
 * Together the tests pin the order of deletion and creation, the grouping, the handling of empty
 * input, and the missing payload when an identifier does not fit into a path.
 */
#include "core/pricing/subscription_price_writes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/decoding.h"

namespace cvn::pricing {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The expectation is not fatal, so a missing payload is reported with the item's field, and the
// test goes on with an empty request instead of reading an empty optional.
ChangeRequest requestOf(const ChangeItem& item) {
  EXPECT_TRUE(item.payload.has_value()) << item.field;
  return item.payload ? item.payload->decode<ChangeRequest>() : ChangeRequest{};
}

TEST(SubscriptionPriceWritesTest, PatchClearsThePendingRowsOfItsTerritoriesFirstThenWritesThePricesInline) {
  // The entries are deliberately not in alphabetical order, and GBR has a pending row but no
  // entry. The expected result therefore shows both that the entries set the order and that
  // unrelated territories are left alone.
  std::vector<ChangeItem> items = SubscriptionPriceWrites::patchPrices(
      "S1", "com.acme.pro", {{"JPN", {"r3"}}, {"FRA", {"r1", "r2"}}, {"GBR", {"other"}}},
      {{"FRA", "pp-fra"}, {"DEU", "pp-deu"}, {"JPN", "pp-jpn"}}, "2027-01-17");
  ASSERT_THAT(items, SizeIs(2));

  EXPECT_EQ(items[0].resourceType, "subscriptions");
  EXPECT_EQ(items[0].resourceID, "S1");
  EXPECT_EQ(items[0].field, "clear pending prices com.acme.pro");
  // Two rows for FRA, one for JPN and none for DEU make three. GBR's row is not counted.
  EXPECT_EQ(items[0].oldValue, "3 pending");
  EXPECT_EQ(items[0].newValue, std::nullopt);
  ChangeRequest clear = requestOf(items[0]);
  EXPECT_EQ(clear.method, "DELETE");
  EXPECT_EQ(clear.path, "/v1/subscriptions/S1/relationships/prices");
  EXPECT_EQ(clear.independent, false);  // a failed deletion stops the PATCH
  // r1 and r2 come before r3 because FRA precedes JPN in the entries. The row named "other" must
  // not appear, or a price nobody asked to change would be deleted.
  EXPECT_EQ(clear.body, JSONValue::parse(R"({"data":[{"type":"subscriptionPrices","id":"r1"},
      {"type":"subscriptionPrices","id":"r2"},{"type":"subscriptionPrices","id":"r3"}]})"));

  EXPECT_EQ(items[1].field, "prices com.acme.pro");
  EXPECT_EQ(items[1].oldValue, std::nullopt);
  EXPECT_EQ(items[1].newValue, "3 territories from 2027-01-17");
  ChangeRequest patch = requestOf(items[1]);
  // The placeholders 0, 1 and 2 follow the entries, so each must meet the right price point and
  // territory in "included": 0 is FRA, 1 is DEU, 2 is JPN.
  EXPECT_EQ(patch, (ChangeRequest{.method = "PATCH", .path = "/v1/subscriptions/S1", .body = JSONValue::parse(R"({
      "data":{"type":"subscriptions","id":"S1","relationships":{"prices":{"data":[
        {"type":"subscriptionPrices","id":"${newprice-0}"},{"type":"subscriptionPrices","id":"${newprice-1}"},
        {"type":"subscriptionPrices","id":"${newprice-2}"}]}}},
      "included":[
        {"type":"subscriptionPrices","id":"${newprice-0}","attributes":{"startDate":"2027-01-17"},"relationships":{
          "subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pp-fra"}},
          "territory":{"data":{"type":"territories","id":"FRA"}}}},
        {"type":"subscriptionPrices","id":"${newprice-1}","attributes":{"startDate":"2027-01-17"},"relationships":{
          "subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pp-deu"}},
          "territory":{"data":{"type":"territories","id":"DEU"}}}},
        {"type":"subscriptionPrices","id":"${newprice-2}","attributes":{"startDate":"2027-01-17"},"relationships":{
          "subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pp-jpn"}},
          "territory":{"data":{"type":"territories","id":"JPN"}}}}]})")}));
  // The PATCH carries no `independent` member at all.
  EXPECT_EQ(items[1].payload->find("independent"), nullptr);
}

TEST(SubscriptionPriceWritesTest, PatchWithoutPendingRowsIsOneItemAndWithoutEntriesNone) {
  // The only pending row belongs to GBR, which has no entry, so no deletion is made and the PATCH
  // stands alone.
  std::vector<ChangeItem> items =
      SubscriptionPriceWrites::patchPrices("S1", "p", {{"GBR", {"r9"}}}, {{"FRA", "pp-fra"}}, "2027-01-17");
  ASSERT_THAT(items, SizeIs(1));
  EXPECT_EQ(requestOf(items[0]).method, "PATCH");
  // FRA has a pending row here, yet without entries not even the deletion is made. Otherwise a
  // call that sets no price would still remove a scheduled one.
  EXPECT_THAT(SubscriptionPriceWrites::patchPrices("S1", "p", {{"FRA", {"r1"}}}, {}, "2027-01-17"), IsEmpty());
}

TEST(SubscriptionPriceWritesTest, ClearPendingAlwaysWritesIndependent) {
  // Both values are tried because false could easily be lost by treating it like an absent member.
  // The payload is searched directly, since a decoded request alone would not show how the member
  // was written.
  for (bool independent : {true, false}) {
    ChangeItem item = SubscriptionPriceWrites::clearPending("S1", "p", {"a"}, independent);
    ASSERT_TRUE(item.payload);
    ASSERT_NE(item.payload->find("independent"), nullptr);
    EXPECT_EQ(*item.payload->find("independent"), JSONValue(independent));
    EXPECT_EQ(item.oldValue, "1 pending");
  }
  // With no IDs the body must still hold "data" as an empty array, not leave it out.
  EXPECT_EQ(requestOf(SubscriptionPriceWrites::clearPending("S1", "p", {}, true)).body,
            JSONValue::parse(R"({"data":[]})"));
}

TEST(SubscriptionPriceWritesTest, PostDeletesAReplacedPriceInTheTerritorysGroupBeforeCreatingTheNewOne) {
  // FRA has an old price to replace and DEU does not, so the three items are FRA's deletion, FRA's
  // creation and DEU's creation, in that order.
  std::vector<ChangeItem> items = SubscriptionPriceWrites::postPrices(
      "S1", {{"FRA", "pp-fra", "5.99", "4.99"}, {"DEU", "pp-deu", std::nullopt, "3.99"}}, std::nullopt,
      {{"FRA", "price-fra"}});
  ASSERT_THAT(items, SizeIs(3));

  EXPECT_EQ(items[0].resourceType, "subscriptionPrices");
  EXPECT_EQ(items[0].resourceID, "price-fra");
  EXPECT_EQ(items[0].field, "replace price");
  EXPECT_EQ(items[0].locale, "FRA");
  EXPECT_EQ(items[0].oldValue, "5.99");
  EXPECT_EQ(items[0].newValue, std::nullopt);
  // The members not named here keep their defaults, so the expected deletion has neither a body
  // nor a retry pointer.
  EXPECT_EQ(
      requestOf(items[0]),
      (ChangeRequest{
          .method = "DELETE", .path = "/v1/subscriptionPrices/price-fra", .independent = true, .group = "S1 FRA"}));

  // Both FRA items show the old price 5.99, but only the creation shows a new one.
  EXPECT_EQ(items[1].resourceID, "new");
  EXPECT_EQ(items[1].field, "price");
  EXPECT_EQ(items[1].oldValue, "5.99");
  EXPECT_EQ(items[1].newValue, "4.99");
  ChangeRequest created = requestOf(items[1]);
  EXPECT_EQ(created.group, "S1 FRA");
  EXPECT_EQ(created, (ChangeRequest{.method = "POST",
                                    .path = "/v1/subscriptionPrices",
                                    .body = JSONValue::parse(R"({
      "data":{"type":"subscriptionPrices","attributes":{"startDate":null,"preserveCurrentPrice":false},
        "relationships":{"subscription":{"data":{"type":"subscriptions","id":"S1"}},
          "subscriptionPricePoint":{"data":{"type":"subscriptionPricePoints","id":"pp-fra"}},
          "territory":{"data":{"type":"territories","id":"FRA"}}}}})"),
                                    .retryDateAt = "data.attributes.startDate",
                                    .independent = true,
                                    .group = "S1 FRA"}));

  // DEU replaces nothing, so its POST has no group and does not wait on any deletion. It is still
  // independent, like FRA's.
  ChangeRequest unreplaced = requestOf(items[2]);
  EXPECT_EQ(items[2].locale, "DEU");
  EXPECT_EQ(items[2].oldValue, std::nullopt);
  EXPECT_EQ(unreplaced.group, std::nullopt);
  EXPECT_EQ(unreplaced.independent, true);

  // The same builder with a day: the date takes the place of the null seen above, and the rest of
  // the attributes stay as they were.
  std::vector<ChangeItem> dated =
      SubscriptionPriceWrites::postPrices("S1", {{"DEU", "pp-deu", std::nullopt, "3.99"}}, "2027-02-01", {});
  ASSERT_THAT(dated, SizeIs(1));
  EXPECT_EQ((*requestOf(dated[0]).body)["data"].value()["attributes"],
            JSONValue::parse(R"({"startDate":"2027-02-01","preserveCurrentPrice":false})"));
  EXPECT_THAT(SubscriptionPriceWrites::postPrices("S1", {}, std::nullopt, {}), IsEmpty());
}

TEST(SubscriptionPriceWritesTest, AnIdentifierThatIsNotOnePathSegmentLeavesThePayloadOut) {
  // This ID holds slashes, so placed in the path it would name a different resource from the
  // subscription meant.
  EXPECT_FALSE(SubscriptionPriceWrites::clearPending("S1/../apps/1", "p", {"a"}, true).payload);
  std::vector<ChangeItem> items =
      SubscriptionPriceWrites::postPrices("S1", {{"FRA", "pp", std::nullopt, "1"}}, std::nullopt, {{"FRA", "x/y"}});
  // The deletion keeps its place in the list although it lost its payload, so the problem stays
  // visible in the plan. The POST puts no identifier into its path and keeps its payload.
  ASSERT_THAT(items, SizeIs(2));
  EXPECT_FALSE(items[0].payload);
  EXPECT_TRUE(items[1].payload);
}

}  // namespace
}  // namespace cvn::pricing
