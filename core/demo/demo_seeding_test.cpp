/*
 * Checks the world that seeding writes against golden values: counts, order, ids, links between
 * resources, prices and dates. Tests that only read share one store, filled on first use with the
 * clock held at 2023-11-14T22:13:20Z, and walk it through small helpers that follow a linkage from
 * child to parent or search for the children of a parent. Tests that change something build a
 * store or server of their own, so the shared one stays as seeded. Ids come from a counter, so one
 * more or one fewer draw during seeding moves the golden numbers here.
 */
#include "core/demo/demo_seeding.h"

#include <gtest/gtest.h>

#include "core/demo/demo_prices.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using Stored = DemoStore::Stored;
using pricing::PriceKind;

// The seeded store of the fixed clock, read once for the whole suite.
const DemoStore& seeded() {
  // Filled on the first call and const from then on, so references and pointers handed out by the
  // helpers below stay valid until the process ends.
  static const DemoStore store = [] {
    DemoStore s([] { return testing::fixedNow; });
    DemoWorld::seed(s);
    return s;
  }();
  return store;
}

// The key must be one that was seeded: the result of the lookup is dereferenced without a check.
const Stored& resource(const std::string& key) { return *seeded().find(key); }

// The key of the resource a to-one linkage names.
std::string target(const Stored& stored, const std::string& name) {
  // The relationship holds the bare identifier object, with "type" and "id" at its top level and
  // no "data" around them. A name the resource lacks makes at() throw, so callers that are unsure
  // ask contains() first.
  const JSONValue& linkage = stored.relationships.at(name);
  return *linkage["type"]->ifString() + "/" + *linkage["id"]->ifString();
}

// The stored resources of `type` whose relationship `name` names the resource `key` (type/id).
std::vector<const Stored*> linkedTo(const std::string& type, const std::string& name, const std::string& key) {
  // Keeps the order of list(), which tests rely on when they index the result, as with Quillnote's
  // live app info before the one in preparation.
  std::vector<const Stored*> result;
  for (const Stored* candidate : seeded().list(type)) {
    // Not every resource of a type needs to carry the relationship, and target() would throw
    // without it, so contains() has to come first.
    if (candidate->relationships.contains(name) && target(*candidate, name) == key) result.push_back(candidate);
  }
  return result;
}

// For string attributes that are present: an absent name throws from at(), and numbers such as
// groupLevel have to be compared as JSONValue instead.
std::string text(const Stored& stored, const std::string& attribute) {
  return *stored.attributes.at(attribute).ifString();
}

// Golden numbers for the whole world. A deliberate change to the demo apps shifts several
// together: the table, the total, the next id and perhaps the price rows.
TEST(DemoSeedingTest, SeedsTheGoldenCountsInTheirOrder) {
  const std::map<std::string, std::size_t> expected = {
      {"apps", 8},
      {"appCategories", 1},
      {"appInfos", 12},
      {"ageRatingDeclarations", 12},
      {"appInfoLocalizations", 44},
      {"preReleaseVersions", 13},
      {"builds", 13},
      {"appStoreVersions", 13},
      {"appStoreReviewDetails", 13},
      {"reviewSubmissions", 1},
      {"appStoreVersionLocalizations", 50},
      {"appScreenshotSets", 50},
      {"appScreenshots", 250},
      {"inAppPurchases", 7},
      {"inAppPurchaseLocalizations", 7},
      {"subscriptionGroups", 4},
      {"subscriptions", 6},
      {"customerReviews", 18},
      {"customerReviewResponses", 2},
  };
  // Counted from the order list and compared as a whole map, so a type that is absent from the
  // table fails the test just as a wrong count does.
  std::map<std::string, std::size_t> counts;
  for (const std::string& key : seeded().order()) ++counts[resource(key).type];
  EXPECT_EQ(counts, expected);
  // 524 is the sum of the table above. Checking both the store's size and the length of its order
  // list catches a key listed twice or left out of the order.
  EXPECT_EQ(seeded().size(), 524u);
  EXPECT_EQ(seeded().order().size(), 524u);
  EXPECT_EQ(seeded().nextID(), 1564);

  const std::vector<std::string>& order = seeded().order();
  EXPECT_EQ(order[0], "apps/6741000101");
  EXPECT_EQ(order[1], "appCategories/PRODUCTIVITY");
  EXPECT_EQ(order[2], "appInfos/e220a839-7b1d-4daf-8e22-8cc6623a0e7d");
  EXPECT_EQ(order[3], "ageRatingDeclarations/6e789e6a-a1b9-45f4-86e7-d082c10baf1c");
  // Eight apps leave a single category resource, so seeding the same category again must not
  // append its key a second time.
  EXPECT_EQ(std::count(order.begin(), order.end(), "appCategories/PRODUCTIVITY"), 1);

  // Prices: one manual USA row per app and in-app purchase, 175 rows per subscription.
  EXPECT_EQ(seeded().prices().size(), 21u);
  // The 21 owners are 8 apps, 7 in-app purchases and 6 subscriptions. The first two groups give 15
  // rows and the subscriptions 6 * 175 = 1050, together 1065.
  std::size_t rows = 0;
  for (const auto& [owner, list] : seeded().prices()) rows += list.size();
  EXPECT_EQ(rows, 15u + 6u * 175u);
}

TEST(DemoSeedingTest, SeedsAppsWithInfosVersionsAndListings) {
  const Stored& quillnote = resource("apps/6741000101");
  // Compares the complete attribute object, so an extra attribute fails as well as a wrong one.
  EXPECT_EQ(quillnote.attributes,
            (JSONValue::Object{{"name", "Quillnote"},
                               {"bundleId", "com.tidepool.quillnote"},
                               {"sku", "QUILLNOTE01"},
                               {"primaryLocale", "en-US"},
                               {"contentRightsDeclaration", "DOES_NOT_USE_THIRD_PARTY_CONTENT"}}));
  // Links are stored on the child and point to the parent. The app itself holds none, which is why
  // its infos and versions are found by searching with linkedTo().
  EXPECT_TRUE(quillnote.relationships.empty());

  // Quillnote has a version in preparation: two app infos, each with six localizations.
  const auto quillnoteInfos = linkedTo("appInfos", "app", "apps/6741000101");
  // Stops the test here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(quillnoteInfos.size(), 2u);
  EXPECT_EQ(text(*quillnoteInfos[0], "state"), "READY_FOR_DISTRIBUTION");
  EXPECT_EQ(text(*quillnoteInfos[1], "appStoreState"), "PREPARE_FOR_SUBMISSION");
  for (const Stored* info : quillnoteInfos) {
    EXPECT_EQ(linkedTo("appInfoLocalizations", "appInfo", info->key()).size(), 6u);
    EXPECT_EQ(linkedTo("ageRatingDeclarations", "appInfo", info->key()).size(), 1u);
  }
  EXPECT_EQ(linkedTo("appInfos", "app", "apps/6741000104").size(), 1u);  // Tempotap: live only

  // Versions: screenshot sets by platform, five screenshots each, What's New by liveness.
  for (const Stored* version : linkedTo("appStoreVersions", "app", "apps/6741000101")) {
    const bool mac = text(*version, "platform") == "MAC_OS";
    const bool live = text(*version, "appStoreState") == "READY_FOR_DISTRIBUTION";
    SCOPED_TRACE(text(*version, "platform") + " " + text(*version, "versionString"));
    for (const Stored* localization : linkedTo("appStoreVersionLocalizations", "appStoreVersion", version->key())) {
      const std::string locale = text(*localization, "locale");
      const std::string whatsNew = text(*localization, "whatsNew");
      if (live) {
        // A live version has release notes of its own, while one in preparation carries exactly
        // the world's text for that locale.
        EXPECT_NE(whatsNew, DemoWorld::whatsNewText(locale)) << locale;
      } else {
        EXPECT_EQ(whatsNew, DemoWorld::whatsNewText(locale)) << locale;
      }
      EXPECT_EQ(text(*localization, "supportUrl"), "https://tidepool.example/quillnote/support");
      const auto sets = linkedTo("appScreenshotSets", "appStoreVersionLocalization", localization->key());
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(text(*sets[0], "screenshotDisplayType"), mac ? "APP_DESKTOP" : "APP_IPHONE_67");
      std::vector<std::string> files;
      for (const Stored* shot : linkedTo("appScreenshots", "appScreenshotSet", sets[0]->key())) {
        files.push_back(text(*shot, "fileName"));
      }
      // The names are compared as an ordered list, so screenshots seeded in another order fail
      // too.
      EXPECT_EQ(files, (std::vector<std::string>{"quillnote-1.png", "quillnote-2.png", "quillnote-3.png",
                                                 "quillnote-4.png", "quillnote-5.png"}));
    }
  }
  // The one submission waits with Lanternfish 3.1.
  const auto submissions = seeded().list("reviewSubmissions");
  ASSERT_EQ(submissions.size(), 1u);
  EXPECT_EQ(submissions[0]->relationships.at("app"), DemoStore::identifierObject("apps", "6741000105"));
  // Goes from the submission through its linkage to the version, which proves that the linked key
  // exists in the store.
  const Stored& waiting = resource(target(*submissions[0], "appStoreVersionForReview"));
  EXPECT_EQ(text(waiting, "versionString"), "3.1");
  // Exactly 24 hours before the fixed clock. The version's creation and its submission share that
  // moment.
  EXPECT_EQ(text(waiting, "createdDate"), "2023-11-13T22:13:20Z");
  EXPECT_EQ(text(*submissions[0], "submittedDate"), "2023-11-13T22:13:20Z");
}

TEST(DemoSeedingTest, SeedsProductsAndPrices) {
  // Brightloaf costs 1.99 (tier 10023); Quillnote is free (tier 10000).
  const auto& prices = seeded().prices();
  ASSERT_EQ(prices.at("6741000106").size(), 1u);
  EXPECT_EQ(prices.at("6741000106")[0].tier, 10023);
  EXPECT_EQ(prices.at("6741000101")[0].tier, 10000);
  EXPECT_EQ(prices.at("6741000101")[0].territory, "USA");
  EXPECT_TRUE(prices.at("6741000101")[0].id.starts_with("p"));
  // The expected tier is looked up on the in-app purchase ladder here, so this line checks that
  // seeding uses the ladder of the right kind rather than a fixed number.
  EXPECT_EQ(prices.at("6741000201")[0].tier, DemoPrices::usaTier(PriceKind::iap, 49.99));
  EXPECT_EQ(seeded().priceKinds().at("6741000101"), PriceKind::app);
  EXPECT_EQ(seeded().priceKinds().at("6741000201"), PriceKind::iap);
  EXPECT_EQ(seeded().priceKinds().at("6741000212"), PriceKind::subscription);

  // Every subscription: USA and each other territory in code order, ids running on the counter.
  for (const char* id : {"6741000211", "6741000212", "6741000231", "6741000261", "6741000262", "6741000271"}) {
    const auto& rows = prices.at(id);
    ASSERT_EQ(rows.size(), 175u) << id;
    // Strictly rising codes prove both the order and that no territory appears twice.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_LT(rows[i - 1].territory, rows[i].territory);
      // substr(1) drops the letter in front of the number. A step of exactly one means nothing
      // else draws from the counter while a subscription's rows are made.
      EXPECT_EQ(std::stol(rows[i].id.substr(1)), std::stol(rows[i - 1].id.substr(1)) + 1);
    }
    EXPECT_EQ(rows[0].id.size(), 7u);
    EXPECT_TRUE(rows[0].id.starts_with("s"));
  }
  const auto& yearly = prices.at("6741000212");  // 19.99
  // Rows are sorted by territory code, so the United States row sits somewhere in the middle and
  // has to be searched for.
  auto usa = std::find_if(yearly.begin(), yearly.end(), [](const auto& row) { return row.territory == "USA"; });
  EXPECT_EQ(usa->tier, 10177);
  EXPECT_TRUE(usa->manual);
  EXPECT_FALSE(usa->preserved);

  const Stored& group = resource("subscriptionGroups/67410001079");
  EXPECT_EQ(text(group, "referenceName"), "Ledgerly Plus");
  EXPECT_EQ(resource("subscriptions/6741000271").attributes.at("groupLevel"), JSONValue(1));
  EXPECT_EQ(resource("subscriptions/6741000212").attributes.at("groupLevel"), JSONValue(2));
  EXPECT_EQ(resource("subscriptions/6741000212").relationships.at("group"),
            DemoStore::identifierObject("subscriptionGroups", "67410001019"));

  // The relationship is named inAppPurchaseV2, but the key it holds uses the type inAppPurchases.
  // linkedTo() needs both spelled as they are stored.
  const auto localizations = linkedTo("inAppPurchaseLocalizations", "inAppPurchaseV2", "inAppPurchases/6741000221");
  ASSERT_EQ(localizations.size(), 1u);
  EXPECT_EQ(text(*localizations[0], "description"), "Tides, currents and sun times");
}

TEST(DemoSeedingTest, DatesReviewsByDayAndTitleLength) {
  // "Best tide app" has 13 characters: 2 days and 13 % 11 = 2 hours before now.
  struct Case {
    const char* title;
    const char* date;
  };
  // The date is now minus the days, minus the title length modulo 11 in hours. Length counts
  // characters, not bytes: the Japanese title has 8 characters in 24 bytes of UTF-8, so it goes
  // back 8 hours to 14:13:20, where bytes would give 24 % 11 = 2 hours and 20:13:20.
  const std::vector<Case> cases = {
      {"Rock solid", "2023-11-07T12:13:20Z"},           // 7 days, 10 hours
      {"Best tide app", "2023-11-12T20:13:20Z"},        // 2 days, 2 hours
      {"Sync stopped working", "2023-11-08T13:13:20Z"},  // 6 days, 20 % 11 = 9 hours
      {"毎日続いています", "2023-10-30T14:13:20Z"},      // 15 days, 8 hours
  };
  for (const Case& c : cases) {
    auto reviews = seeded().list("customerReviews");
    auto found = std::find_if(reviews.begin(), reviews.end(), [&](const Stored* r) { return text(*r, "title") == c.title; });
    // Must stop the test when the title is not found, since the next line dereferences the
    // iterator.
    ASSERT_NE(found, reviews.end()) << c.title;
    EXPECT_EQ(text(**found, "createdDate"), c.date) << c.title;
  }
  // The replies: published, dated a day after the review (Quillnote's review of 6 days ago).
  const auto replies = seeded().list("customerReviewResponses");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(text(*replies[0], "state"), "PUBLISHED");
  // The hours taken from the title do not apply to replies: six days less one is five days before
  // now, still at 22:13:20.
  EXPECT_EQ(text(*replies[0], "lastModifiedDate"), "2023-11-09T22:13:20Z");
}

// A reply comes a day after its review but no later than now. For a review of one day ago that is
// now itself; for one of today it would be 2023-11-15, so it is held at now.
TEST(DemoSeedingTest, ReviewOfOneDayGetsARepliedNow) {
  // A copy, so replacing the reviews leaves the world's own app untouched.
  DemoWorld::App app = DemoWorld::apps()[6];  // Ledgerly: no reviews of its own
  app.reviews = {{4, "A title here", "Body.", "nick", "USA", 1, "Thanks!"}, {5, "Zero", "Body.", "nick", "USA", 0, "Hi"}};
  DemoStore store([] { return testing::fixedNow; });
  DemoWorld::seedApp(app, store, testing::fixedNow);
  const auto replies = store.list("customerReviewResponses");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(text(*replies[0], "lastModifiedDate"), "2023-11-14T22:13:20Z");
  EXPECT_EQ(text(*replies[1], "lastModifiedDate"), "2023-11-14T22:13:20Z");
  // "A title here" has 12 characters: one hour before its day.
  EXPECT_EQ(text(*store.list("customerReviews")[0], "createdDate"), "2023-11-13T21:13:20Z");
}

TEST(DemoSeedingTest, CreatedVersionsStartInPreparation) {
  auto demo = testing::seededDemo();
  // Sent straight to the server with both state attributes set to READY_FOR_SALE, to show that the
  // defaults overwrite what a request names instead of only filling gaps.
  client::HTTPResponse answer = demo.server->send(
      client::HTTPRequest{"POST", "https://api.appstoreconnect.apple.com/v1/appStoreVersions", {},
                          R"({"data":{"type":"appStoreVersions","attributes":{"versionString":"9.0","appStoreState":"READY_FOR_SALE","appVersionState":"READY_FOR_SALE"}}})",
                          30},
      {});
  ASSERT_EQ(answer.status, 201);
  // Copied out because the parsed document is a temporary that ends with this statement.
  JSONValue attributes = *JSONValue::parse(answer.body).find("data")->find("attributes");
  EXPECT_EQ(attributes["appStoreState"], JSONValue("PREPARE_FOR_SUBMISSION"));
  EXPECT_EQ(attributes["appVersionState"], JSONValue("PREPARE_FOR_SUBMISSION"));
  // Ids of created resources run on after the seeded ones.
  EXPECT_EQ(demo.server->withStore([](DemoStore& store) { return store.nextID(); }), 1565);

  // From here createDefaults() is called directly, without a server. An empty object shows what a
  // type adds by itself.
  api::JSONValue::Object reply;
  DemoWorld::createDefaults("customerReviewResponses", reply, testing::fixedNow);
  EXPECT_EQ(reply, (JSONValue::Object{{"state", "PENDING_PUBLISH"}, {"lastModifiedDate", "2023-11-14T22:13:20Z"}}));
  // The state is replaced while the platform, which has no default, is kept.
  api::JSONValue::Object submission{{"state", "COMPLETE"}, {"platform", "IOS"}};
  DemoWorld::createDefaults("reviewSubmissions", submission, testing::fixedNow);
  EXPECT_EQ(submission, (JSONValue::Object{{"state", "READY_FOR_REVIEW"}, {"platform", "IOS"}}));
  api::JSONValue::Object product{{"productId", "com.x.pro"}};
  DemoWorld::createDefaults("subscriptions", product, testing::fixedNow);
  EXPECT_EQ(product, (JSONValue::Object{{"productId", "com.x.pro"}, {"state", "MISSING_METADATA"}}));
  for (const char* type : {"subscriptionOfferCodes", "subscriptionOfferCodeCustomCodes", "inAppPurchaseOfferCodes",
                           "inAppPurchaseOfferCodeCustomCodes"}) {
    api::JSONValue::Object offer{{"name", "FreeTrial-A"}, {"active", false}};
    DemoWorld::createDefaults(type, offer, testing::fixedNow);
    EXPECT_EQ(offer, (JSONValue::Object{{"name", "FreeTrial-A"}, {"active", true}})) << type;
  }
  // A type without defaults passes through unchanged, even when it has an attribute called
  // "state".
  api::JSONValue::Object other{{"state", "X"}};
  DemoWorld::createDefaults("apps", other, testing::fixedNow);
  EXPECT_EQ(other, (JSONValue::Object{{"state", "X"}}));
}

}  // namespace
}  // namespace cvn::demo
