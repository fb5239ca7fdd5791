// The demo server as features meet it: the real ASCClient of the demo account over a seeded server.

#include "core/demo/demo_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "core/api/app_records.h"
#include "core/api/product_records.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/demo_mode.h"
#include "core/client/url_session_transport.h"
#include "core/client/endpoint.h"
#include "core/demo/demo_hook.h"
#include "core/demo/demo_prices.h"
#include "core/demo/demo_computed_routes_internal.h"
#include "core/demo/testing/demo_fixture.h"
#include "testing/failing_allocations.h"
#include "testing/temporary_folder.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using client::Endpoint;

// Runs a read, a write and a failing read through the real client, so its decoding and error
// mapping are tested along with the server's routes.
TEST(DemoServerTest, ClientReadsAndWritesTheDemoAccount) {
  auto demo = testing::seededDemo();
  auto apps = demo.client->list<api::AppAttributes>(Endpoint("/v1/apps"), {});
  ASSERT_EQ(apps.data.size(), 8u);
  EXPECT_EQ(apps.data[0].attributes->name, "Quillnote");
  EXPECT_EQ(apps.data[7].attributes->bundleId, "com.tidepool.driftwood");

  // The versions of an app on a platform, newest state first, with their builds included.
  auto versions = demo.client->list<api::AppStoreVersionAttributes>(
      Endpoint("/v1/apps/6741000101/appStoreVersions",
               {{"filter[platform]", "IOS"}, {"sort", "-createdDate"}, {"include", "build"}, {"limit", "200"}}),
      {});
  // The platform filter leaves out the macOS version. Descending creation date puts 2.5 first, and
  // the write below relies on that position.
  ASSERT_EQ(versions.data.size(), 2u);
  EXPECT_EQ(versions.data[0].attributes->versionString, "2.5");
  EXPECT_EQ(versions.data[1].attributes->versionString, "2.4.1");
  ASSERT_TRUE(versions.included);
  // One build for each of the two versions listed.
  EXPECT_EQ(versions.included->size(), 2u);

  // A write through the client, read back.
  const std::string id = versions.data[0].id;
  demo.client->write("PATCH", Endpoint::resource("appStoreVersions", id),
                     JSONValue::object({{"data", JSONValue::object({{"type", "appStoreVersions"},
                                                                    {"id", id},
                                                                    {"attributes", JSONValue::object({{"copyright", "2027 Tidepool"}})}})}}),
                     30, {});
  // A second request, so the value comes from the store and not from the answer to the PATCH.
  auto read = demo.client->get<api::SingleDocument<api::AppStoreVersionAttributes>>(
      Endpoint::resource("appStoreVersions", id), 30, {});
  EXPECT_EQ(read.data.attributes->copyright, "2027 Tidepool");

  // Errors arrive as the API's.
  try {
    demo.client->get<JSONValue>(Endpoint("/v1/apps/999"), 30, {});
    ADD_FAILURE() << "no error for a missing app";
  } catch (const api::ASCError& error) {
    // The path in the message has no "/v1", because the generic routes receive the segments after
    // the version segment.
    EXPECT_NE(std::string(error.what()).find("The demo account has no resource at /apps/999"), std::string::npos)
        << error.what();
  }
}

TEST(DemoServerTest, AnswersTheLookupHostAndRefusesOthers) {
  auto demo = testing::seededDemo();
  // The server itself serves as the transport. "42" is no demo app and simply gets no entry,
  // without failing the other two.
  auto listings = client::AppListing::fetch({"6741000104", "6741000105", "42"}, *demo.server, {});
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings.at("6741000104").icon, "file:///demo/Icons/tempotap.png");
  EXPECT_EQ(listings.at("6741000105").released, testing::fixedNow - std::chrono::days(25));

  // Three ways to miss both hosts: a foreign host, a URL without a host, and the API host in other
  // letter case. The comparison is exact, so the last one is refused as well.
  for (const char* url : {"https://models.example.org/v1/chat", "/v1/apps", "https://API.appstoreconnect.apple.com/v1/apps"}) {
    try {
      demo.server->send(client::HTTPRequest{"GET", url, {}, std::nullopt, 30}, {});
      ADD_FAILURE() << url << " was answered";
    } catch (const client::TransportError& error) {
      EXPECT_EQ(error.code(), client::TransportError::Code::cannotConnect) << url;
    }
  }
}

TEST(DemoServerTest, SeedsOnceOnTheFirstRequestAfterPreparingTheFolder) {
  std::vector<std::string> calls;
  DemoServer::Options options;
  options.now = [] { return testing::fixedNow; };
  // Called under the server's lock before the store is filled, so it must not call back into the
  // server.
  options.prepareFolder = [&](DemoServer::TimePoint now) {
    EXPECT_EQ(now, testing::fixedNow);
    calls.push_back("prepare");
  };
  DemoServer server(std::move(options));
  // Constructing a server does no work; preparation and seeding wait for the first request.
  EXPECT_TRUE(calls.empty());

  // Concurrent first requests: one seeding, and every write gets its own id.
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      // "things" is no type of the demo world, yet the generic create route accepts it. A POST
      // takes the exclusive lock, so one thread seeds and the others find the store filled.
      auto answer = server.send(client::HTTPRequest{"POST", "https://api.appstoreconnect.apple.com/v1/things", {},
                                                    R"({"data":{}})", 30},
                                {});
      ids[i] = *JSONValue::parse(answer.body).find("data")->find("id")->ifString();
    });
  }
  // The ids and the calls may be read only after every thread has ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls, std::vector<std::string>{"prepare"});
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 8u);
  server.withStore([](DemoStore& store) {
    // 524 seeded resources and 8 created ones. The counter likewise moves by exactly 8, from 1564
    // to 1572.
    EXPECT_EQ(store.size(), 532u);
    EXPECT_EQ(store.nextID(), 1564 + 8);
  });
}

// Running out of memory while the world is seeded leaves no half-seeded store behind (a server
// that lives on, as `cvn mcp` does, would answer every later call from it): the next request seeds
// the whole world again.
TEST(DemoServerTest, ASeedingThatRunsOutOfMemoryIsDoneAgainByTheNextRequest) {
  const client::HTTPRequest listApps{"GET", "https://api.appstoreconnect.apple.com/v1/apps", {}, "", 30};
  // Builds fresh options for each server. They name no prepareFolder, so the allocations that are
  // counted belong to the request and the seeding.
  const auto options = [] {
    DemoServer::Options options;
    options.now = [] { return testing::fixedNow; };
    return options;
  };
  // What a store holds, in its order.
  struct Contents {
    // Holds copies, because references into the store must not be used once withStore() has
    // released the lock.
    std::vector<DemoStore::Stored> resources;
    std::map<std::string, std::vector<DemoStore::PriceRow>> prices;
    std::map<std::string, pricing::PriceKind> priceKinds;
    std::int64_t nextID = 0;
  };
  const auto contents = [](DemoServer& server) {
    return server.withStore([](const DemoStore& store) {
      Contents held{{}, store.prices(), store.priceKinds(), store.nextID()};
      for (const std::string& key : store.order()) held.resources.push_back(*store.find(key));
      return held;
    });
  };
  // The world as a seeding that met no failure leaves it.
  DemoServer whole(options());
  (void)whole.send(listApps, {});
  const Contents expected = contents(whole);
  // Guards against a comparison of two nearly empty worlds, which would pass without proving
  // anything.
  ASSERT_GT(expected.resources.size(), 100u);
  // Spread from the very first allocations to deep inside the seeding, so that the failure strikes
  // at different stages of filling the store.
  for (const unsigned long number : {1ul, 2ul, 50ul, 500ul, 2'000ul, 8'000ul}) {
    SCOPED_TRACE(number);
    DemoServer server(options());
    bool struck = false;
    cvn::testing::failAllocationNumber(number);
    try {
      (void)server.send(listApps, {});
    } catch (const std::bad_alloc&) {
    }
    struck = cvn::testing::numberedAllocationFailed();
    // Counting is switched off before the assertion below, so that the test framework's own
    // allocations and the second request cannot be hit.
    cvn::testing::failAllocationNumber(0);
    // A number beyond the last allocation would never strike, and the rest of the loop would then
    // check an ordinary first request.
    ASSERT_TRUE(struck) << "seeding makes fewer allocations";
    // This works because seedLocked() fills a local store and sets seeded_ last: after a throw the
    // server still counts as unseeded and starts over.
    const client::HTTPResponse answer = server.send(listApps, {});
    EXPECT_EQ(answer.body, whole.send(listApps, {}).body);
    const Contents seeded = contents(server);
    EXPECT_EQ(seeded.resources.size(), expected.resources.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole worlds. The size check
    // above gives the readable hint.
    EXPECT_TRUE(seeded.resources == expected.resources);
    EXPECT_TRUE(seeded.prices == expected.prices);
    EXPECT_TRUE(seeded.priceKinds == expected.priceKinds);
    // Ids drawn by the failed attempt went to the counter of the discarded store, so they leave no
    // gap in the second one.
    EXPECT_EQ(seeded.nextID, expected.nextID);
  }
}

TEST(DemoServerTest, ListsPricePointsOfEveryTerritory) {
  auto demo = testing::seededDemo();
  auto points = [&](const std::string& path, client::QueryPairs query = {}) {
    return demo.client->list<api::PricePointAttributes>(Endpoint(path, std::move(query)), {}).data;
  };
  // No product "X" is stored. Price points are computed from the id in the path, which reappears
  // inside the point ids.
  auto usa = points("/v2/inAppPurchases/X/pricePoints", {{"filter[territory]", "USA"}});
  ASSERT_EQ(usa.size(), 479u);
  EXPECT_EQ(usa[0].type, "inAppPurchasePricePoints");
  EXPECT_EQ(usa[0].attributes->customerPrice, "0");
  EXPECT_EQ(usa[0].attributes->proceeds, "0");
  EXPECT_EQ(usa[10].attributes->customerPrice, "0.99");
  EXPECT_EQ(usa[10].attributes->proceeds, "0.84");
  // At this end of the ladder the tier is 10000 plus the index: entry 10 is tier 10010.
  EXPECT_EQ(usa[10].id, DemoPrices::pricePointID("X", "USA", 10010));
  // The filter takes a comma-separated list, and an unknown territory adds no points and no error.
  EXPECT_EQ(points("/v1/inAppPurchases/X/pricePoints", {{"filter[territory]", "XYZ,USA"}}).size(), 479u);

  auto subscription = points("/v1/subscriptions/S/pricePoints", {{"filter[territory]", "USA"}});
  // One fewer than for in-app purchases, because the subscription ladder has no free point and
  // starts at 0.29.
  ASSERT_EQ(subscription.size(), 478u);
  EXPECT_EQ(subscription[0].type, "subscriptionPricePoints");
  EXPECT_EQ(subscription[0].attributes->customerPrice, "0.29");

  auto japan = points("/v1/apps/6741000101/appPricePoints", {{"filter[territory]", "JPN"}});
  EXPECT_EQ(japan[11].attributes->customerPrice, "150");
  EXPECT_EQ(japan[11].attributes->proceeds, "127.50");
  EXPECT_EQ(japan[11].id, DemoPrices::pricePointID("6741000101", "JPN", 10011));

  auto all = points("/v1/inAppPurchases/6741000201/pricePoints");
  // Without a filter all territories are listed. The subscription total further down is lower by
  // 82858 - 82683 = 175, one free point per territory.
  ASSERT_EQ(all.size(), 82'858u);
  EXPECT_EQ(all.front().id, DemoPrices::pricePointID("6741000201", "AFG", 10000));
  EXPECT_EQ(points("/v1/subscriptions/6741000211/pricePoints").size(), 82'683u);
}

TEST(DemoServerTest, PagesPricePointsByTheirLimit) {
  auto demo = testing::seededDemo();
  auto get = [&](const std::string& url) {
    return demo.server->send(client::HTTPRequest{"GET", url, {}, std::nullopt, 30}, {});
  };
  const std::string first =
      "https://api.appstoreconnect.apple.com/v2/inAppPurchases/X/pricePoints?filter%5Bterritory%5D=USA&limit=200";
  const JSONValue page = JSONValue::parse(get(first).body);
  EXPECT_EQ(page.find("data")->ifArray()->size(), 200u);
  EXPECT_EQ(page.find("meta")->serialized(), R"({"paging":{"limit":200,"total":479}})");
  // The next link is the request's own URL with a cursor added, and the cursor is the offset of
  // the next point.
  EXPECT_EQ(*page.find("links")->find("next")->ifString(), first + "&cursor=200");

  // The client follows the links: three pages, the same points in the same order as one answer.
  const std::size_t before = demo.client->entries().size();
  auto paged = demo.client->list<api::PricePointAttributes>(
      Endpoint("/v2/inAppPurchases/X/pricePoints", {{"filter[territory]", "USA,JPN"}, {"limit", "200"}}), {});
  // 957 points at 200 a page take 5 requests. The count taken beforehand keeps earlier requests
  // out of the difference.
  EXPECT_EQ(demo.client->entries().size() - before, 5u);  // 479 + 478 points
  auto whole = demo.client->list<api::PricePointAttributes>(
      Endpoint("/v2/inAppPurchases/X/pricePoints", {{"filter[territory]", "USA,JPN"}}), {});
  ASSERT_EQ(paged.data.size(), whole.data.size());
  for (std::size_t i = 0; i < whole.data.size(); ++i) {
    // Stops at the first difference, since one shifted point would otherwise report hundreds of
    // failures.
    ASSERT_EQ(paged.data[i].id, whole.data[i].id) << i;
    ASSERT_EQ(paged.data[i].attributes->customerPrice, whole.data[i].attributes->customerPrice) << i;
  }
  // Offset 400 leaves 479 - 400 = 79 points. The absence of a next link is what ends the client's
  // paging.
  const JSONValue last = JSONValue::parse(get(first + "&cursor=400").body);
  EXPECT_EQ(last.find("data")->ifArray()->size(), 79u);
  EXPECT_EQ(last.find("links")->find("next"), nullptr);

  // An offset beyond the total, a negative one and one that is no number are refused with 400
  // rather than answered with an empty page.
  for (const char* cursor : {"480", "-1", "x"}) EXPECT_EQ(get(first + "&cursor=" + cursor).status, 400) << cursor;
}

TEST(DemoServerTest, HookHandsDemoTrafficToTheProcesssServer) {
  // The process's server rebuilds the demo folder of the process's Caches when it is missing.
  cvn::testing::TemporaryFolder caches;
  const char* previous = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv(), which may invalidate the pointer that getenv() returned.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", caches.path().c_str(), 1);
  // Locals are destroyed in reverse order, so demo mode and the hook are switched off first, then
  // the variable is restored, and the temporary folder goes last.
  struct Restore {
    std::optional<std::string> value;
    ~Restore() { value ? ::setenv("XDG_CACHE_HOME", value->c_str(), 1) : ::unsetenv("XDG_CACHE_HOME"); }
  } restore{saved};
  installHook();
  struct Unhook {
    ~Unhook() { client::DemoMode::setInterceptor({}); }
  } unhook;
  client::DemoMode::ScopedOverride demoMode(true);
  client::URLSessionTransport transport;
  // Sent through the ordinary network transport. The answer comes from the installed interceptor,
  // which hands the request to the process's server.
  client::HTTPResponse answer = transport.send(
      client::HTTPRequest{"GET", "https://api.appstoreconnect.apple.com/v1/apps?limit=1", {}, std::nullopt, 30}, {});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(*JSONValue::parse(answer.body).find("data")->ifArray()->front().find("id"), JSONValue("6741000101"));
  // The shared server lives as long as the process, so this count holds only while no other test
  // in the same process creates or removes resources on it.
  EXPECT_EQ(sharedServer().withStore([](DemoStore& store) { return store.size(); }), 524u);
  const std::filesystem::path demoFolder = caches.path() / "Corvane" / "Demo";
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "ChangeSets"));
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "Icons" / "quillnote.png"));
}

// Whole amounts are written without decimals, grouping or exponent, and others with exactly two
// decimals, so 19.9 becomes "19.90". Proceeds are 85 percent rounded to cents: 0.99 * 0.85 =
// 0.8415 gives 0.84.
TEST(DemoServerTest, WritesPricesAsTheApiDoes) {
  EXPECT_EQ(priceText(0), "0");
  EXPECT_EQ(priceText(150), "150");
  EXPECT_EQ(priceText(1'809'000), "1809000");
  EXPECT_EQ(priceText(0.99), "0.99");
  EXPECT_EQ(priceText(19.9), "19.90");
  EXPECT_EQ(proceedsOf(0.99), 0.84);
  EXPECT_EQ(proceedsOf(150), 127.5);
  EXPECT_EQ(proceedsOf(0.1), 0.09);  // 8.5 cents rounds away from zero

  // The result holds the segments matched by "*", here the app id. The segments are passed without
  // the version segment.
  EXPECT_EQ(matchRoute("GET", "apps/*/appPricePoints", "GET", {"apps", "1", "appPricePoints"}),
            std::vector<std::string>{"1"});
  // The method, the number of segments and every literal segment must match; each of these three
  // lines breaks one of them.
  EXPECT_FALSE(matchRoute("GET", "apps/*/appPricePoints", "POST", {"apps", "1", "appPricePoints"}));
  EXPECT_FALSE(matchRoute("GET", "apps/*/appPricePoints", "GET", {"apps", "1", "appPricePoints", "x"}));
  EXPECT_FALSE(matchRoute("GET", "apps/*/appPricePoints", "GET", {"app", "1", "appPricePoints"}));
}

}  // namespace
}  // namespace cvn::demo
