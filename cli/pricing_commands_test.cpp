// `cvn prices` and `cvn rates` in-process, over a scripted App Store Connect and rate service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/testing/scripted_prices.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using cvn::testing::ScriptedAnswer;
using pricing::testing::PriceRow;
using ::testing::HasSubstr;

// Runs command lines in-process and compares exit code, output and error text with exact
// expectations. The fixture joins two bases: CliTest gives run(), out, err, the keychain and the
// environment, and ScriptedPrices gives the answers the requests meet. SetUp() ties them together
// by handing the scripted transport to CliTest, so a test registers its answers first and calls
// run() afterwards. Tests about an app's prices start with serveApp(), which scripts one app with
// one in-app purchase and one subscription; the rate and level tests script only what they need.
class PricingCommandsTest : public CliTest, public pricing::testing::ScriptedPrices {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // Both bases have a member called transport, hence the qualified names. Without this line the
    // answers registered through on() would sit in a transport that the commands never ask.
    CliTest::transport = ScriptedPrices::transport;
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", CliTest::pem()}, std::nullopt});
  }

  // The answers form a chain: app 1001 lists P1 directly, but S1 is reached only through group G1.
  // The IDs in the later requests therefore have to match those in the earlier answers.
  void serveApp() {
    on(client::Endpoint("/v1/apps/1001", {{"fields[apps]", "name,bundleId"}}),
       JSONValue::object({{"data", JSONValue::object({{"type", "apps"},
                                                      {"id", "1001"},
                                                      {"attributes", JSONValue::object({{"name", "Tidewatch"},
                                                                                         {"bundleId", "com.acme.tide"}})}})}})
           .serialized());
    on(client::Endpoint("/v1/apps/1001/inAppPurchasesV2", {{"limit", "200"}}),
       pricing::testing::listPage({pricing::testing::product("inAppPurchases", "P1", "com.acme.tide.coins", "Coins")}));
    on(client::Endpoint("/v1/apps/1001/subscriptionGroups", {{"limit", "200"}}),
       pricing::testing::listPage({JSONValue::object({{"type", "subscriptionGroups"}, {"id", "G1"}})}));
    on(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}),
       pricing::testing::listPage({pricing::testing::product("subscriptions", "S1", "com.acme.tide.pro", "Pro")}));
    // The first list holds manual prices and the second automatic ones: this row prints as
    // "automatic", while the P1 rows in the first list print as "manual".
    serveAppSchedule("1001", {}, {PriceRow{"a-usa", "USA", "2.99", std::nullopt}});
    serveIAPSchedule("P1", {PriceRow{"m-usa", "USA", "0.99", std::nullopt}, PriceRow{"m-fra", "FRA", "1.09", "2026-01-01", std::nullopt, false, std::nullopt, "EUR"}}, {});
    // Against the report date of 2027-01-15 the 2020 row is the price in force and the 2030 row is
    // still to come, which gives "4.99  then 5.99 from 2030-01-01".
    serveSubscriptionPrices("S1", {PriceRow{"s-usa", "USA", "4.99", "2020-01-01"}, PriceRow{"s-usa2", "USA", "5.99", "2030-01-01"}});
  }
};

TEST_F(PricingCommandsTest, PricesPrintsEachItemsTerritories) {
  serveApp();
  ASSERT_EQ(run({"prices", "1001"}), 0) << err;
  // FRA comes before USA although P1's schedule was scripted with USA first, so the expected order
  // is by territory code and not by arrival. The FRA row's start, 2026-01-01, is already past on
  // the report date, so 1.09 shows as the current price.
  EXPECT_EQ(out,
            "Tidewatch (1001): prices on 2027-01-15\n"
            "App price\n"
            "  USA  USD  2.99  automatic\n"
            "In-app purchase  com.acme.tide.coins  Coins\n"
            "  FRA  EUR  1.09  manual\n"
            "  USA  USD  0.99  manual\n"
            "Subscription  com.acme.tide.pro  Pro\n"
            "  USA  USD  4.99  then 5.99 from 2030-01-01\n");

  // The lower-case "fra" has to match FRA, and the two filters work together: the app price, the
  // subscription and the USA row all drop out. Both sides are parsed, so spacing in the printed
  // JSON does not matter.
  ASSERT_EQ(run({"prices", "1001", "--product", "com.acme.tide.coins", "--territories", "fra", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out), JSONValue::parse(R"({"app_id":"1001","items":[{"kind":"iap",
      "product_id":"com.acme.tide.coins","name":"Coins",
      "territories":[{"territory":"FRA","currency":"EUR","price":"1.09","manual":true}]}]})"));

  EXPECT_EQ(run({"prices", "1001", "--product", "com.acme.tide.gems"}), 1);
  EXPECT_EQ(err, "cvn: No subscription or IAP with productId 'com.acme.tide.gems'\n");
}

TEST_F(PricingCommandsTest, RatesComeFromTheOverrideFileOrTheService) {
  platform::writeFileAtomically(home / "rates.json",
                                R"({"rates":{"USD":1,"EUR":0.92},"time_last_update_utc":"Fri, 02 Jan 2026"})");
  environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
  ASSERT_EQ(run({"rates"}), 0) << err;
  // The file gives USD before EUR, while the output is in order of currency code.
  EXPECT_EQ(out, "Units per US dollar, 2 currencies, updated Fri, 02 Jan 2026\n  EUR  0.92\n  USD  1\n");
  ASSERT_EQ(run({"rates", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out),
            JSONValue::parse(R"({"rates":{"EUR":0.92,"USD":1},"time_last_update_utc":"Fri, 02 Jan 2026"})"));

  // Without the variable the command turns to the service. The runs above read the override file
  // and left no cached rates to fall back on, so the 503 becomes the command's error.
  environment.erase("EXCHANGE_RATES_PATH");
  ScriptedPrices::transport->on("GET " + pricing::ExchangeRates::serviceURL(), ScriptedAnswer::status(503));
  EXPECT_EQ(run({"rates"}), 1);
  EXPECT_EQ(err, "cvn: Network error: No exchange rates: Network error: exchange rates HTTP 503\n");
  // The rate request carries no App Store Connect token.
  for (const auto& request : ScriptedPrices::transport->requests()) EXPECT_FALSE(request.headers.contains("Authorization"));

  // A folder in the cache file's place is no cache, not a failure.
  std::filesystem::create_directories(pricing::ExchangeRates::cacheURL(platform::Folders::fromEnvironment(environment)));
  ScriptedPrices::transport->on("GET " + pricing::ExchangeRates::serviceURL(),
                                ScriptedAnswer::status(200, R"({"rates":{"USD":1,"EUR":0.92}})"));
  ASSERT_EQ(run({"rates"}), 0) << err;
  // This answer has no time_last_update_utc, so the heading ends after the number of currencies,
  // unlike the one for the override file.
  EXPECT_EQ(out, "Units per US dollar, 2 currencies\n  EUR  0.92\n  USD  1\n");
}

TEST_F(PricingCommandsTest, PriceItemsListTheAppsPricedThings) {
  serveApp();
  ASSERT_EQ(run({"price-items", "1001"}), 0) << err;
  EXPECT_EQ(out,
            "Tidewatch (1001)\n"
            "  subscription  com.acme.tide.pro  Pro  -  (S1)\n"
            "  iap  com.acme.tide.coins  Coins  -  (P1)\n"
            "  app  (app price)  (app price)  -  (1001)\n");
  ASSERT_EQ(run({"price-items", "1001", "--json"}), 0) << err;
  // Index 2 is the app's own price, last here as in the text, with the app's ID in place of a
  // product's. The raw string needs the delimiter j because "(app price)" is followed by a quote,
  // and that pair would end a plain R"(...)" literal early.
  EXPECT_EQ(JSONValue::parse(out).ifArray()->at(2),
            JSONValue::parse(R"j({"kind":"app","id":"1001","product_id":"(app price)","name":"(app price)"})j"));
}

TEST_F(PricingCommandsTest, PriceLaddersAreReadOnceAndCached) {
  serveApp();
  // One builder for the endpoint, so the answers registered here and the request counts taken
  // further down refer to the same request line.
  auto points = [](const std::string& territory) {
    return client::Endpoint("/v2/inAppPurchases/P1/pricePoints", {{"filter[territory]", territory}, {"limit", "200"}});
  };
  on(points("JPN"), pricing::testing::listPage({pricing::testing::pricePoint("inAppPurchasePricePoints", "j1", "160", ""),
                                                pricing::testing::pricePoint("inAppPurchasePricePoints", "j2", "320", "")}));
  // A read that failed shows the server's reason; one answered without a price point cannot say why.
  ScriptedPrices::transport->on(pricing::testing::getLine(points("DEU")),
                                ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR",
                                                         "The API key in use does not allow this request\x1b[2J"));
  on(points("GBR"), pricing::testing::listPage({}));
  // Exit code 1 although JPN was read: one territory that fails is enough. The rows keep the order
  // of the arguments, "jpn" is taken as JPN, and the escape byte in the server's message is
  // printed as \x1b.
  EXPECT_EQ(run({"price-ladders", "1001", "com.acme.tide.coins", "jpn", "GBR", "DEU"}), 1) << err;
  EXPECT_EQ(out,
            "  iap  com.acme.tide.coins  Coins  -  (P1)\n"
            "  JPN  2 points: 160 320\n"
            "  GBR  not read; try again later\n"
            "  DEU  not read: The API key in use does not allow this request\\x1b[2J\n");
  // The ladder that was read is stored even though the command as a whole failed; the count check
  // below relies on that.
  EXPECT_TRUE(std::filesystem::exists(home / ".cache/Corvane/ladders/iap.ladders"));
  // With --json the first territory whose read failed is the report's error.
  EXPECT_EQ(run({"price-ladders", "1001", "com.acme.tide.coins", "GBR", "DEU", "JPN", "--json"}), 1) << err;
  // GBR is asked first, but its empty answer does not count as a failed read, so the error names
  // DEU. After parsing, the message has its escape byte back.
  EXPECT_EQ(JSONValue::parse(out)["error"],
            JSONValue("DEU: The API key in use does not allow this request\x1b[2J"));

  // The count is taken just before the run and compared right after it. An unchanged number shows
  // that JPN's ladder came from the cache, since the answer is still registered and a new request
  // would have succeeded unnoticed.
  const std::size_t before = ScriptedPrices::transport->count(pricing::testing::getLine(points("JPN")));
  ASSERT_EQ(run({"price-ladders", "1001", "com.acme.tide.coins", "JPN", "--json"}), 0) << err;
  EXPECT_EQ(ScriptedPrices::transport->count(pricing::testing::getLine(points("JPN"))), before);
  EXPECT_EQ(*JSONValue::parse(out).find("ladders"),
            JSONValue::parse(R"({"JPN":[{"id":"j1","price":160},{"id":"j2","price":320}]})"));
  EXPECT_EQ(JSONValue::parse(out).find("error"), nullptr);

  EXPECT_EQ(run({"price-ladders", "1001", "com.acme.tide.gems", "JPN"}), 1);
  EXPECT_THAT(err, HasSubstr("No subscription or IAP with productId 'com.acme.tide.gems'; see `cvn price-items 1001`"));
}

TEST_F(PricingCommandsTest, PriceLevelsCombineTheTableTheStoreCurrenciesAndTheRates) {
  // JPY is left out on purpose: JPN then has a published factor but no rate, and must print "no
  // level" instead of a number. USD is missing too, yet USA still gets 1.00.
  platform::writeFileAtomically(home / "rates.json", R"({"rates":{"EUR":0.92,"INR":83}})");
  environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
  auto territory = [](const std::string& id, const std::string& currency) {
    return JSONValue::object({{"type", "territories"}, {"id", id}, {"attributes", JSONValue::object({{"currency", currency}})}});
  };
  on(client::Endpoint("/v1/territories", {{"limit", "200"}}),
     pricing::testing::listPage({territory("USA", "USD"), territory("DEU", "EUR"), territory("JPN", "JPY"), territory("IND", "INR")}));
  ASSERT_EQ(run({"price-levels", "--territories", "DEU,JPN,USA"}), 0) << err;
  EXPECT_EQ(out,
            "Price levels (US = 1) from factors of 2026-10-08 and rates\n"
            "  DEU  EUR  0.77  (published 0.82)\n"
            "  JPN  JPY  no level  (published 0.60)\n"
            "  USA  USD  1.00\n");
  ASSERT_EQ(run({"price-levels", "--json"}), 0) << err;
  // Without --territories all four scripted territories are reported. Index 3 is USA, which was
  // scripted first, so the list is in code order: DEU, IND, JPN, USA.
  EXPECT_EQ(JSONValue::parse(out).ifArray()->at(3),
            JSONValue::parse(R"({"territory":"USA","currency":"USD","level":1})"));
}

}  // namespace
}  // namespace cvn::cli::test
