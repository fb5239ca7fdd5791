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

class PricingCommandsTest : public CliTest, public pricing::testing::ScriptedPrices {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    CliTest::transport = ScriptedPrices::transport;
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", CliTest::pem()}, std::nullopt});
  }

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
    serveAppSchedule("1001", {}, {PriceRow{"a-usa", "USA", "2.99", std::nullopt}});
    serveIAPSchedule("P1", {PriceRow{"m-usa", "USA", "0.99", std::nullopt}, PriceRow{"m-fra", "FRA", "1.09", "2026-01-01", std::nullopt, false, std::nullopt, "EUR"}}, {});
    serveSubscriptionPrices("S1", {PriceRow{"s-usa", "USA", "4.99", "2020-01-01"}, PriceRow{"s-usa2", "USA", "5.99", "2030-01-01"}});
  }
};

TEST_F(PricingCommandsTest, PricesPrintsEachItemsTerritories) {
  serveApp();
  ASSERT_EQ(run({"prices", "1001"}), 0) << err;
  EXPECT_EQ(out,
            "Tidewatch (1001): prices on 2027-01-15\n"
            "App price\n"
            "  USA  USD  2.99  automatic\n"
            "In-app purchase  com.acme.tide.coins  Coins\n"
            "  FRA  EUR  1.09  manual\n"
            "  USA  USD  0.99  manual\n"
            "Subscription  com.acme.tide.pro  Pro\n"
            "  USA  USD  4.99  then 5.99 from 2030-01-01\n");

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
  EXPECT_EQ(out, "Units per US dollar, 2 currencies, updated Fri, 02 Jan 2026\n  EUR  0.92\n  USD  1\n");
  ASSERT_EQ(run({"rates", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out),
            JSONValue::parse(R"({"rates":{"EUR":0.92,"USD":1},"time_last_update_utc":"Fri, 02 Jan 2026"})"));

  environment.erase("EXCHANGE_RATES_PATH");
  ScriptedPrices::transport->on("GET " + pricing::ExchangeRates::serviceURL(), ScriptedAnswer::status(503));
  EXPECT_EQ(run({"rates"}), 1);
  EXPECT_EQ(err, "cvn: Network error: No exchange rates: Network error: exchange rates HTTP 503\n");
  // The rate request carries no App Store Connect token.
  for (const auto& request : ScriptedPrices::transport->requests()) EXPECT_FALSE(request.headers.contains("Authorization"));
}

}  // namespace
}  // namespace cvn::cli::test
