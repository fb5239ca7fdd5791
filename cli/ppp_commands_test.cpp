// `cvn ppp-prices` end to end, in-process: plan the purchasing-power prices of an app, apply the
// saved plan with `cvn changes apply` (the real applier and its price-check step), read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "core/platform/preferences.h"
#include "core/platform/thread_start_internal.h"
#include "core/pricing/testing/price_world.h"
#include "core/pricing/testing/scripted_prices.h"
#include "core/products/step_registration.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using pricing::PriceKind;
using pricing::testing::PriceRow;
using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The output with every plan's ID as "ID".
std::string withoutIDs(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "ID");
}

// A row as the test compares it: territory, price, start day.
std::vector<std::string> summary(const std::vector<PriceRow>& rows) {
  std::vector<std::string> lines;
  for (const PriceRow& row : rows) lines.push_back(row.territory + " " + *row.price + " " + row.start.value_or("-"));
  std::sort(lines.begin(), lines.end());
  return lines;
}

class PPPPricesCommandTest : public CliTest, public pricing::testing::ScriptedPrices {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    CliTest::transport = ScriptedPrices::transport;
    products::registerSpecialSteps();
    client::KeychainCredentialStore(keychain).save(
        client::Account{"Main", {"ISSUER-1", "KEY1", CliTest::pem()}, std::nullopt});
    platform::writeFileAtomically(home / "rates.json", R"({"rates":{"USD":1,"BRL":5,"INR":84,"TRY":34,"CHF":0.88},)"
                                                       R"("time_last_update_utc":"Fri, 15 Jan 2027 00:00:01 +0000"})");
    environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
    on(client::Endpoint("/v1/apps/1001", {{"fields[apps]", "name,bundleId"}}),
       JSONValue::object(
           {{"data", JSONValue::object(
                         {{"type", "apps"},
                          {"id", "1001"},
                          {"attributes", JSONValue::object({{"name", "Tidewatch"}, {"bundleId", "com.acme.tide"}})}})}})
           .serialized());

    world.addTerritory("USA", "USD", {0.99, 1.99, 4.99, 9.99});
    world.addTerritory("BRA", "BRL", {4.9, 9.9, 12.9, 14.9, 24.9, 49.9});  // level 0.51
    world.addTerritory("IND", "INR", {49, 99, 129, 199, 399});             // level 0.24
    world.addTerritory("TUR", "TRY", {29.99, 79.99, 149.99});              // level 0.48
    world.addTerritory("CHE", "CHF", {0.9, 4.5, 9});                       // level 1.06: Apple's price
    world.addItem(PriceKind::app, "1001");
    world.addItem(PriceKind::subscription, "S1", "com.acme.pro");
    world.addItem(PriceKind::iap, "I1", "com.acme.coins");
    world.addItem(PriceKind::iap, "I2", "com.acme.gems");
    // Apple's prices: the equalizations of each item's US point.
    for (const std::string id : {"1001", "S1", "I1", "I2"}) {
      world.setEqualization(id, "BRA", id == "I2" ? 5 : 4);
      world.setEqualization(id, "IND", 4);
      world.setEqualization(id, "TUR", 2);
      world.setEqualization(id, "CHE", id == "I2" ? 2 : 1);
    }
    // The app: Apple's prices everywhere.
    world.setAutomatic("1001", "USA", 2);
    world.setAutomatic("1001", "BRA", 4);
    world.setAutomatic("1001", "IND", 4);
    world.setAutomatic("1001", "TUR", 2);
    world.setAutomatic("1001", "CHE", 1);
    // A subscription's prices from long ago.
    world.setSubscriptionPrice("S1", "USA", 2);
    world.setSubscriptionPrice("S1", "BRA", 4);
    world.setSubscriptionPrice("S1", "IND", 4);
    world.setSubscriptionPrice("S1", "TUR", 2);
    world.setSubscriptionPrice("S1", "CHE", 1);
    // Coins: a manual US price and a manual price in Brazil that the plan keeps.
    world.setManual("I1", "USA", 2);
    world.setManual("I1", "BRA", 2);
    world.setAutomatic("I1", "IND", 4);
    world.setAutomatic("I1", "TUR", 2);
    world.setAutomatic("I1", "CHE", 1);
    // Gems: only a manual US price.
    world.setManual("I2", "USA", 3);
    world.setAutomatic("I2", "BRA", 5);
    world.setAutomatic("I2", "IND", 4);
    world.setAutomatic("I2", "TUR", 2);
    world.setAutomatic("I2", "CHE", 2);
    world.install();
  }

  pricing::testing::PriceWorld world{*ScriptedPrices::transport, "1001"};
};

TEST_F(PPPPricesCommandTest, PlansAppliesAndReadsBackAndAChangedItemFailsOnlyItsOwnCheck) {
  ASSERT_EQ(run({"ppp-prices", "1001"}), 0) << err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(out, id, std::regex("as ChangeSet ([0-9a-f-]{36}):"))) << out;
  EXPECT_THAT(out, HasSubstr("Planned 8 changes as ChangeSet "));
  EXPECT_THAT(
      out,
      HasSubstr(
          "  1. price-check prices unchanged since planning com.acme.pro\n"
          "  2. request prices com.acme.pro [PATCH /v1/subscriptions/S1]: (none) -> \"3 territories from 2027-01-17\"\n"
          "  3. price-check prices unchanged since planning com.acme.coins\n"
          "  4. request price schedule com.acme.coins [POST /v1/inAppPurchasePriceSchedules]: (none) -> \"USA + 3 "
          "custom territories\"\n"));
  EXPECT_THAT(out, HasSubstr("com.acme.coins (com.acme.coins): US 4.99; 2 prices change; custom territories change\n"
                             "  IND  INR  399 -> 129  (-67.7%, level 0.24)\n"
                             "  TUR  TRY  149.99 -> 79.99  (-46.7%, level 0.48)  level 0.48 vs published 0.24\n"
                             "  Apple's price (level at or above the maximum): CHE\n"));
  EXPECT_THAT(
      out,
      HasSubstr(
          "10 territory prices would change.\nPPP data 2026-10-08, exchange rates Fri, 15 Jan 2027 00:00:01 +0000\n"));
  EXPECT_THAT(err, HasSubstr("Planned 4 of 4: (app price)\n"));

  // Somebody gives Gems a manual price in Turkey before the plan is applied.
  world.setManual("I2", "TUR", 0);
  EXPECT_EQ(run({"changes", "apply", id[1]}), 1) << err;
  EXPECT_THAT(out, HasSubstr(": 6 applied, 0 skipped, 1 failed, 1 not attempted."));
  EXPECT_THAT(out, HasSubstr("com.acme.gems: prices changed in App Store Connect since planning (TUR); plan again"));

  EXPECT_THAT(summary(world.rows("I1")),
              ElementsAre("BRA 12.9 -", "IND 129 -", "TUR 79.99 -", "USA 4.99 -"));  // CHE stays Apple's
  EXPECT_THAT(summary(world.rows("I2")), ElementsAre("TUR 29.99 2020-01-01", "USA 9.99 2020-01-01"));  // untouched
  EXPECT_THAT(summary(world.rows("1001")), ElementsAre("BRA 12.9 -", "IND 129 -", "TUR 79.99 -", "USA 4.99 -"));
  EXPECT_THAT(
      summary(world.rows("S1")),
      ElementsAre("BRA 12.9 2027-01-17", "BRA 24.9 2020-01-01", "CHE 4.5 2020-01-01", "IND 129 2027-01-17",
                  "IND 399 2020-01-01", "TUR 149.99 2020-01-01", "TUR 79.99 2027-01-17", "USA 4.99 2020-01-01"));

  // The price the plan keeps for Coins in Brazil is read back as its manual price.
  ASSERT_EQ(run({"prices", "1001", "--product", "com.acme.coins", "--territories", "BRA,CHE", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out)["items"]->ifArray()->at(0)["territories"],
            JSONValue::parse(R"([{"territory":"BRA","currency":"BRL","price":"12.9","manual":true},
                                 {"territory":"CHE","currency":"CHF","price":"4.5","manual":false}])"));
}

// Where no thread can be started (a process limit), the reads run on the calling thread and the
// plan is the one made with threads. (The run without threads comes first: the threads of the
// later one stay parked in the process for a while and would serve it without a start.)
TEST_F(PPPPricesCommandTest, PlansTheSameWhenNoThreadCanBeStarted) {
  const auto plan = [&] {
    return std::regex_replace(out, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "ID");
  };
  {
    platform::ThreadStartLimit limit(0);
    ASSERT_EQ(run({"ppp-prices", "1001"}), 0) << err;
  }
  const std::string withoutThreads = plan();
  ASSERT_EQ(run({"ppp-prices", "1001"}), 0) << err;
  EXPECT_EQ(withoutThreads, plan());
  EXPECT_THAT(withoutThreads, HasSubstr("Planned 8 changes as ChangeSet ID:"));
}

// A key that may not read price points: each item says why it could not be planned, and the
// closing line does not claim that every price already matches.
TEST_F(PPPPricesCommandTest, ItemsWhoseLaddersCannotBeReadSayWhyAndAreCounted) {
  for (const std::string path : {"/v1/apps/1001/appPricePoints", "/v1/subscriptions/S1/pricePoints",
                                 "/v2/inAppPurchases/I1/pricePoints", "/v2/inAppPurchases/I2/pricePoints"}) {
    for (const std::string territory : {"BRA", "CHE", "IND", "TUR", "USA"}) {
      ScriptedPrices::transport->on(
          pricing::testing::getLine(client::Endpoint(path, {{"filter[territory]", territory}, {"limit", "200"}})),
          ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "The API key in use does not allow this request"));
    }
  }
  ASSERT_EQ(run({"ppp-prices", "1001"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("com.acme.pro (com.acme.pro): not planned: only 0 of 4 territories returned a price "
                             "ladder (BRA: The API key in use does not allow this request)\n"));
  EXPECT_THAT(out, HasSubstr("\nNo price changes were planned; 4 items could not be planned.\nPPP data "));
  EXPECT_THAT(out, Not(HasSubstr("Every price already matches the plan.")));
  EXPECT_THAT(out, HasSubstr("Nothing to change; no plan was saved."));
}

// The ladders of a kind are read at the price points of the kind's first item in the catalog,
// whichever item's prices come back first, so that a recorded run asks the same when replayed.
TEST_F(PPPPricesCommandTest, LadderReadsAskAtTheFirstItemOfTheKindWhicheverItemAsksFirst) {
  cvn::testing::ScriptedTransport* transport = ScriptedPrices::transport.get();
  const auto ladderReads = [transport] {
    std::vector<std::string> lines;
    for (const std::string& line : transport->requestLines()) {
      if (line.starts_with("GET /v2/inAppPurchases/") && line.find("/pricePoints?") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  // Coins' prices (the first in-app purchase) come back only once Gems has asked for the ladders.
  // Should Gems not ask while Coins waits (its reads held back behind Coins'), the reads below
  // would all be Coins' own whatever the run does: the test fails then, after 20 s.
  std::atomic<bool> gemsAskedFirst = false;
  transport->on("GET /v2/inAppPurchases/I1/relationships/iapPriceSchedule",
                ScriptedAnswer([ladderReads, &gemsAskedFirst](const client::HTTPRequest&, std::stop_token) {
                  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                  while (ladderReads().empty() && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  gemsAskedFirst = !ladderReads().empty();
                  return client::HTTPResponse{
                      200, R"({"data":{"type":"inAppPurchasePriceSchedules","id":"S-I1"}})", std::nullopt};
                }));
  ASSERT_EQ(run({"ppp-prices", "1001"}), 0) << err;
  ASSERT_TRUE(gemsAskedFirst.load()) << "Gems never asked for a ladder while Coins' prices were held back";
  EXPECT_THAT(out, HasSubstr("Planned 8 changes as ChangeSet "));
  const std::vector<std::string> reads = ladderReads();
  EXPECT_EQ(reads.size(), 4u);  // BRA, CHE, IND and TUR, once each
  for (const std::string& line : reads) EXPECT_THAT(line, StartsWith("GET /v2/inAppPurchases/I1/pricePoints?"));
}

TEST_F(PPPPricesCommandTest, TheJSONFormHoldsEveryItemsPlanAndTheSettingsAreTheDefaults) {
  // The desktop program's settings; the options win over them.
  platform::Preferences preferences = platform::Preferences::shared(platform::Folders::fromEnvironment(environment));
  preferences.setJSON("ppp.floor", "0.4");
  preferences.setJSON("ppp.maxLevel", "0.9");
  ASSERT_EQ(run({"ppp-prices", "1001", "--no-subscriptions", "--max-level", "0.3", "--json"}), 0) << err;
  JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(json["floor"], JSONValue(0.4));
  EXPECT_EQ(json["max_level"], JSONValue(0.3));
  EXPECT_EQ(json["include_subscriptions"], JSONValue(false));
  EXPECT_EQ(json["fx_updated"], JSONValue("2027-01-15T00:00:01Z"));  // the rate file's "Fri, 15 Jan 2027 00:00:01 +0000"
  const JSONValue::Array plans = *json["plans"]->arrayValue();
  ASSERT_EQ(plans.size(), 3u);  // Coins, Gems, the app
  EXPECT_EQ(plans[0]["item"].value()["product_id"], JSONValue("com.acme.coins"));
  EXPECT_EQ(plans[0]["skipped_rich"], JSONValue::parse(R"(["BRA","CHE","TUR"])"));
  EXPECT_EQ(plans[0]["current_manual"], JSONValue::parse(R"(["BRA"])"));
  EXPECT_EQ(*plans[0]["changes"]->arrayValue()->at(0).find("territory"), JSONValue("IND"));
  EXPECT_TRUE(json["changeset_id"]->isString());
}

// The rate file's date is written in ISO 8601 when it is a date; a text that names no real day is
// written as given, never moved to another day.
TEST_F(PPPPricesCommandTest, TheRatesDateIsPrintedAsGivenWhenItIsNoRealDay) {
  platform::writeFileAtomically(home / "rates.json", R"({"rates":{"USD":1,"BRL":5,"INR":84,"TRY":34,"CHF":0.88},)"
                                                     R"("time_last_update_utc":"Mon, 31 Feb 2025 00:00:01 +0000"})");
  ASSERT_EQ(run({"ppp-prices", "1001", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out)["fx_updated"], JSONValue("Mon, 31 Feb 2025 00:00:01 +0000"));
}

TEST_F(PPPPricesCommandTest, StoredSettingsOutsideTheirRangesAreTheDefaults) {
  platform::Preferences preferences = platform::Preferences::shared(platform::Folders::fromEnvironment(environment));
  preferences.setJSON("ppp.floor", "5");
  preferences.setJSON("ppp.maxLevel", "0.1");
  ASSERT_EQ(run({"ppp-prices", "1001", "--json"}), 0) << err;
  JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(json["floor"], JSONValue(0.25));
  EXPECT_EQ(json["max_level"], JSONValue(0.6));
}

TEST_F(PPPPricesCommandTest, RefusesOptionsOutOfRange) {
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"ppp-prices", "1001", "--floor", "0.95"},
            "--floor takes a share of Apple's price from 0 to 0.9, such as 0.25"},
           {{"ppp-prices", "1001", "--max-level", "abc"},
            "--max-level takes a price level (US = 1) from 0.2 to 1.2, such as 0.6"},
           {{"ppp-prices", "1001", "--floor", "nan"},
            "--floor takes a share of Apple's price from 0 to 0.9, such as 0.25"},
           {{"ppp-prices"}, "cvn ppp-prices <app>"},
       }) {
    EXPECT_EQ(run(args), 2);
    EXPECT_THAT(err, HasSubstr(message));
  }
}

// `cvn ppp-prices` on the demo account.
class PPPPricesDemoTest : public DemoCliTest {
 protected:
  void SetUp() override {
    DemoCliTest::SetUp();
    environment["EXCHANGE_RATES_PATH"] = CVN_DEMO_RATES;
  }
};

// A recorded planning run replays to the plan it recorded, every time.
TEST_F(PPPPricesDemoTest, ARecordedRunReplaysToTheSamePlan) {
  const std::string cassette = (home / "ppp-prices.json").string();
  ASSERT_EQ(run({"ppp-prices", "Quillnote", "--record", cassette}), 0) << err;
  const std::string recorded = withoutIDs(out);
  ASSERT_THAT(recorded, HasSubstr("Planned 6 changes as ChangeSet ID:"));
  for (int replay = 1; replay <= 2; ++replay) {
    // The ladders come from the recording, not from the cache the recorded run wrote.
    std::filesystem::remove_all(home / ".cache/Corvane/Demo/ladders");
    ASSERT_EQ(run({"--replay", cassette, "ppp-prices", "Quillnote"}), 0) << err;
    EXPECT_EQ(withoutIDs(out), recorded) << "replay " << replay;
  }
}

}  // namespace
}  // namespace cvn::cli::test
