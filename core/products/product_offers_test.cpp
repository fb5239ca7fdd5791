// Product listing and lookup, product submission, review submission withdrawal, offer codes and
// win-back offers on the demo account: planned, applied by the real applier, read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/api/asc_error.h"
#include "core/api/build_records.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/territories.h"
#include "core/products/offer_codes.h"
#include "core/products/product_lookup.h"
#include "core/products/product_submission.h"
#include "core/products/win_back_offers.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"

namespace cvn::products {
namespace {

using api::JSONValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using demo::testing::kQuillnote;
using demo::testing::kFernly;  // one in-app purchase, no subscriptions
using demo::testing::kLanternfish;  // iOS 3.1 waiting for review
// These two are resource IDs, as used in request paths; the strings below are the product IDs of
// the same two products.
constexpr std::string_view kMonthly = "6741000211";
constexpr std::string_view kLifetime = "6741000201";
const std::string monthly = "com.tidepool.quillnote.monthly";
const std::string lifetime = "com.tidepool.quillnote.lifetime";

// Flattens a change item into one text, so a single comparison covers action, target, field and
// both values. A missing value shows as "-", as in "- -> free".
std::string line(const changes::ChangeItem& item) {
  return item.action + " " + item.resourceType + " " + item.resourceID + " | " + item.field + " | " +
         item.oldValue.value_or("-") + " -> " + item.newValue.value_or("-");
}
// Follows object keys down from `value`. A missing key gives the text "<missing>", so a wrong path
// shows up as a failed comparison and not as a read of an empty optional.
JSONValue at(const std::optional<JSONValue>& value, std::initializer_list<std::string_view> path) {
  JSONValue current = value.value_or(JSONValue());
  for (std::string_view key : path) current = current[key].value_or(JSONValue("<missing>"));
  return current;
}

// Every test gets its own seeded demo server, so changes made in one do not reach another. `demo`
// must stay the first member, since client and keyID are initialised from it.
class ProductsOnDemo : public ::testing::Test {
 protected:
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  client::ASCClient& client = *demo.client;
  const std::string keyID = demo.client->credentials().keyID;
  const std::chrono::system_clock::time_point now = demo::testing::fixedNow;

  // Saves the plan in a fresh store and has the applier fetch it by ID, so the plan goes through
  // the store as well. The key ID and time are the ones the plans in these tests are made with.
  changes::ApplyReport apply(const changes::ChangeSet& plan) {
    changes::InMemoryChangeSetStore store;
    store.save(plan);
    cvn::testing::RecordingSleep sleep;
    return changes::ChangeSetApplier::apply(plan.id, store, keyID, client, now, sleep.function(), {});
  }
  // Writes straight to the demo's store, past the client, to put a product into a state a test
  // needs. The record must exist, because the result of find is dereferenced unchecked. The copy
  // keeps its type and ID and so takes the place of the old record.
  void setState(std::string_view type, std::string_view id, std::string state) {
    demo.server->withStore([&](demo::DemoStore& store) {
      demo::DemoStore::Stored changed = *store.find(type, id);
      changed.attributes["state"] = std::move(state);
      store.store(std::move(changed));
    });
  }
  // Asks the demo for its territories so that the tests need no fixed number. The call goes
  // through the client and therefore adds to client.entries().
  std::size_t territoryCount() { return pricing::Territories::list(client, {}).size(); }
};

TEST_F(ProductsOnDemo, LookupPrefersSubscriptionsAndMatchesExactly) {
  // An in-app purchase that shares the monthly subscription's product ID.
  demo.server->withStore([](demo::DemoStore& store) {
    demo::DemoStore::Stored twin = *store.find("inAppPurchases", std::string(kLifetime));
    // A new ID makes the copy a second record beside the lifetime purchase instead of replacing
    // it.
    twin.id = "twin";
    twin.attributes["productId"] = monthly;
    store.store(std::move(twin));
  });
  const ProductRef found = ProductRef::resolve(monthly, kQuillnote, client, {});
  EXPECT_EQ(found, (ProductRef{pricing::PriceKind::subscription, std::string(kMonthly), monthly, "APPROVED"}));
  EXPECT_EQ(api::encode(found).compact(),
            R"({"kind":"subscription","id":"6741000211","productID":"com.tidepool.quillnote.monthly","state":"APPROVED"})");
  // Without a state the key is left out of the JSON, not written as null or as an empty text.
  EXPECT_EQ(api::encode(ProductRef{pricing::PriceKind::iap, "1", "x", std::nullopt}).compact(),
            R"({"kind":"iap","id":"1","productID":"x"})");
  // Other letter case, a leading space and a trailing space each count as a different ID. Nothing
  // is trimmed, and the message repeats the text as it was asked.
  for (const std::string& asked : std::vector<std::string>{"COM.tidepool.quillnote.monthly", " " + monthly, monthly + " "}) {
    EXPECT_EQ(cvn::testing::caughtASCError([&] { ProductRef::resolve(asked, kQuillnote, client, {}); }).errorDescription(),
              "No subscription or IAP with product ID " + asked + " on app 6741000101");
  }
}

TEST_F(ProductsOnDemo, ListingShowsEachProductsUSAPrice) {
  // The yearly subscription loses its USA price: the first territory with a price stands in.
  demo.server->withStore([](demo::DemoStore& store) {
    std::erase_if(store.prices()["6741000212"], [](const auto& row) { return row.territory == "USA"; });
  });
  const ProductListing listing = ProductListing::load(kQuillnote, client, now, {});
  EXPECT_EQ(listing.appID, kQuillnote);
  EXPECT_THAT(listing.iaps, ElementsAre(ProductListing::Row{lifetime, "Quillnote Plus Lifetime", "NON_CONSUMABLE",
                                                            "APPROVED", "49.99"}));
  ASSERT_EQ(listing.subscriptions.size(), 2u);
  EXPECT_EQ(listing.subscriptions[0],
            (ProductListing::Row{monthly, "Quillnote Plus Monthly", "ONE_MONTH", "APPROVED", "2.99"}));
  // Checks only that some price is there; which territory's price stands in is left open.
  EXPECT_NE(listing.subscriptions[1].price, std::nullopt);

  // An app without subscriptions still writes the key, with an empty array. The JSON names differ
  // from the members here: productID is written as product_id.
  const ProductListing fernly = ProductListing::load(kFernly, client, now, {});
  EXPECT_EQ(api::encode(fernly).compact(),
            R"({"app_id":"6741000103","iaps":[{"product_id":"com.tidepool.fernly.pro","name":"Fernly Pro",)"
            R"("kind":"NON_CONSUMABLE","state":"APPROVED","price":"9.99"}],"subscriptions":[]})");
  // With no price in any territory the row stays and the price key disappears.
  demo.server->withStore([](demo::DemoStore& store) { store.prices()["6741000212"].clear(); });
  EXPECT_EQ(api::encode(ProductListing::load(kQuillnote, client, now, {}).subscriptions[1]).compact(),
            R"({"product_id":"com.tidepool.quillnote.yearly","name":"Quillnote Plus Yearly","kind":"ONE_YEAR",)"
            R"("state":"APPROVED"})");
}

TEST_F(ProductsOnDemo, AProductReadyToSubmitIsSubmittedOnce) {
  // The monthly subscription starts as APPROVED, so there is nothing to submit. The plan comes
  // back without items but still reports the state it found.
  ProductSubmission::Plan plan = ProductSubmission::plan(client, keyID, kQuillnote, monthly, now, {});
  EXPECT_THAT(plan.changeSet.items, IsEmpty());
  EXPECT_EQ(plan.changeSet.state, "APPROVED");
  EXPECT_EQ(plan.changeSet.platform, "");

  setState("subscriptions", kMonthly, "READY_TO_SUBMIT");
  plan = ProductSubmission::plan(client, keyID, kQuillnote, monthly, now, {});
  EXPECT_EQ(plan.changeSet.command, "submit-product");
  ASSERT_EQ(plan.changeSet.items.size(), 1u);
  const changes::ChangeItem& item = plan.changeSet.items[0];
  EXPECT_EQ(line(item), "request subscriptionSubmissions 6741000211 | submit " + monthly +
                            " | READY_TO_SUBMIT -> WAITING_FOR_REVIEW");
  EXPECT_EQ(at(item.payload, {"path"}), JSONValue("/v1/subscriptionSubmissions"));
  EXPECT_EQ(at(item.payload, {"body", "data", "relationships", "subscription", "data", "id"}), JSONValue("6741000211"));
  // The item has two paths: it sends the request to the submissions collection, while the
  // precondition looks at the subscription itself, where the state is kept.
  EXPECT_EQ(at(item.payload, {"precondition", "path"}), JSONValue("/v1/subscriptions/6741000211"));
  ASSERT_TRUE(apply(plan.changeSet).isClean());
  // Read again from the server through the catalog, so this proves the effect of the request and
  // not just that the applier reported success.
  EXPECT_EQ(ProductRef::resolve(monthly, kQuillnote, client, {}).state, "WAITING_FOR_REVIEW");

  setState("inAppPurchases", kLifetime, "READY_TO_SUBMIT");
  // In-app purchases mix versions and names: the submission path is /v1, the resource is verified
  // under /v2, and the relationship is called inAppPurchaseV2 although its type stays
  // inAppPurchases.
  const changes::ChangeItem iap = ProductSubmission::plan(client, keyID, kQuillnote, lifetime, now, {}).changeSet.items.at(0);
  EXPECT_EQ(at(iap.payload, {"path"}), JSONValue("/v1/inAppPurchaseSubmissions"));
  EXPECT_EQ(at(iap.payload, {"verify", "path"}), JSONValue("/v2/inAppPurchases/6741000201"));
  EXPECT_EQ(at(iap.payload, {"body", "data", "relationships", "inAppPurchaseV2", "data", "type"}),
            JSONValue("inAppPurchases"));
  // The state is compared with its letter case, so the lower-case form does not count as ready.
  setState("inAppPurchases", kLifetime, "ready_to_submit");
  EXPECT_THAT(ProductSubmission::plan(client, keyID, kQuillnote, lifetime, now, {}).changeSet.items, IsEmpty());
}

TEST_F(ProductsOnDemo, WaitingReviewSubmissionsAreWithdrawn) {
  // The same app gives 1 for iOS and 0 for macOS, so submissions are counted per platform.
  EXPECT_EQ(SubmissionCancel::withdrawable(client, kLanternfish, api::Platform::iOS, {}), 1u);
  EXPECT_EQ(SubmissionCancel::withdrawable(client, kLanternfish, api::Platform::macOS, {}), 0u);
  const changes::ChangeSet plan = SubmissionCancel::plan(client, keyID, kLanternfish, api::Platform::iOS, now, {});
  EXPECT_EQ(plan.command, "cancel-submission");
  EXPECT_EQ(plan.platform, "IOS");
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_THAT(line(plan.items[0]), ::testing::EndsWith("| cancel submission | WAITING_FOR_REVIEW -> CANCELING"));
  // The precondition repeats the state seen while planning, which ties the withdrawal to a
  // submission that is still waiting.
  EXPECT_EQ(at(plan.items[0].payload, {"precondition", "equals"}), JSONValue("WAITING_FOR_REVIEW"));
  EXPECT_EQ(at(plan.items[0].payload, {"independent"}), JSONValue(true));
  ASSERT_TRUE(apply(plan).isClean());
  // Once applied, the submission no longer counts as waiting, so a second withdrawal would find
  // nothing.
  EXPECT_EQ(SubmissionCancel::withdrawable(client, kLanternfish, api::Platform::iOS, {}), 0u);
  // The platform is filled in even where the count above was 0. Its text is "MAC_OS", with an
  // underscore.
  EXPECT_EQ(SubmissionCancel::plan(client, keyID, kLanternfish, api::Platform::macOS, now, {}).platform, "MAC_OS");
}

// The steps build on each other: the first plan creates the offer, the second must find it active,
// the deactivation needs its code, and the last plan depends on the old name still being taken.
TEST_F(ProductsOnDemo, AnOfferCodeIsPlannedAppliedReusedAndDeactivated) {
  // Refusals before any read.
  for (const std::string& code :
       std::vector<std::string>{"SPRING 24", "SPRING-24", "SPRING_24", std::string(65, 'A'), std::string()}) {
    EXPECT_EQ(cvn::testing::caughtASCError([&] {
                OfferCodeWrites::planAdd(client, keyID, kQuillnote, monthly, code, "ONE_MONTH", now, {});
              }).errorDescription(),
              "Offer code must be letters and digits only");
  }
  // No request has been recorded so far, so the code is checked before the client is used.
  EXPECT_THAT(client.entries(), IsEmpty());
  // The duration must match a listed name in upper case; "one_month" is refused, not converted.
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              OfferCodeWrites::planAdd(client, keyID, kQuillnote, monthly, "SPRING24", "one_month", now, {});
            }).errorDescription(),
            "Invalid duration one_month; use THREE_DAYS, ONE_WEEK, TWO_WEEKS, ONE_MONTH, TWO_MONTHS, THREE_MONTHS, "
            "SIX_MONTHS, ONE_YEAR");
  EXPECT_EQ(cvn::testing::caughtASCError([&] { OfferCodes::list(client, kQuillnote, "com.x", {}); }).errorDescription(),
            "No subscription or IAP with productId 'com.x'");

  OfferCodeWrites::Plan plan = OfferCodeWrites::planAdd(client, keyID, kQuillnote, monthly, "SPRING24", "ONE_MONTH", now, {});
  // Read after planning, and used below to check that the plan covers every territory.
  const std::size_t n = territoryCount();
  EXPECT_EQ(plan.offerName, "FreeTrial-SPRING24");
  EXPECT_EQ(plan.redeemURL, "https://apps.apple.com/redeem?ctx=offercodes&id=6741000101&code=SPRING24");
  // One new offer takes two requests in a fixed order: the offer itself, then the custom code that
  // hangs on it.
  ASSERT_EQ(plan.changeSet.items.size(), 2u);
  const std::string expires = OfferCodeWrites::expiryDay(now);
  EXPECT_EQ(line(plan.changeSet.items[0]), "request subscriptionOfferCodes new | offer FreeTrial-SPRING24 | - -> free "
                                           "trial, ONE_MONTH, " + std::to_string(n) + " territories");
  EXPECT_EQ(line(plan.changeSet.items[1]),
            "request subscriptionOfferCodeCustomCodes new | custom code | - -> SPRING24 x500, expires " + expires);
  const auto& offerPayload = plan.changeSet.items[0].payload;
  EXPECT_EQ(at(offerPayload, {"body", "data", "attributes", "customerEligibilities"}),
            JSONValue::parse(R"(["NEW","EXISTING","EXPIRED"])"));
  const JSONValue prices = at(offerPayload, {"body", "data", "relationships", "prices", "data"});
  // One price per territory. Their IDs are placeholders counted from 0, so the last is n - 1: with
  // 3 territories they would run from ${price_0} to ${price_2}.
  ASSERT_EQ(prices.arrayValue()->size(), n);
  EXPECT_EQ(prices.arrayValue()->back(), JSONValue::parse(R"({"type":"subscriptionOfferCodePrices","id":"${price_)" +
                                                          std::to_string(n - 1) + R"(}"})"));
  const JSONValue included = at(offerPayload, {"body", "included"});
  // The included prices start with the same territory as the territory list.
  EXPECT_EQ(at(included.arrayValue()->front(), {"relationships", "territory", "data", "id"}),
            JSONValue(pricing::Territories::list(client, {}).begin()->first));
  // The offer's ID is not known until the first item has been applied, so the second item holds a
  // placeholder for it.
  EXPECT_EQ(at(plan.changeSet.items[1].payload, {"body", "data", "relationships", "offerCode", "data", "id"}),
            JSONValue("$output:offer"));

  ASSERT_TRUE(apply(plan.changeSet).isClean());
  OfferCodeListing listing = OfferCodes::list(client, kQuillnote, monthly, {});
  EXPECT_EQ(listing.kind, "subscription");
  ASSERT_EQ(listing.offers.size(), 1u);
  EXPECT_EQ(listing.offers[0].name, "FreeTrial-SPRING24");
  EXPECT_EQ(api::encode(listing.offers[0].customCodes).compact(),
            R"([{"code":"SPRING24","number_of_codes":500,"expiration_date":")" + expires +
                R"(","active":true,"redeem_url":"https://apps.apple.com/redeem?ctx=offercodes&id=6741000101&code=SPRING24"}])");

  // The new offer is active, so it is reused without reading the territories.
  EXPECT_TRUE(listing.offers[0].active);
  // Marks where the log stands, because the earlier plan and territoryCount() have already read
  // the territories. The loop below looks only at requests made after this point.
  const std::size_t before = client.entries().size();
  plan = OfferCodeWrites::planAdd(client, keyID, kQuillnote, monthly, "SPRING24", "ONE_MONTH", now, {});
  EXPECT_THAT(plan.changeSet.items, IsEmpty());
  // The active offer already has the code, so the plan names that offer by ID, gives no new offer
  // name and has nothing to apply.
  EXPECT_EQ(plan.existingOfferID, listing.offers[0].id);
  EXPECT_EQ(plan.offerName, std::nullopt);
  for (std::size_t i = before; i < client.entries().size(); ++i) EXPECT_NE(client.entries()[i].path, "/v1/territories");

  // Deactivated, then a new offer under the next free name.
  auto [off, names] = OfferCodeWrites::planDeactivate(client, keyID, kQuillnote, monthly, "SPRING24", now, {});
  EXPECT_THAT(names, ElementsAre("FreeTrial-SPRING24"));
  EXPECT_EQ(off.changeSet.command, "delete-offer-code");
  ASSERT_EQ(off.changeSet.items.size(), 1u);
  EXPECT_EQ(line(off.changeSet.items[0]), "request subscriptionOfferCodes " + listing.offers[0].id +
                                              " | deactivate FreeTrial-SPRING24 | active -> inactive");
  ASSERT_TRUE(apply(off.changeSet).isClean());
  // Deactivating does not delete: the offer stays in the list with active set to false.
  EXPECT_FALSE(OfferCodes::list(client, kQuillnote, monthly, {}).offers[0].active);
  // An offer that is already inactive is not deactivated again, so no names come back.
  EXPECT_THAT(OfferCodeWrites::planDeactivate(client, keyID, kQuillnote, monthly, "SPRING24", now, {}).second, IsEmpty());
  // An inactive offer is not reused, but it still occupies its name, so the new one gets the first
  // free suffix.
  EXPECT_EQ(OfferCodeWrites::planAdd(client, keyID, kQuillnote, monthly, "SPRING24", "ONE_MONTH", now, {}).offerName,
            "FreeTrial-SPRING24-v2");
}

TEST_F(ProductsOnDemo, AnInAppPurchaseOfferIsFreeInEveryTerritory) {
  // The empty duration is accepted here, although a subscription offer needs one from the fixed
  // list. The item's text accordingly reads "free" with no period.
  const OfferCodeWrites::Plan plan = OfferCodeWrites::planAdd(client, keyID, kQuillnote, lifetime, "GIFT", "", now, {});
  ASSERT_EQ(plan.changeSet.items.size(), 2u);
  EXPECT_EQ(line(plan.changeSet.items[0]), "request inAppPurchaseOfferCodes new | offer FreeOffer-GIFT | - -> free, " +
                                               std::to_string(territoryCount()) + " territories");
  const JSONValue body = at(plan.changeSet.items[0].payload, {"body"});
  // The eligibility values are a different set from the NEW, EXISTING and EXPIRED of a
  // subscription offer.
  EXPECT_EQ(at(body, {"data", "attributes"}),
            JSONValue::parse(R"({"name":"FreeOffer-GIFT","customerEligibilities":["NON_SPENDER","ACTIVE_SPENDER","CHURNED_SPENDER"]})"));
  EXPECT_EQ(at(body, {"data", "relationships", "inAppPurchase", "data", "id"}), JSONValue("6741000201"));
  // {"s":"6741000201","t":"AFG","p":"10000"} in standard Base64 with its padding.
  const JSONValue first = at(body, {"included"}).arrayValue()->front();
  EXPECT_EQ(at(first, {"relationships", "territory", "data", "id"}), JSONValue("AFG"));
  EXPECT_EQ(at(first, {"relationships", "pricePoint", "data", "id"}),
            JSONValue("eyJzIjoiNjc0MTAwMDIwMSIsInQiOiJBRkciLCJwIjoiMTAwMDAifQ=="));
  EXPECT_TRUE(apply(plan.changeSet).isClean());
  EXPECT_EQ(OfferCodes::list(client, kQuillnote, lifetime, {}).offers.at(0).customCodes.at(0).code, "GIFT");
}

// A suffix is added only when the base itself is taken: with just "FreeTrial-A-v2" in use,
// "FreeTrial-A" is still free. For the 62-character base, "-v2" makes 65 characters; cut to 64
// that ends in "-v". When this is taken too, the base shrinks to 61 characters, and 61 + 3 = 64
// leaves room for the whole suffix.
TEST(OfferCodeNames, TakenNamesGetTheNextFreeSuffixWithinSixtyFourCharacters) {
  const std::string full(64, 'F');
  const std::string long62(62, 'L');
  struct Case {
    std::string base;
    std::vector<std::string> inUse;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"FreeTrial-A", {}, "FreeTrial-A"},
      {"FreeTrial-A", {"FreeTrial-A"}, "FreeTrial-A-v2"},
      {"FreeTrial-A", {"FreeTrial-A", "FreeTrial-A-v2"}, "FreeTrial-A-v3"},
      {"FreeTrial-A", {"FreeTrial-A-v2"}, "FreeTrial-A"},
      // A full base is shortened to make room; the cut form of a 62-character base is tried first.
      {full, {full}, full.substr(0, 61) + "-v2"},
      {full, {full, full.substr(0, 61) + "-v2"}, full.substr(0, 61) + "-v3"},
      {long62, {long62}, long62 + "-v"},
      {long62, {long62, long62 + "-v"}, long62.substr(0, 61) + "-v2"},
  };
  for (const Case& c : cases) EXPECT_EQ(OfferCodeWrites::offerName(c.base, c.inUse), c.name) << c.base;
}

TEST(OfferCodeExpiry, SixLocalMonthsLaterWrittenAsTheUTCDay) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv runs, because changing the variable can invalidate the text that getenv
  // returned.
  const std::string previous = saved ? saved : "";
  // EST5 means five hours behind UTC with no daylight saving rule, so the expected days below do
  // not depend on the machine's zone or on the season.
  setenv("TZ", "EST5", 1);
  tzset();
  const auto utc = [](int y, unsigned m, unsigned d, int h, int min) {
    return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d)) +
           std::chrono::hours(h) + std::chrono::minutes(min);
  };
  // 23:30 on 31 August local time is 04:30 UTC on 1 September; six months on is 28 February local.
  EXPECT_EQ(OfferCodeWrites::expiryDay(utc(2026, 9, 1, 4, 30)), "2027-03-01");
  // 12:00 UTC is 07:00 local on 31 August. Six months on there is no 31 February, so the day falls
  // back to the 28th, and 07:00 local is still the same day in UTC.
  EXPECT_EQ(OfferCodeWrites::expiryDay(utc(2026, 8, 31, 12, 0)), "2027-02-28");
  // Adding six months to December crosses the year; the 15th exists in June, so the day is kept.
  EXPECT_EQ(OfferCodeWrites::expiryDay(utc(2027, 12, 15, 12, 0)), "2028-06-15");
  // The zone belongs to the whole process, so it is put back for later tests, and removed if it
  // was not set before. The checks above are EXPECTs, which carry on after a failure, so this part
  // is still reached.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ProductsOnDemo, AWinBackOfferIsPlannedListedAndDeleted) {
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              WinBackOffers::planCreate(client, keyID, kQuillnote, lifetime, 4.99, "back1", "Back", now, {});
            }).errorDescription(),
            lifetime + " is not a subscription");
  const WinBackOffers::CreatePlan plan =
      WinBackOffers::planCreate(client, keyID, kQuillnote, monthly, 2.98, "back1", "Come back", now, {});
  // 2.98 was asked for and 2.99 is planned, so usaPrice holds the price actually chosen and not
  // the number passed in.
  EXPECT_EQ(plan.usaPrice, 2.99);
  EXPECT_GT(plan.territoryCount, 100u);
  EXPECT_EQ(plan.changeSet.command, "win-back");
  ASSERT_EQ(plan.changeSet.items.size(), 1u);
  const changes::ChangeItem& item = plan.changeSet.items[0];
  // The start day follows from the fixture's fixed time, which is why it can be written out here.
  EXPECT_EQ(line(item), "request winBackOffers new | win-back Come back | - -> $2.99 for a year from 2023-11-17, " +
                            std::to_string(plan.territoryCount) + " territories");
  const JSONValue body = at(item.payload, {"body"});
  EXPECT_EQ(at(body, {"data", "attributes", "startDate"}), JSONValue("2023-11-17"));
  const JSONValue includedValue = at(body, {"included"});
  const JSONValue::Array included = *includedValue.arrayValue();
  ASSERT_EQ(included.size(), plan.territoryCount);
  std::size_t usaEntries = 0;
  for (std::size_t i = 0; i < included.size(); ++i) {
    // These placeholders count from 1 and use a hyphen, unlike those of the offer codes, which
    // count from 0 with an underscore.
    EXPECT_EQ(at(included[i], {"id"}), JSONValue("${price-" + std::to_string(i + 1) + "}"));
    // The USA entry must use the very price point the plan reports. The counter is needed because
    // a list without the USA would pass this check unnoticed.
    if (at(included[i], {"relationships", "territory", "data", "id"}) == JSONValue("USA")) {
      ++usaEntries;
      EXPECT_EQ(at(included[i], {"relationships", "subscriptionPricePoint", "data", "id"}), JSONValue(plan.usaPointID));
    }
  }
  EXPECT_EQ(usaEntries, 1u);

  ASSERT_TRUE(apply(plan.changeSet).isClean());
  const std::vector<WinBackOffers::Offer> offers = WinBackOffers::list(client, std::string(kMonthly), {});
  ASSERT_EQ(offers.size(), 1u);
  // The server assigns the ID, so the expected text is put together with the ID just read.
  EXPECT_EQ(api::encode(offers[0]).compact(), R"({"id":")" + offers[0].id +
                                                  R"(","reference_name":"Come back","offer_id":"back1",)"
                                                  R"("start_date":"2023-11-17","priority":"HIGH"})");
  // Deleting needs just the offer's ID and takes no client, so the change set has no app or
  // platform to name.
  const changes::ChangeSet removal = WinBackOffers::deleteItem(offers[0].id, keyID, now);
  EXPECT_EQ(removal.appID, "");
  EXPECT_EQ(removal.platform, "");
  ASSERT_TRUE(apply(removal).isClean());
  EXPECT_THAT(WinBackOffers::list(client, std::string(kMonthly), {}), IsEmpty());
  ASSERT_TRUE(apply(WinBackOffers::deleteItem(offers[0].id, keyID, now)).isClean());  // gone already: applied
  // A slash in the ID is refused while the change set is being built, before there is anything to
  // apply.
  EXPECT_EQ(cvn::testing::caughtASCError([&] { WinBackOffers::deleteItem("a/b", keyID, now); }).kind(),
            api::ASCError::Kind::invalidInput);

  // A whole number keeps one decimal place, so 10 is written as "10.0" and not "10" or "10.00".
  EXPECT_EQ(WinBackOffers::priceText(10), "10.0");
  EXPECT_EQ(WinBackOffers::priceText(4.99), "4.99");
}

}  // namespace
}  // namespace cvn::products
