#include "core/pricing/price_ladders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/files.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
namespace fs = std::filesystem;

class PriceLaddersTest : public testing::PricingTest {
 protected:
  using Ladders = std::map<std::string, std::vector<LadderPoint>>;

  static client::Endpoint pointsEndpoint(const std::string& territory, const std::string& item = "iap1") {
    return client::Endpoint("/v2/inAppPurchases/" + item + "/pricePoints",
                            {{"filter[territory]", territory}, {"limit", "200"}});
  }
  static std::string page(const std::vector<std::pair<std::string, std::optional<std::string>>>& points,
                          const std::optional<std::string>& next = std::nullopt) {
    std::vector<api::JSONValue> resources;
    for (const auto& [id, price] : points) resources.push_back(testing::pricePoint("inAppPurchasePricePoints", id, price, ""));
    api::JSONValue::Object body{{"data", api::JSONValue(std::move(resources))}};
    if (next) body.emplace("links", api::JSONValue::object({{"next", *next}}));
    return api::JSONValue(std::move(body)).serialized();
  }
  void serve(const std::string& territory, std::vector<ScriptedAnswer> answers) {
    transport->on(testing::getLine(pointsEndpoint(territory)), std::move(answers));
  }
  std::size_t reads(const std::string& territory) const {
    return transport->count(testing::getLine(pointsEndpoint(territory)));
  }
  Ladders ladders(const std::vector<std::string>& territories, bool refresh = false) {
    return cache.ladders(PriceKind::iap, "iap1", territories, *client, refresh, now, {});
  }
  void writeCacheFile(const std::string& name, const std::string& bytes, std::chrono::seconds age) {
    platform::createFolders(cache.directory);
    platform::writeFileAtomically(cache.directory / name, bytes);
    cvn::testing::setModificationTime(cache.directory / name, now - age);
  }

  cvn::testing::TemporaryFolder folder;
  PriceLadders cache{folder.path() / "Corvane" / "ladders"};
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
};

TEST_F(PriceLaddersTest, ReadsPointsInAnswerOrderPageAfterPageAndCachesThem) {
  const std::string second = "https://api.appstoreconnect.apple.com/v2/inAppPurchases/iap1/pricePoints?cursor=2";
  serve("JPN", {ScriptedAnswer::status(200, page({{"b", "300"}, {"skip", std::nullopt}, {"a", "100"}}, second))});
  transport->on("GET /v2/inAppPurchases/iap1/pricePoints?cursor=2",
                ScriptedAnswer::status(200, page({{"c", "200"}, {"nan", "nan"}})));
  Ladders result = ladders({"JPN"});
  EXPECT_THAT(result, ElementsAre(Pair("JPN", ElementsAre(LadderPoint{"b", 300}, LadderPoint{"a", 100},
                                                          LadderPoint{"c", 200}))));
  EXPECT_EQ(platform::readFile(cache.directory / "iap_JPN.json"),
            R"([{"id":"b","price":300},{"id":"a","price":100},{"id":"c","price":200}])");
  // The next call is served from the cache.
  const std::size_t before = lines().size();
  EXPECT_EQ(ladders({"JPN"}), result);
  EXPECT_EQ(lines().size(), before);
}

TEST_F(PriceLaddersTest, FreshNonEmptyCacheFilesAreUsedAndOthersAreReadAgain) {
  writeCacheFile("iap_USA.json", R"([{"id":"u","price":0.99}])", std::chrono::seconds(2591999));
  writeCacheFile("iap_DEU.json", R"([{"id":"d","price":0.99}])", std::chrono::seconds(2592000));  // too old
  writeCacheFile("iap_FRA.json", "[]", std::chrono::seconds(10));
  writeCacheFile("iap_ITA.json", R"({"id":"i"})", std::chrono::seconds(10));
  writeCacheFile("iap_ESP.json", R"([{"id":"e","price":0.99}])", std::chrono::seconds(-3600));  // in the future
  writeCacheFile("subscription_GBR.json", R"([{"id":"g","price":0.99}])", std::chrono::seconds(10));  // another kind
  for (const char* territory : {"USA", "DEU", "FRA", "ITA", "ESP", "GBR"}) {
    serve(territory, {ScriptedAnswer::status(200, page({{std::string("new-") + territory, "1.99"}}))});
  }
  Ladders result = ladders({"USA", "DEU", "FRA", "ITA", "ESP", "GBR"});
  EXPECT_EQ(result.at("USA"), (std::vector<LadderPoint>{{"u", 0.99}}));
  EXPECT_EQ(result.at("ESP"), (std::vector<LadderPoint>{{"e", 0.99}}));
  for (const char* territory : {"DEU", "FRA", "ITA", "GBR"}) {
    EXPECT_EQ(result.at(territory), (std::vector<LadderPoint>{{std::string("new-") + territory, 1.99}})) << territory;
    EXPECT_EQ(reads(territory), 1u);
  }
  EXPECT_EQ(reads("USA") + reads("ESP"), 0u);
  EXPECT_EQ(platform::readFile(cache.directory / "iap_FRA.json"), R"([{"id":"new-FRA","price":1.99}])");

  // Refresh reads every territory and renews its file.
  ladders({"USA"}, /*refresh=*/true);
  EXPECT_EQ(reads("USA"), 1u);
  EXPECT_EQ(platform::readFile(cache.directory / "iap_USA.json"), R"([{"id":"new-USA","price":1.99}])");
}

TEST_F(PriceLaddersTest, FailedOrEmptyAnswersAreReadAgainUpToThreePasses) {
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  serve("DEU", {ScriptedAnswer::apiError(404, "NOT_FOUND", "gone")});
  serve("FRA", {ScriptedAnswer::status(200, page({{"nothing", std::nullopt}})), ScriptedAnswer::failure(),
                ScriptedAnswer::status(200, page({{"f", "1.09"}}))});
  Ladders result;
  EXPECT_NO_THROW(result = ladders({"USA", "DEU", "FRA"}));
  EXPECT_THAT(result, ElementsAre(Pair("FRA", ElementsAre(LadderPoint{"f", 1.09})),
                                  Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_EQ(reads("USA"), 1u);
  EXPECT_EQ(reads("DEU"), 3u);
  EXPECT_GE(reads("FRA"), 3u);  // the transport failure is also retried by the client
  EXPECT_FALSE(fs::exists(cache.directory / "iap_DEU.json"));
}

TEST_F(PriceLaddersTest, TerritoryCodesThatCannotNameAFileAreNeverCached) {
  EXPECT_EQ(cache.cacheFile(PriceKind::app, "JPN"), cache.directory / "app_JPN.json");
  EXPECT_EQ(cache.cacheFile(PriceKind::subscription, "US"), cache.directory / "subscription_US.json");
  for (const char* bad : {"../USA", "usa", "U", "ABCDE", "A/B", ""}) {
    EXPECT_EQ(cache.cacheFile(PriceKind::iap, bad), std::nullopt) << bad;
  }
  writeCacheFile("iap_usa.json", R"([{"id":"stale","price":9}])", std::chrono::seconds(10));
  serve("usa", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  EXPECT_THAT(ladders({"usa"}), ElementsAre(Pair("usa", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_EQ(platform::readFile(cache.directory / "iap_usa.json"), R"([{"id":"stale","price":9}])");
}

TEST_F(PriceLaddersTest, PathsByKindAndAnItemThatCannotBeAskedFor) {
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::subscription, "s1"), "/v1/subscriptions/s1/pricePoints");
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::iap, "i1"), "/v2/inAppPurchases/i1/pricePoints");
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::app, "a1"), "/v1/apps/a1/appPricePoints");
  EXPECT_EQ(PriceLadders::defaultDirectory(platform::Folders{"/h", "/h/data", "/h/cache", "/h/config"}, false),
            fs::path("/h/cache/Corvane/ladders"));
  EXPECT_EQ(PriceLadders::defaultDirectory(platform::Folders{"/h", "/h/data", "/h/cache", "/h/config"}, true),
            fs::path("/h/cache/Corvane/Demo/ladders"));

  writeCacheFile("iap_USA.json", R"([{"id":"u","price":0.99}])", std::chrono::seconds(10));
  Ladders result = cache.ladders(PriceKind::iap, "../x", {"USA", "DEU"}, *client, false, now, {});
  EXPECT_THAT(result, ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(PriceLaddersTest, AnUnwritableCacheFolderOnlyMeansReadingAgain) {
  platform::createFolders(folder.path() / "Corvane");
  platform::writeFileAtomically(cache.directory, "a file where the folder should be");
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  EXPECT_THAT(ladders({"USA"}), ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_THAT(ladders({"USA"}), ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_EQ(reads("USA"), 2u);
}

}  // namespace
}  // namespace cvn::pricing
