// The product planner on the demo account: which items each case plans, the refusals before any
// read, the reads whose failure counts as "missing", and a new subscription planned, applied by
// the real applier (creates answer with new IDs) and read back, then planned again.

#include "core/products/product_planner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "core/api/product_records.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/territories.h"
#include "core/products/product_steps.h"
#include "core/uploads/upload_steps.h"
#include "testing/asset_upload_host.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"

namespace cvn::products {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using demo::testing::kQuillnote;  // group "Quillnote Plus" with a monthly and a yearly subscription
using demo::testing::kFernly;  // no subscription group
using demo::testing::kTempotap;  // three consumable tips
// Both IDs double as keys into the demo store's price table and as the resource IDs that planned
// lines must show, so they have to match the seeded account. They are kept as string views and
// turned into std::string where a key is needed.
constexpr std::string_view kLifetime = "6741000201";   // Quillnote's non-consumable, $49.99
constexpr std::string_view kMonthly = "6741000211";    // approved, $2.99 everywhere

// Answers requests whose path contains one of `failing` with a server error; the rest go to the demo.
class FaultyTransport final : public client::HTTPTransport {
 public:
  // Takes the transport that answers every request no registered path part matches.
  explicit FaultyTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}
  // Parts only accumulate: once added, a part keeps failing for the rest of the test, so the order
  // of fail() calls and plans inside a test matters. Matching is by substring, so a short part can
  // hit several endpoints.
  void fail(std::string pathPart) {
    std::lock_guard lock(mutex_);
    failing_.push_back(std::move(pathPart));
  }
  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    {
      // The lock covers only the look through the list. Its block ends before the request is
      // passed on, so that concurrent sends do not wait for each other's answers.
      std::lock_guard lock(mutex_);
      const std::string path = client::ASCClient::pathOf(request.url);
      for (const std::string& part : failing_) {
        if (path.find(part) != std::string::npos) {
          // The answer depends on the path alone, so a repeated request for the same path fails in
          // the same way and a retry cannot turn it into a success.
          return client::HTTPResponse{500, R"({"errors":[{"status":"500","code":"UNEXPECTED_ERROR","detail":"down"}]})",
                                      std::nullopt};
        }
      }
    }
    return inner_->send(request, std::move(stop));
  }

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  // Guards failing_, which the test extends while sends may be reading it.
  std::mutex mutex_;
  std::vector<std::string> failing_;
};

// "<action> <resource type> <resource id> | <field> | <old> -> <new>"
std::string line(const ChangeItem& item) {
  // An absent old or new value is printed as "-", so "- -> $9.99" is an item without an old value.
  // The payload is left out; tests that care about it compare it separately.
  return item.action + " " + item.resourceType + " " + item.resourceID + " | " + item.field + " | " +
         item.oldValue.value_or("-") + " -> " + item.newValue.value_or("-");
}
// Keeps the plan's order, so comparing with ElementsAre checks the sequence of the items as well
// as their content.
std::vector<std::string> lines(const changes::ChangeSet& plan) {
  std::vector<std::string> out;
  for (const ChangeItem& item : plan.items) out.push_back(line(item));
  return out;
}
// The item's request (request items) or its payload (special steps).
JSONValue payload(const ChangeItem& item) { return item.payload.value_or(JSONValue()); }
// Follows object keys from the outside in. A key that is absent gives the text "<missing>", which
// lets a test assert that a member is not there, as with "independent" on a create item, instead
// of failing on an empty optional.
JSONValue at(const JSONValue& value, std::initializer_list<std::string_view> path) {
  JSONValue current = value;
  for (std::string_view key : path) current = current[key].value_or(JSONValue("<missing>"));
  return current;
}

// Sets only the ID and the price; type, trial and the keep or no-trial switches stay at their
// defaults until a test changes them. A price of nullopt leaves the request without one.
AddProduct::Request request(std::string productID, std::optional<double> price) {
  AddProduct::Request r;
  r.productID = std::move(productID);
  r.price = price;
  return r;
}

// Requests travel from the client through the fault layer and the upload host to the demo server.
// The members are initialized in the order they are declared and each uses the one before, so
// moving one up would hand an unbuilt object to the next. GoogleTest builds a new fixture for each
// test, so store edits and faults do not carry over.
class ProductPlannerOnDemo : public ::testing::Test {
 protected:
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<cvn::testing::AssetUploadHost> host = std::make_shared<cvn::testing::AssetUploadHost>(demo.server);
  std::shared_ptr<FaultyTransport> faults = std::make_shared<FaultyTransport>(host);
  // The client's clock returns the same moment that plan() passes as now. Steps that take their
  // day from client.now() therefore agree with the day the plan was made for.
  std::shared_ptr<client::ASCClient> client = std::make_shared<client::ASCClient>(
      demo::demoAccount().credentials, faults, client::RetryPolicy::immediate(), [] { return demo::testing::fixedNow; });
  // The applying test hands this same key ID to the applier, so the plan and its application
  // belong to one account.
  const std::string keyID = demo::demoAccount().credentials.keyID;

  // The empty braces give a default stop token, which can never be asked to stop, so no plan in
  // these tests is cancelled.
  AddProduct::Plan plan(std::string_view app, const AddProduct::Request& r) {
    return AddProduct::plan(*client, keyID, app, r, demo::testing::fixedNow, {});
  }
  // Asks the demo for the list instead of using a fixed number, so the expected texts and counts
  // follow the seeded territories.
  std::size_t territoryCount() { return pricing::Territories::list(*client, {}).size(); }
  std::string all() { return "all " + std::to_string(territoryCount()) + " territories"; }
};

// Each request breaks one rule, and the full message is compared. A check moved behind the first
// read would still give the right text but leave an entry in the client's log, which the last
// expectation catches.
TEST_F(ProductPlannerOnDemo, RefusalsComeBeforeAnyRead) {
  struct Case {
    AddProduct::Request request;
    std::string message;
  };
  AddProduct::Request badType = request("com.x.pro", std::nullopt);
  // The message shows this type in lower case, as "bundle", so the check works on the lowered
  // text.
  badType.type = "Bundle";
  // Neither a price nor keepPrice is given; one of the two is required.
  AddProduct::Request noPrice = request("com.x.monthly", std::nullopt);
  AddProduct::Request badTrial = request("com.x.monthly", 2.99);
  badTrial.trial = "7 days";
  // The optional holds a value here, so a mere test for presence would let it through; the refusal
  // has to look at the number itself.
  AddProduct::Request infinite = request("com.x.lifetime", std::numeric_limits<double>::infinity());
  const std::vector<Case> cases = {
      {badType, "Unknown --type bundle; use consumable, non_consumable or subscription"},
      {noPrice, "A price is required unless --keep-price"},
      {infinite, "Price inf is not a number; give --price the USA price in dollars, such as 4.99"},
      {badTrial, "Unknown trial 7 days; use 3, 7, 14, 30, 60, 90, 180, 365 or THREE_DAYS, ONE_WEEK, TWO_WEEKS, "
                 "ONE_MONTH, TWO_MONTHS, THREE_MONTHS, SIX_MONTHS, ONE_YEAR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cvn::testing::caughtASCError([&] { plan(kQuillnote, c.request); }).errorDescription(), c.message);
  }
  EXPECT_THAT(client->entries(), IsEmpty());
}

// Covers a product ID the app does not have yet. The listing name comes from the last part of the
// ID, so "tip.huge" becomes "Huge", and the items after the create refer to the coming product as
// "$output:product", because its real ID is not known while planning.
TEST_F(ProductPlannerOnDemo, ANewInAppPurchaseGetsItsFiveItems) {
  AddProduct::Request r = request("com.tidepool.tempotap.tip.huge", 9.99);
  r.type = "consumable";
  const AddProduct::Plan planned = plan(kTempotap, r);
  EXPECT_EQ(planned.kind, (AddProduct::Kind{pricing::PriceKind::iap, "CONSUMABLE", std::nullopt}));
  EXPECT_EQ(planned.name, "Huge");
  EXPECT_EQ(planned.existingID, std::nullopt);
  EXPECT_THAT(planned.warnings, IsEmpty());
  const changes::ChangeSet& set = planned.changeSet;
  EXPECT_EQ(set.command, "add-product");
  EXPECT_EQ(set.platform, "IOS");
  EXPECT_EQ(set.state, std::nullopt);
  // A plan can be applied for 1800 seconds, half an hour, after it was made.
  EXPECT_EQ(set.expires - set.created, std::chrono::seconds(1800));
  EXPECT_THAT(lines(set),
              ElementsAre("request inAppPurchases new | create CONSUMABLE IAP | - -> com.tidepool.tempotap.tip.huge",
                          "request inAppPurchaseLocalizations new | en-US localization | - -> Huge",
                          "base-price inAppPurchasePriceSchedules $output:product | USA price | - -> $9.99",
                          "request inAppPurchaseAvailabilities $output:product | availability | - -> " + all(),
                          "review-screenshot inAppPurchaseAppStoreReviewScreenshots $output:product | review screenshot "
                          "com.tidepool.tempotap.tip.huge | - -> the app's screenshot"));
  const JSONValue create = payload(set.items[0]);
  EXPECT_EQ(at(create, {"body", "data", "attributes", "inAppPurchaseType"}), JSONValue("CONSUMABLE"));
  // The check after the create reads the app's own list of in-app purchases. The pointer data.0.id
  // names the ID of the first row of that answer, from which the new product's ID can be taken.
  EXPECT_EQ(at(create, {"verify", "path"}), JSONValue("/v1/apps/6741000104/inAppPurchasesV2"));
  EXPECT_EQ(at(create, {"verify_output_pointer"}), JSONValue("data.0.id"));
  // The other four items all refer to this item's output, so it must not be marked as independent
  // of them.
  EXPECT_EQ(at(create, {"independent"}), JSONValue("<missing>"));
  const JSONValue english = payload(set.items[1]);
  EXPECT_EQ(at(english, {"body", "data", "attributes", "description"}),
            JSONValue("One-time credits redeemable inside the app."));
  EXPECT_EQ(at(english, {"body", "data", "relationships", "inAppPurchaseV2", "data", "id"}), JSONValue("$output:product"));
  // Compared as a whole, so an extra or renamed member fails as well. The price travels as text
  // and "usa_point" names the output under which the step's result is kept.
  EXPECT_EQ(payload(set.items[2]), JSONValue::parse(R"({"kind":"iap","product":"$output:product","price":"9.99","output":"usa_point"})"));
  const JSONValue available = payload(set.items[3]);
  EXPECT_EQ(at(available, {"independent"}), JSONValue(true));
  // This check is negated, unlike a plain lookup of a created resource, and the body lists one
  // entry for each territory the demo knows.
  EXPECT_EQ(at(available, {"verify", "negate"}), JSONValue(true));
  EXPECT_EQ(at(available, {"body", "data", "relationships", "availableTerritories", "data"}).arrayValue()->size(),
            territoryCount());
  EXPECT_EQ(payload(set.items[4]),
            JSONValue::parse(R"({"kind":"iap","product":"$output:product","app":"6741000104","platform":"IOS",
                                 "force":false,"last":false,"independent":true})"));

  // The same new product, now without a price and as a non-consumable: besides the price item, the
  // availability and screenshot items drop out too, leaving the create and its English text.
  r.keepPrice = true;
  r.price.reset();
  r.type = "non_consumable";
  EXPECT_THAT(lines(plan(kTempotap, r).changeSet),
              ElementsAre("request inAppPurchases new | create NON_CONSUMABLE IAP | - -> com.tidepool.tempotap.tip.huge",
                          "request inAppPurchaseLocalizations new | en-US localization | - -> Huge"));
}

// First a request that matches the stored price, then one that changes it. The second also checks
// the warning about prices set by hand, which would be lost when the schedule is replaced.
TEST_F(ProductPlannerOnDemo, AnExistingInAppPurchaseGetsOnlyWhatItLacks) {
  const std::string lifetime = "com.tidepool.quillnote.lifetime";
  // Seeded with its en-US localization and its price; no availability or review screenshot.
  AddProduct::Plan planned = plan(kQuillnote, request(lifetime, 49.9905));
  EXPECT_EQ(planned.existingID, std::string(kLifetime));
  EXPECT_EQ(planned.changeSet.state, "APPROVED");
  EXPECT_THAT(lines(planned.changeSet),
              ElementsAre("request inAppPurchaseAvailabilities 6741000201 | availability | - -> " + all(),
                          "review-screenshot inAppPurchaseAppStoreReviewScreenshots 6741000201 | review screenshot " +
                              lifetime + " | - -> the app's screenshot"));

  // Two territories priced by hand revert to Apple's price when the schedule is replaced.
  demo.server->withStore([](demo::DemoStore& store) {
    auto& rows = store.prices()[std::string(kLifetime)];
    // A copy, not a reference: push_back below may move the vector's storage, and a reference to
    // the first row would then dangle.
    const demo::DemoStore::PriceRow usa = rows.front();
    // These two rows make the count of 2 in the warning expected below.
    for (std::string territory : {"DEU", "FRA"}) {
      rows.push_back({store.newID("p"), territory, usa.tier, std::nullopt, std::nullopt, true, false});
    }
  });
  planned = plan(kQuillnote, request(lifetime, 59.99));
  // For an in-app purchase the price item precedes availability, so it is the first item here. In
  // the subscription plans below availability comes before the price.
  EXPECT_EQ(line(planned.changeSet.items.at(0)),
            "base-price inAppPurchasePriceSchedules 6741000201 | USA price | $49.99 -> $59.99");
  EXPECT_THAT(planned.warnings,
              ElementsAre("2 custom-priced territories (e.g. from ppp-prices) revert to Apple's price: a schedule is "
                          "replaced whole (T15)"));
}

// Each case lists the complete plan in order, so an item too many fails as clearly as one too few.
// The first four vary one option each on the existing monthly subscription; the last starts from
// an app without a group.
TEST_F(ProductPlannerOnDemo, SubscriptionItemsByCase) {
  struct Case {
    std::string_view app;
    AddProduct::Request request;
    std::vector<std::string> lines;
  };
  const std::string monthly = "com.tidepool.quillnote.monthly";
  const std::string screenshot =
      "review-screenshot subscriptionAppStoreReviewScreenshots 6741000211 | review screenshot " + monthly +
      " | - -> the app's screenshot";
  // The seeded monthly subscription has no en-US localization, so this item appears in all four of
  // its cases. The text "Monthly" comes from the end of the product ID.
  const std::string english = "request subscriptionLocalizations new | en-US localization | - -> Monthly";
  const std::string availability = "request subscriptionAvailabilities 6741000211 | availability | - -> " + all();
  AddProduct::Request raised = request(monthly, 3.99);
  // 2.99 is the price already in force, so the trial cases plan no price item and show the effect
  // of the trial option alone.
  AddProduct::Request noTrial = request(monthly, 2.99);
  noTrial.noTrial = true;
  AddProduct::Request trial = request(monthly, 2.99);
  // The number of days is turned into a named duration: "7" gives ONE_WEEK in the expected item.
  trial.trial = "7";
  AddProduct::Request keep = request(monthly, std::nullopt);
  // With the price kept, the availability item goes as well, although this subscription has none;
  // the English text and the screenshot stay.
  keep.keepPrice = true;
  // No trial option is set and the period is a month, so no introductory offers are planned; the
  // default trial is for yearly subscriptions.
  AddProduct::Request fernly = request("com.tidepool.fernly.plus.monthly", 2.99);
  const std::vector<Case> cases = {
      // Approved: the new price starts tomorrow; every territory is priced, so nothing is equalized.
      {kQuillnote, raised, {english, availability,
                            "base-price subscriptionPrices 6741000211 | USA price | $2.99 -> $3.99 from tomorrow",
                            screenshot}},
      {kQuillnote, noTrial, {english, availability,
                             "intro-offers subscriptionIntroductoryOffers 6741000211 | intro offers | - -> remove existing",
                             screenshot}},
      {kQuillnote, trial, {english, availability,
                           "intro-offers subscriptionIntroductoryOffers 6741000211 | intro offers | - -> remove existing, "
                           "free trial ONE_WEEK in every territory",
                           screenshot}},
      {kQuillnote, keep, {english, screenshot}},
      // An app without a group gets one, and the subscription joins it at level 1.
      {kFernly, fernly, {"request subscriptionGroups new | subscription group | - -> Premium",
                         "request subscriptionGroupLocalizations new | group en-US name | - -> Premium",
                         "request subscriptions new | create ONE_MONTH subscription | - -> " + fernly.productID,
                         "request subscriptionLocalizations new | en-US localization | - -> Monthly",
                         "request subscriptionAvailabilities $output:product | availability | - -> " + all(),
                         "base-price subscriptionPrices $output:product | USA price | - -> $2.99",
                         "equalize subscriptionPrices $output:product | equalize other territories | - -> Apple's "
                         "equalized prices",
                         "review-screenshot subscriptionAppStoreReviewScreenshots $output:product | review screenshot " +
                             fernly.productID + " | - -> the app's screenshot"}},
  };
  // Planning writes nothing, so the cases can share one demo without affecting each other, and
  // plans made again below give the same items.
  for (const Case& c : cases) {
    EXPECT_THAT(lines(plan(c.app, c.request).changeSet), ::testing::ElementsAreArray(c.lines)) << c.request.productID;
  }

  const changes::ChangeSet approved = plan(kQuillnote, raised).changeSet;
  // "approved": true is what makes the base price step start the new price tomorrow. The displayed
  // "from tomorrow" and this member have to agree.
  EXPECT_EQ(payload(approved.items[2]),
            JSONValue::parse(R"({"kind":"subscription","product":"6741000211","price":"3.99","approved":true,
                                 "output":"usa_point"})"));
  EXPECT_EQ(at(payload(approved.items[1]), {"independent"}), JSONValue("<missing>"));  // unlike an IAP's
  // "remove" without "add" makes the step delete the existing offers and stop there.
  EXPECT_EQ(payload(plan(kQuillnote, noTrial).changeSet.items[2]),
            JSONValue::parse(R"({"subscription":"6741000211","remove":true,"independent":true})"));

  // The group is itself created by this plan, so the subscription refers to it as "$output:group",
  // both in the relationship and inside the path that checks the create. The group's items must
  // therefore come before it.
  const changes::ChangeSet grouped = plan(kFernly, fernly).changeSet;
  const JSONValue create = payload(grouped.items[2]);
  EXPECT_EQ(at(create, {"body", "data", "attributes", "groupLevel"}), JSONValue(1));
  EXPECT_EQ(at(create, {"body", "data", "relationships", "group", "data", "id"}), JSONValue("$output:group"));
  EXPECT_EQ(at(create, {"verify", "path"}), JSONValue("/v1/subscriptionGroups/$output:group/subscriptions"));
  // The point chosen by the base price step arrives here as "$output:usa_point", so that step has
  // to run first. "approved" is false for a new product, and the prices are then posted without a
  // start date.
  EXPECT_EQ(payload(grouped.items[6]),
            JSONValue::parse(R"({"subscription":"$output:product","usa_point":"$output:usa_point","approved":false,
                                 "independent":true})"));
}

// The USA price already matches, yet the plan needs a base price item: equalizing starts from the
// USA point, and only that step supplies it. When applied, the step finds the current point and
// writes no price.
TEST_F(ProductPlannerOnDemo, SomeTerritoriesWithoutAPriceAreEqualizedAtTheSamePrice) {
  demo.server->withStore([](demo::DemoStore& store) {
    auto& rows = store.prices()[std::string(kMonthly)];
    std::erase_if(rows, [](const demo::DemoStore::PriceRow& row) { return row.territory == "DEU" || row.territory == "JPN"; });
  });
  const changes::ChangeSet set = plan(kQuillnote, request("com.tidepool.quillnote.monthly", 2.99)).changeSet;
  // English text, availability, base price, equalize and screenshot. The assertion stops the test
  // if the count is off, before the indexes below could run past the end.
  ASSERT_EQ(set.items.size(), 5u);
  EXPECT_EQ(line(set.items[2]), "base-price subscriptionPrices 6741000211 | USA price | $2.99 -> unchanged");
  // The missing count is worked out from the demo with the reader for current prices, so it also
  // covers territories that were unpriced before the two rows were erased.
  EXPECT_EQ(line(set.items[3]), "equalize subscriptionPrices 6741000211 | equalize other territories | - -> " +
                                    std::to_string(territoryCount() - pricing::PriceReader::subscriptionCurrentPrices(
                                                                          std::string(kMonthly), *client, "2023-11-14", {})
                                                                          .size()) +
                                    " unpriced territories");
}

// The default trial applies when a yearly subscription has no introductory offers and the request
// says nothing about trials. A single stored offer is enough to suppress it.
TEST_F(ProductPlannerOnDemo, AYearlySubscriptionWithoutOffersGetsAOneWeekTrial) {
  AddProduct::Request yearly = request("com.tidepool.quillnote.yearly", 19.99);
  // Plans afresh on each call, so the second call sees the offer stored in between. Text and
  // payload are joined into one string to check what is shown and what is run together.
  const auto introItems = [&] {
    std::vector<std::string> found;
    for (const ChangeItem& item : plan(kQuillnote, yearly).changeSet.items) {
      if (item.action == "intro-offers") found.push_back(item.newValue.value_or("") + " " + payload(item).serialized());
    }
    return found;
  };
  EXPECT_THAT(introItems(),
              ElementsAre(R"(free trial ONE_WEEK in every territory {"add":"ONE_WEEK","independent":true,"subscription":"6741000212"})"));
  demo.server->withStore([](demo::DemoStore& store) {
    // The relationship ties the offer to the yearly subscription; the offers are looked up per
    // subscription, so without the link it would not be found there.
    store.store({"subscriptionIntroductoryOffers", "o1", {{"duration", "ONE_WEEK"}},
                 {{"subscription", JSONValue::object({{"type", "subscriptions"}, {"id", "6741000212"}})}}});
  });
  EXPECT_THAT(introItems(), IsEmpty());
}

// Separates reads whose failure may be taken as "nothing there" from reads whose failure must stop
// the plan. The faults add up from one step of the test to the next.
TEST_F(ProductPlannerOnDemo, FailedReadsOfWhatMayBeMissingCountAsMissing) {
  // The lifetime purchase really lacks availability and a screenshot, so the failures of these two
  // reads leave the plan as it would be. Only the failed localization read adds an item, taking
  // the count from 2 to 3.
  faults->fail("/inAppPurchaseAvailability");
  faults->fail("/appStoreReviewScreenshot");
  faults->fail("/inAppPurchaseLocalizations");
  // The lifetime purchase has its en-US localization, but the read fails: planned all the same.
  EXPECT_EQ(plan(kQuillnote, request("com.tidepool.quillnote.lifetime", 49.99)).changeSet.items.size(), 3u);

  // This failure must not count as "no offers": the plan would then add the default trial, and the
  // step that applies it first deletes the offers that do exist.
  faults->fail("/subscriptions/6741000212/introductoryOffers");
  EXPECT_EQ(cvn::testing::caughtASCError([&] { plan(kQuillnote, request("com.tidepool.quillnote.yearly", 19.99)); })
                .kind(),
            api::ASCError::Kind::api);
  // The groups are read for an in-app purchase too, as part of the app's catalog. The same request
  // was planned above with the earlier faults in place, so this one alone makes it throw.
  faults->fail("/subscriptionGroups");
  EXPECT_EQ(cvn::testing::caughtASCError([&] { plan(kQuillnote, request("com.tidepool.quillnote.lifetime", 49.99)); })
                .kind(),
            api::ASCError::Kind::api);
}

// Runs the whole path: plan, save, apply, read back through the client, then plan again. The
// second plan shows that what the steps wrote is what the planner looks for.
TEST_F(ProductPlannerOnDemo, ANewSubscriptionIsAppliedAndReadBack) {
  // The review screenshot reuses the app's first screenshot; the demo's carry no image, so give them one.
  demo::testing::giveScreenshotsImages(*demo.server);
  // The length is passed because the literal contains zero bytes; without it the string would end
  // at the first of them.
  std::string image("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x05\x0a\0\0\x0a\xec", 24);
  host->serveImage("https://images.test/quillnote-1.png/1290x2796bb.png", image + std::string(100, 'q'));

  const std::string productID = "com.tidepool.quillnote.family.yearly";
  const AddProduct::Plan planned = plan(kQuillnote, request(productID, 39.99));
  // Create, English text, availability, base price, equalize, trial and screenshot. The group
  // exists, so no group items are planned, and the default yearly trial applies.
  ASSERT_EQ(planned.changeSet.items.size(), 7u);
  EXPECT_EQ(at(payload(planned.changeSet.items[0]), {"body", "data", "attributes", "groupLevel"}), JSONValue(3));

  // Both registrations are needed before applying: the first covers the base price, equalize and
  // trial steps, the second the review screenshot.
  registerSteps();
  uploads::registerSteps();
  changes::InMemoryChangeSetStore store;
  // The applier is given only the plan's ID and loads the plan from the store, so it has to be
  // saved first.
  store.save(planned.changeSet);
  cvn::testing::RecordingSleep sleep;
  const changes::ApplyReport report = changes::ChangeSetApplier::apply(
      planned.changeSet.id, store, keyID, *client, demo::testing::fixedNow, sleep.function(), {});
  ASSERT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 7u);
  // The ID the create produced, under the name the other items used as "$output:product". at()
  // throws if the output was not recorded.
  const std::string product = report.outputs.at("product");

  // The subscription joined the app's group after its two siblings, with its listing text and availability.
  const auto subscription = client->get<api::SingleDocument<api::SubscriptionAttributes>>(
      client::Endpoint("/v1/subscriptions/" + product), 30, {});
  EXPECT_EQ(subscription.data.attributes->productId, productID);
  EXPECT_EQ(subscription.data.attributes->subscriptionPeriod, "ONE_YEAR");
  const auto localizations = client->list<api::ProductLocalizationAttributes>(
      client::Endpoint("/v1/subscriptions/" + product + "/subscriptionLocalizations"), {});
  ASSERT_EQ(localizations.data.size(), 1u);
  EXPECT_EQ(localizations.data[0].attributes->locale, "en-US");
  // The USA price at the point the base price chose, the rest equalized, a trial everywhere.
  const auto rows = pricing::PriceReader::subscriptionPrices(product, *client, {});
  const auto usa = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.territory == "USA"; });
  // Must come before the iterator is used: without a USA row it would be the end iterator.
  ASSERT_NE(usa, rows.end());
  EXPECT_EQ(usa->pointID, report.outputs.at("usa_point"));
  EXPECT_EQ(usa->price, "39.99");
  // One USA row alone would satisfy the checks above; this many rows can only come from the
  // equalize step. The exact number depends on the equalization table.
  EXPECT_GT(rows.size(), 100u);
  std::size_t offers = 0;
  // Offers are counted in the store itself, one for each territory and the USA among them, unlike
  // equalized prices, which leave the USA out.
  demo.server->withStore([&](demo::DemoStore& store) {
    for (const auto* offer : store.list("subscriptionIntroductoryOffers")) {
      if (demo::DemoStore::linksTo(*offer, "subscriptions", product)) ++offers;
    }
  });
  EXPECT_EQ(offers, territoryCount());

  // Planned again, only the territories the equalization table leaves out could still be missing.
  const AddProduct::Plan again = plan(kQuillnote, request(productID, 39.99));
  EXPECT_EQ(again.existingID, product);
  EXPECT_EQ(again.existingState, "MISSING_METADATA");
  for (const ChangeItem& item : again.changeSet.items) {
    EXPECT_TRUE(item.action == "base-price" || item.action == "equalize") << line(item);
  }
  // With a price in every territory there is nothing left to equalize, and the plan must be empty.
  if (rows.size() == territoryCount()) {
    EXPECT_THAT(again.changeSet.items, IsEmpty());
  }
}

}  // namespace
}  // namespace cvn::products
