// `cvn sales ...` in-process: reports served by a scripted transport, the sales cache in the
// temporary home's data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/changes/change_set_store.h"
#include "core/client/endpoint.h"
#include "core/client/keychain_credential_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"
#include "core/sales/sales_days.h"
#include "testing/sales_reports.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;
using cvn::testing::ScriptedAnswer;

// The clock's moment, 2027-01-15T08:00:00Z, is midnight in Los Angeles: yesterday there is
// 2027-01-14 and last month is December 2026.
class SalesCommandsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = scripted;
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", pem()}, std::nullopt});
    scripted->otherwise(ScriptedAnswer([this](const client::HTTPRequest& request, std::stop_token) {
      const client::Endpoint endpoint = client::Endpoint::fromLink(request.url);
      if (endpoint.path() == "/v1/apps") {
        return client::HTTPResponse{
            200,
            R"({"data":[{"id":"6401","type":"apps","attributes":{"name":"Quillnote"}},)"
            R"({"id":"6402","type":"apps","attributes":{"name":"Tidy"}}]})",
            std::nullopt};
      }
      if (endpoint.path() == "/v1/apps/6401") {
        const bool skuRead = request.url.find("fields%5Bapps%5D=sku") != std::string::npos;
        if (skuRefused && skuRead) {
          return client::HTTPResponse{500, R"({"errors":[{"status":"500","detail":"down"}]})", std::nullopt};
        }
        return client::HTTPResponse{
            200, R"({"data":{"id":"6401","type":"apps","attributes":{"name":"Quillnote","sku":"q"}}})", std::nullopt};
      }
      std::map<std::string, std::string> query(endpoint.query().begin(), endpoint.query().end());
      const std::string date = query["filter[reportDate]"];
      std::lock_guard lock(mutex);
      if (auto it = statuses.find(date); it != statuses.end() || everyDay) {
        const int status = everyDay ? *everyDay : it->second;
        return client::HTTPResponse{status, R"({"errors":[{"status":"x","detail":"refused"}]})", std::nullopt};
      }
      return client::HTTPResponse{
          200,
          cvn::testing::gzipMember(cvn::testing::salesReportText(
              {{"q", "1F", "5", "0.7", "US", "USD", "6401", ""},
               {"t", "1F", "9", "0", "US", "USD", "6402", ""},
               {"q.pro", "IA1", "2", "1.5", "DE", "EUR", "9001", "q"}},
              date)),
          std::nullopt};
    }));
  }

  void refuse(const std::string& date, int status) {
    std::lock_guard lock(mutex);
    statuses[date] = status;
  }

  std::shared_ptr<cvn::testing::ScriptedTransport> scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  std::mutex mutex;
  std::map<std::string, int> statuses;
  std::optional<int> everyDay;   // the status of every report
  bool skuRefused = false;
};

TEST_F(SalesCommandsTest, UnitsRankLastMonthsDownloads) {
  ASSERT_EQ(run({"vendor-number", "89012345"}), 0) << err;
  ASSERT_EQ(run({"sales", "units"}), 0) << err;
  EXPECT_EQ(out,
            "Downloads in 2026-12 (vendor 89012345):\n"
            "           9  6402  Tidy\n"
            "           5  6401  Quillnote\n");
  ASSERT_EQ(run({"sales", "units", "--json"}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(*json.find("month"), JSONValue("2026-12"));
  EXPECT_EQ(json.find("apps")->ifArray()->size(), 2u);
  EXPECT_EQ(*(*json.find("apps")->ifArray())[0].find("units"), JSONValue(9.0));

  refuse("2026-12", 403);
  EXPECT_EQ(run({"sales", "units"}), 1);
  EXPECT_THAT(err, HasSubstr("This API key cannot read sales reports"));
}

TEST_F(SalesCommandsTest, SyncFillsTheCacheOnce) {
  ASSERT_EQ(run({"vendor-number", "89012345"}), 0) << err;
  refuse("2027-01-14", 404);  // yesterday's report is not out yet
  ASSERT_EQ(run({"sales", "sync", "--days", "3", "--json"}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(*json.find("fetched"), JSONValue(2.0));
  EXPECT_EQ(*json.find("pending"), JSONValue(1.0));
  EXPECT_EQ(*json.find("failed"), JSONValue::parse("{}"));
  const std::filesystem::path cache = home / ".local/share/Corvane/sales.sqlite";
  EXPECT_EQ(*json.find("cache"), JSONValue(cache.string()));
  EXPECT_TRUE(std::filesystem::exists(cache));
  EXPECT_THAT(err, HasSubstr("Downloading 3 daily reports..."));

  // The second run asks only for the pending day; a failed day makes the outcome unclean.
  refuse("2027-01-14", 500);
  const std::size_t before = scripted->requests().size();
  EXPECT_EQ(run({"sales", "sync", "--days", "3"}), 1);
  EXPECT_THAT(out, HasSubstr("Sales of vendor 89012345, last 3 days: 0 fetched, 0 pending, 1 failed.\n  2027-01-14: "));
  const std::vector<client::HTTPRequest> requests = scripted->requests();
  ASSERT_GT(requests.size(), before);
  for (std::size_t i = before; i < requests.size(); ++i) {
    EXPECT_THAT(requests[i].url, HasSubstr("2027-01-14"));  // the one day, retried by the client
  }
}

TEST_F(SalesCommandsTest, SyncStartsADamagedCacheAgainAndSaysSo) {
  ASSERT_EQ(run({"vendor-number", "89012345"}), 0) << err;
  const std::filesystem::path cache = home / ".local/share/Corvane/sales.sqlite";
  std::filesystem::create_directories(cache.parent_path());
  platform::writeFileAtomically(cache, std::string(4096, 'x'), platform::privateFileMode);
  ASSERT_EQ(run({"sales", "sync", "--days", "3"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("3 fetched, 0 pending, 0 failed"));
  EXPECT_THAT(err, HasSubstr("cvn: The sales cache was damaged (file is not a database); it was moved aside to " +
                             cache.string() + ".corrupt-"));
  // Said once: the next run finds the new cache sound.
  ASSERT_EQ(run({"sales", "sync", "--days", "3"}), 0) << err;
  EXPECT_THAT(err, ::testing::Not(HasSubstr("damaged")));
}

// A purchasing-power plan of Quillnote applied at noon on 13 January in Los Angeles, and the rates.
TEST_F(SalesCommandsTest, SummaryChartsTheAppAroundItsAppliedChanges) {
  ASSERT_EQ(run({"vendor-number", "89012345"}), 0) << err;
  changes::FileChangeSetStore plans(home / ".local/share/Corvane/ChangeSets");
  const changes::ChangeSet plan = changes::ChangeSet::create({.command = "ppp-prices", .appID = "6401"});
  plans.save(plan);
  plans.markApplied(plan.id);
  cvn::testing::setModificationTime(plans.markerFile(plan.id),
                                    std::chrono::sys_days(std::chrono::January / 13 / 2027) + std::chrono::hours(20));
  platform::writeFileAtomically(home / "rates.json", R"({"rates":{"EUR":0.8,"USD":1}})");
  environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();

  // Synced first (3 + 14 days); a day is 5 downloads at 0.70 USD and 2 in-app sales at 1.50 EUR.
  ASSERT_EQ(run({"sales", "summary", "6401", "--days", "3"}), 0) << err;
  EXPECT_EQ(out,
            "Quillnote (6401), 2027-01-12 to 2027-01-14: 3 of 3 days in the sales cache\n"
            "  15 downloads, 21.75 USD proceeds\n"
            "Changes applied from this computer:\n"
            "  2027-01-13  pricing  ppp-prices\n"
            "      before (14 days): 5.0 downloads, 7.25 USD a day\n"
            "      after (1 day): 5.0 downloads, 7.25 USD a day\n"
            "Territories:\n"
            "  US           15        10.50\n"
            "  DE            0        11.25\n"
            "Days:\n"
            "  2027-01-12          5         7.25\n"
            "  2027-01-13          5         7.25\n"
            "  2027-01-14          5         7.25\n");
  EXPECT_EQ(scripted->requests().size(), 17u + 2u);  // the reports, the app and its SKU
  EXPECT_EQ(err, "Downloading 17 daily reports...\n");

  // From the cache alone, without rates: the euros are left out and named.
  environment["EXCHANGE_RATES_PATH"] = (home / "missing.json").string();
  const std::size_t requests = scripted->requests().size();
  ASSERT_EQ(run({"sales", "summary", "Quillnote", "--days", "3", "--json", "--no-sync"}), 0) << err;
  EXPECT_THAT(err, HasSubstr("cvn: no exchange rates ("));
  EXPECT_EQ(scripted->requests().size(), requests + 2);  // the app list and the SKU: no reports
  const JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(json.ifObject()->size(), 9u);
  EXPECT_EQ(*json.find("proceeds_usd"), JSONValue(10.5));
  EXPECT_EQ(*json.find("unconverted"), JSONValue::parse(R"(["EUR"])"));
  EXPECT_EQ(*(*json.find("events")->ifArray())[0].find("before"),
            JSONValue::parse(R"({"days":14,"downloads":70,"proceedsUSD":49})"));
}

// The same load as the sales screen's: the longest period syncs at most the days one sync asks
// for, the SKU is only a refinement, days that fail beside stored days are named, and a period
// without a stored day fails with the screen's text.
TEST_F(SalesCommandsTest, SummaryLoadsAsTheSalesScreenDoes) {
  ASSERT_EQ(run({"vendor-number", "89012345"}), 0) << err;
  platform::writeFileAtomically(home / "rates.json", R"({"rates":{"EUR":0.8,"USD":1}})");
  environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
  everyDay = 500;
  EXPECT_EQ(run({"sales", "summary", "6401", "--days", "3"}), 1);
  EXPECT_THAT(err, HasSubstr("cvn: Network error: No daily sales report could be downloaded: "));
  everyDay = 403;
  EXPECT_EQ(run({"sales", "summary", "6401", "--days", "3"}), 1);
  EXPECT_THAT(err, HasSubstr("cvn: This API key cannot read sales reports. Add a reports key with the Sales role in "
                             "Settings > Accounts. With cvn: `cvn account reports-key`.\n"));
  everyDay.reset();

  skuRefused = true;
  const std::size_t before = scripted->requests().size();
  ASSERT_EQ(run({"sales", "summary", "6401", "--days", "365", "--json"}), 0) << err;
  std::size_t reports = 0;
  for (std::size_t i = before; i < scripted->requests().size(); ++i) {
    if (scripted->requests()[i].url.find("/v1/salesReports") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 365u);
  // Without the SKU the app's own rows name it, so its in-app purchase still counts.
  const JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(json.find("daily")->ifArray()->size(), 365u);
  EXPECT_NEAR(json.find("proceeds_usd")->numberValue().value_or(0), 365 * (3.5 + 3.75), 1e-6);
  skuRefused = false;

  // Two days later one of the two new days fails: the other is shown, the failed one named.
  clock.advance(std::chrono::hours(48));
  refuse("2027-01-16", 500);
  ASSERT_EQ(run({"sales", "summary", "6401", "--days", "3"}), 0) << err;
  EXPECT_THAT(err, HasSubstr("cvn: 1 day could not be downloaded and is left out (2027-01-16: "));
  EXPECT_THAT(out, HasSubstr("2027-01-13 to 2027-01-15: 3 of 3 days"));
}

TEST_F(SalesCommandsTest, RefusesWhatCannotRun) {
  EXPECT_EQ(run({"sales", "sync"}), 1);
  EXPECT_EQ(err, "cvn: No vendor number for \"Main\"; set it with `cvn vendor-number <number>`\n");
  for (const char* days : {"0", "366", "x", "-1"}) {
    EXPECT_EQ(run({"sales", "sync", "--days", days}), 2) << days;
    EXPECT_EQ(err, "cvn: --days takes a number of days from 1 to 365\n");
  }
  EXPECT_EQ(run({"sales", "chart"}), 2);
  ASSERT_EQ(run({"help", "sales"}), 0);
  EXPECT_THAT(out, HasSubstr("cvn sales sync [--days <n>]"));
  EXPECT_EQ(run({"sales", "summary"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn sales summary <app> [--days <n>] [--no-sync]"));
}

// The demo account end to end on the fixed clock: its history (Brightloaf's purchasing-power prices
// 35 days back), its reports served by the demo server, the cache in the demo folder.
class DemoSalesCommandsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    platform::writeFileAtomically(home / "rates.json", R"({"rates":{"USD":1}})");  // the demo sells in dollars
    environment["EXCHANGE_RATES_PATH"] = (home / "rates.json").string();
    transport = demo.server;
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo(clock.function());
};

TEST_F(DemoSalesCommandsTest, SummaryShowsThePricingChangeOfTheHistory) {
  ASSERT_EQ(run({"demo", "reset"}), 0) << err;
  ASSERT_EQ(run({"sales", "summary", "Brightloaf", "--days", "90", "--json"}), 0) << err;
  const JSONValue json = JSONValue::parse(out);
  EXPECT_EQ(*json.find("app_id"), JSONValue("6741000106"));
  EXPECT_EQ(*json.find("to"), JSONValue(sales::SalesHistory::pacificDate(clock.now(), -1)));
  EXPECT_EQ(json.find("daily")->ifArray()->size(), 90u);
  EXPECT_GT(json.find("downloads")->numberValue().value_or(0), 0);
  EXPECT_EQ(*json.find("unconverted"), JSONValue::parse("[]"));

  const std::vector<JSONValue>& events = *json.find("events")->ifArray();
  ASSERT_EQ(events.size(), 1u);
  const JSONValue& event = events[0];
  EXPECT_EQ(*event.find("kind"), JSONValue("pricing"));
  EXPECT_EQ(*event.find("command"), JSONValue("ppp-prices"));
  EXPECT_EQ(*event.find("day"), JSONValue(sales::SalesHistory::pacificDate(clock.now() - std::chrono::days(35), 0)));
  EXPECT_EQ(*event.find("before")->find("days"), JSONValue(14.0));
  EXPECT_EQ(*event.find("after")->find("days"), JSONValue(14.0));
  // Downloads lift in the 20 countries of the change.
  EXPECT_GT(event.find("after")->find("downloads")->numberValue().value_or(0), event.find("before")->find("downloads")->numberValue().value_or(0));

  // Quillnote's languages were added 42 days back: outside a 30-day period, inside a 90-day one.
  ASSERT_EQ(run({"sales", "summary", "Quillnote", "--json", "--no-sync"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out).find("events")->ifArray()->size(), 0u);
  ASSERT_EQ(run({"sales", "summary", "Quillnote", "--days", "90", "--json", "--no-sync"}), 0) << err;
  const JSONValue quillnote = JSONValue::parse(out);
  ASSERT_EQ(quillnote.find("events")->ifArray()->size(), 1u);
  EXPECT_EQ(*(*quillnote.find("events")->ifArray())[0].find("command"), JSONValue("add-all"));
}

}  // namespace
}  // namespace cvn::cli::test
