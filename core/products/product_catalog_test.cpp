/*
 * Runs ProductCatalog and ProductResolver through a real ASCClient whose transport gives scripted
 * answers. A test registers an answer under the exact request line, calls the code, then checks
 * both the result and the lines the transport recorded, which proves the order and number of
 * reads. The helpers at the top build those request lines and the JSON bodies. The search test
 * needs no client: it decodes records and fills a catalog by hand.
 */
#include "core/products/product_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/api/asc_error.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::products {
namespace {

using client::AppRef;
using client::ASCClient;
using client::Endpoint;
using client::RetryPolicy;

using api::ASCError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

std::string lineOf(const std::string& path) {
  const std::string url = Endpoint(path, {{"limit", "200"}}).url();
  return "GET " + url.substr(url.find('/', std::string("https://").size()));
}

const std::string kIAPs = lineOf("/v1/apps/6400/inAppPurchasesV2");
const std::string kGroups = lineOf("/v1/apps/6400/subscriptionGroups");
std::string subscriptionsLine(const std::string& groupID) {
  return lineOf("/v1/subscriptionGroups/" + groupID + "/subscriptions");
}
// Built apart from lineOf because the app list also asks for chosen fields, and the script key has
// to match the whole query.
const std::string kApps = "GET " + [] {
  const std::string url = Endpoint("/v1/apps", {{"fields[apps]", "name,bundleId"}, {"limit", "200"}}).url();
  return url.substr(url.find('/', std::string("https://").size()));
}();

// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
std::string product(const std::string& type, const std::string& id, const std::string& productID) {
  return R"({"type":")" + type + R"(","id":")" + id + R"(","attributes":{"productId":")" + productID + R"("}})";
}
// Has no attributes at all, which suits groups and also serves as a product that carries no
// product ID.
std::string resource(const std::string& type, const std::string& id) {
  return R"({"type":")" + type + R"(","id":")" + id + R"("})";
}
// A non-empty `next` adds the link to a further page; without it the body has no links member and
// the list ends there.
std::string page(const std::vector<std::string>& resources, const std::string& next = {}) {
  std::string body = R"({"data":[)";
  for (std::size_t i = 0; i < resources.size(); ++i) body += (i ? "," : "") + resources[i];
  body += "]";
  if (!next.empty()) body += R"(,"links":{"next":")" + next + R"("})";
  return body + "}";
}
std::string app(const std::string& id, const std::string& name, const std::string& bundleID) {
  return R"({"type":"apps","id":")" + id + R"(","attributes":{"name":")" + name + R"(","bundleId":")" + bundleID +
         R"("}})";
}

template <class A>
std::vector<std::string> idsOf(const std::vector<api::Resource<A>>& resources) {
  std::vector<std::string> ids;
  for (const auto& r : resources) ids.push_back(r.id);
  return ids;
}

// The members initialise in declaration order, so transport_ and clock_ must stay above client_,
// which is built from both. The test keeps its own share of the transport to script answers and
// read the recorded requests.
class ProductCatalogTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  testing::ManualClock clock_;
  ASCClient client_{
      {"ISSUER", "KEY", testing::makeP256PrivateKeyPEM()}, transport_, RetryPolicy::immediate(), clock_.function()};
};

TEST_F(ProductCatalogTest, LoadReadsInAppPurchasesGroupsThenEachGroupsSubscriptionsInOrder) {
  transport_->on(kIAPs, ScriptedAnswer::status(200, page({product("inAppPurchases", "i1", "coins"),
                                                          product("inAppPurchases", "i2", "gems")})));
  transport_->on(kGroups, ScriptedAnswer::status(
                              200, page({resource("subscriptionGroups", "g1"), resource("subscriptionGroups", "g2")})));
  // The first page of g1 links to a second one by absolute URL. The client is expected to request
  // that link as it stands, so the next key has cursor=2 and no limit.
  transport_->on(subscriptionsLine("g1"),
                 ScriptedAnswer::status(200, page({product("subscriptions", "s1", "monthly")},
                                                  "https://api.appstoreconnect.apple.com/v1/subscriptionGroups/g1/"
                                                  "subscriptions?cursor=2")));
  transport_->on("GET /v1/subscriptionGroups/g1/subscriptions?cursor=2",
                 ScriptedAnswer::status(200, page({product("subscriptions", "s2", "yearly")})));
  transport_->on(subscriptionsLine("g2"), ScriptedAnswer::status(200, page({product("subscriptions", "s3", "pro")})));

  const ProductCatalog catalog = ProductCatalog::load("6400", client_, {});

  // Both pages of g1 come before g2: a group's list is finished before the next group is asked
  // for.
  EXPECT_THAT(transport_->requestLines(),
              ElementsAre(kIAPs, kGroups, subscriptionsLine("g1"),
                          "GET /v1/subscriptionGroups/g1/subscriptions?cursor=2", subscriptionsLine("g2")));
  EXPECT_THAT(idsOf(catalog.iaps), ElementsAre("i1", "i2"));
  ASSERT_EQ(catalog.groups.size(), 2u);
  EXPECT_EQ(catalog.groups[0].group.id, "g1");
  // The records of the two pages end up in one list, in page order.
  EXPECT_THAT(idsOf(catalog.groups[0].subscriptions), ElementsAre("s1", "s2"));
  EXPECT_EQ(catalog.groups[1].group.id, "g2");
  EXPECT_THAT(idsOf(catalog.groups[1].subscriptions), ElementsAre("s3"));
  EXPECT_THAT(idsOf(catalog.allSubscriptions()), ElementsAre("s1", "s2", "s3"));
}

// With no groups the count of 2 + groups list reads comes to 2.
TEST_F(ProductCatalogTest, AnAppWithoutProductsCostsTwoReads) {
  transport_->on(kIAPs, ScriptedAnswer::status(200, page({})));
  transport_->on(kGroups, ScriptedAnswer::status(200, page({})));
  const ProductCatalog catalog = ProductCatalog::load("6400", client_, {});
  EXPECT_THAT(catalog.iaps, IsEmpty());
  EXPECT_THAT(catalog.groups, IsEmpty());
  EXPECT_THAT(catalog.allSubscriptions(), IsEmpty());
  EXPECT_THAT(transport_->requestLines(), ElementsAre(kIAPs, kGroups));
}

TEST_F(ProductCatalogTest, AFailedReadEndsTheLoadUnchanged) {
  transport_->on(kIAPs, ScriptedAnswer::status(200, page({})));
  transport_->on(kGroups, ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  const ASCError error = cvn::testing::caughtASCError([&] { ProductCatalog::load("6400", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 403);
  // Each line appears once, so the 403 was not tried again, and no subscriptions were requested
  // after it.
  EXPECT_THAT(transport_->requestLines(), ElementsAre(kIAPs, kGroups));

  // A group whose subscriptions fail to decode: the later group is not read.
  transport_->on(kGroups, ScriptedAnswer::status(
                              200, page({resource("subscriptionGroups", "g1"), resource("subscriptionGroups", "g2")})));
  // The id is a number where the record needs a string, so the answer arrives with status 200 and
  // fails only in decoding.
  transport_->on(subscriptionsLine("g1"), ScriptedAnswer::status(200, R"({"data":[{"type":"subscriptions","id":3}]})"));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { ProductCatalog::load("6400", client_, {}); }).kind(), ASCError::Kind::decoding);
  EXPECT_EQ(transport_->count(subscriptionsLine("g2")), 0u);
}

TEST_F(ProductCatalogTest, IdentifiersStayOnePathSegment) {
  // An app ID with a slash is refused before anything is sent; the request list at the end of this
  // test holds just the two reads of the second load.
  EXPECT_EQ(cvn::testing::caughtASCError([&] { ProductCatalog::load("../6400", client_, {}); }).kind(), ASCError::Kind::invalidInput);
  transport_->on(kIAPs, ScriptedAnswer::status(200, page({})));
  // Group IDs come from a server answer but are also put into a path, so they meet the same check
  // as the caller's app ID.
  transport_->on(kGroups, ScriptedAnswer::status(200, page({resource("subscriptionGroups", "g1/../../apps")})));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { ProductCatalog::load("6400", client_, {}); }).kind(), ASCError::Kind::invalidInput);
  EXPECT_THAT(transport_->requestLines(), ElementsAre(kIAPs, kGroups));
}

TEST(ProductCatalogSearchTest, SubscriptionsAreSearchedBeforeInAppPurchases) {
  auto decodeIAP = [](const std::string& json) { return api::decode<ProductCatalog::IAP>(json); };
  auto decodeSub = [](const std::string& json) { return api::decode<ProductCatalog::Subscription>(json); };
  ProductCatalog catalog;
  // i0 has no product ID, i1 shares its ID with two subscriptions, and i2 and i3 carry the same
  // ID, so the search has to pass over one record and choose between duplicates.
  catalog.iaps = {decodeIAP(resource("inAppPurchases", "i0")), decodeIAP(product("inAppPurchases", "i1", "shared")),
                  decodeIAP(product("inAppPurchases", "i2", "coins")),
                  decodeIAP(product("inAppPurchases", "i3", "coins"))};
  // The first group holds no match, which makes the search go on to the second group instead of
  // turning to the in-app purchases.
  ProductCatalog::Group first{
      api::decode<api::Resource<api::SubscriptionGroupAttributes>>(resource("subscriptionGroups", "g1")),
      {decodeSub(resource("subscriptions", "s0"))}};
  ProductCatalog::Group second{
      api::decode<api::Resource<api::SubscriptionGroupAttributes>>(resource("subscriptionGroups", "g2")),
      {decodeSub(product("subscriptions", "s1", "shared")), decodeSub(product("subscriptions", "s2", "shared"))}};
  catalog.groups = {first, second};

  auto shared = catalog.product("shared");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->kind(), ProductCatalog::Product::Case::subscription);
  ASSERT_NE(shared->ifSubscription(), nullptr);
  // Three records carry "shared": s1, s2 and i1. The first subscription in group order wins.
  EXPECT_EQ(shared->ifSubscription()->id, "s1");
  EXPECT_EQ(shared->ifIAP(), nullptr);

  auto coins = catalog.product("coins");
  ASSERT_TRUE(coins);
  EXPECT_EQ(coins->kind(), ProductCatalog::Product::Case::iap);
  EXPECT_EQ(coins->id(), "i2");

  // Exact and case-sensitive; resources without a product ID never match.
  EXPECT_FALSE(catalog.product("Coins").has_value());
  // i0 and s0 lack a product ID, and a missing ID must not count as equal to an empty one.
  EXPECT_FALSE(catalog.product("").has_value());
  EXPECT_FALSE(catalog.product("nothing").has_value());
}

// --- ProductResolver

TEST_F(ProductCatalogTest, ResolverTriesTheLongestProperPrefixFirst) {
  // App 2 has the entire product ID as its bundle ID. That is not a proper prefix, so the shorter
  // "com.acme" of app 1 is the one that matches.
  transport_->on(kApps, ScriptedAnswer::status(
                            200, page({app("1", "Short", "com.acme"), app("2", "Whole", "com.acme.app.coins")})));
  EXPECT_EQ(ProductResolver::resolve("com.acme.app.coins", std::nullopt, client_, {}),
            (AppRef{"1", "Short", "com.acme"}));
  // Both bundle IDs are proper prefixes now. The longer one wins although its app is listed
  // second.
  transport_->on(kApps,
                 ScriptedAnswer::status(200, page({app("1", "Short", "com.acme"), app("3", "Long", "com.acme.app")})));
  EXPECT_EQ(ProductResolver::resolve("com.acme.app.coins", std::nullopt, client_, {}).id, "3");
}

TEST_F(ProductCatalogTest, ResolverRefusals) {
  // The only proper dot-prefix here is "acme", a single segment, and that yields no bundle ID
  // candidate.
  const ASCError tooShort = cvn::testing::caughtASCError([&] { ProductResolver::resolve("acme.coins", std::nullopt, client_, {}); });
  EXPECT_EQ(tooShort.kind(), ASCError::Kind::invalidInput);
  EXPECT_EQ(tooShort.errorDescription(), "Cannot derive a bundle ID from product ID 'acme.coins'; pass --app");
  EXPECT_THAT(transport_->requestLines(), IsEmpty());

  transport_->on(kApps, ScriptedAnswer::status(200, page({app("1", "Other", "org.other")})));
  const ASCError none = cvn::testing::caughtASCError([&] { ProductResolver::resolve("com.acme.coins", std::nullopt, client_, {}); });
  EXPECT_EQ(none.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(none.errorDescription(), "No app found matching product ID 'com.acme.coins'");
}

TEST_F(ProductCatalogTest, ResolverWithAnAppQueryIgnoresTheProductID) {
  // "x" has no dot and would be refused by itself, so finding app 1 shows that the query alone
  // decides.
  transport_->on(kApps, ScriptedAnswer::status(200, page({app("1", "Tidewatch", "com.acme.tide")})));
  EXPECT_EQ(ProductResolver::resolve("x", std::string("tide"), client_, {}).id, "1");
  // A blank query still counts as given. It is refused as a query, with no fallback to the product
  // ID, whose prefix "com.acme.tide" would have found the app.
  EXPECT_STREQ(
      cvn::testing::caughtASCError([&] { ProductResolver::resolve("com.acme.tide.coins", std::string(" "), client_, {}); }).what(),
      "No app given");
}

}  // namespace
}  // namespace cvn::products
