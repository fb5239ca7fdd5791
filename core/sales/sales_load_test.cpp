#include "core/sales/sales_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "core/changes/change_set_store.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"
#include "testing/caught_asc_error.h"
#include "testing/fake_asc.h"
#include "testing/sales_reports.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::sales::SalesHistory {
namespace {

using api::ASCError;
using testing::ScriptedAnswer;
using Time = std::chrono::system_clock::time_point;

// 20:00 UTC on 10 March 2026: yesterday in Los Angeles is 2026-03-09.
const Time kNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 10) + std::chrono::hours(20);
constexpr const char* kVendor = "89012345";

// Reports through one client, the app's SKU through another. Every day the app sells 5 units at
// 0.70 USD, and an in-app purchase whose parent is the SKU "q" (the app's own rows name none)
// sells 2 at 1.50 EUR.
class SalesLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reportsTransport->otherwise(ScriptedAnswer([this](const client::HTTPRequest& request, std::stop_token) {
      const client::QueryPairs query = client::Endpoint::fromLink(request.url).query();
      auto it = std::find_if(query.begin(), query.end(),
                             [](const auto& pair) { return pair.first == "filter[reportDate]"; });
      const std::string day = it == query.end() ? std::string() : it->second;
      std::lock_guard lock(mutex);
      days.insert(day);
      if (failing.count(day) != 0 || failAll) {
        return client::HTTPResponse{status, R"({"errors":[{"status":"x","detail":"report of )" + day + R"("}]})",
                                    std::nullopt};
      }
      return client::HTTPResponse{200,
                                  testing::gzipMember(testing::salesReportText(
                                      {{"", "1F", "5", "0.7", "US", "USD", "6401", ""},
                                       {"q.pro", "IA1", "2", "1.5", "DE", "EUR", "9001", "q"}},
                                      day)),
                                  std::nullopt};
    }));
    appTransport->otherwise(client::HTTPResponse{
        200, R"({"data":{"id":"6401","type":"apps","attributes":{"name":"Quillnote","sku":"q"}}})", std::nullopt});
  }

  Load load(LoadRequest request) {
    request.vendorNumber = kVendor;
    request.changeSetFolder = temporary.path() / "ChangeSets";
    return SalesHistory::load(request, *reports, *app, store, rates, [] { return kNow; }, {}, {});
  }
  std::size_t reportRequests() const { return reportsTransport->requests().size(); }

  std::shared_ptr<testing::ScriptedTransport> reportsTransport = std::make_shared<testing::ScriptedTransport>();
  std::shared_ptr<testing::ScriptedTransport> appTransport = std::make_shared<testing::ScriptedTransport>();
  std::shared_ptr<client::ASCClient> reports = testing::makeTestClient(reportsTransport, "REPORTS1");
  std::shared_ptr<client::ASCClient> app = testing::makeTestClient(appTransport, "MAIN1");
  testing::TemporaryFolder temporary;
  SalesStore store{temporary.path() / "sales.sqlite"};
  RatesReader rates = [](std::stop_token) { return std::map<std::string, double>{{"EUR", 0.8}}; };

  std::mutex mutex;
  std::set<std::string> days;
  std::set<std::string> failing;
  bool failAll = false;
  int status = 500;
};

TEST_F(SalesLoadTest, SyncsThePeriodAndItsWindowThenSummarisesWithRatesSkuAndChanges) {
  changes::FileChangeSetStore plans(temporary.path() / "ChangeSets");
  const changes::ChangeSet plan = changes::ChangeSet::create({.command = "ppp-prices", .appID = "6401"});
  plans.save(plan);
  plans.markApplied(plan.id);
  testing::setModificationTime(plans.markerFile(plan.id), kNow - std::chrono::days(2));

  const Load loaded = load({.appID = "6401", .days = 3});
  EXPECT_EQ(reportRequests(), 3u + 14u);
  EXPECT_EQ(appTransport->requests().size(), 1u);  // the SKU, through the app's own client
  EXPECT_EQ(loaded.summary.daily.size(), 3u);
  EXPECT_EQ(loaded.summary.downloads, 15);
  // 3 days of 3.50 USD and of 3.00 EUR (3.75 USD): the in-app purchase counts through the SKU read.
  EXPECT_DOUBLE_EQ(loaded.summary.proceedsUSD, 3 * (3.5 + 3.75));
  ASSERT_EQ(loaded.summary.events.size(), 1u);
  EXPECT_EQ(loaded.summary.events[0].command, "ppp-prices");
  EXPECT_EQ(loaded.failedDays, 0);
  EXPECT_EQ(loaded.failureReason, std::nullopt);
  EXPECT_EQ(loaded.ratesError, std::nullopt);
  EXPECT_EQ(loaded.cacheNotice, std::nullopt);

  // The longest period syncs the most days one sync asks for, not more.
  const std::size_t before = reportRequests();
  (void)load({.appID = "6401", .days = maxDays});
  EXPECT_EQ(reportRequests() - before, static_cast<std::size_t>(maxDays - 17));  // the days not yet stored
  EXPECT_EQ(*days.begin(), pacificDate(kNow, -maxDays));

  // Without a sync nothing is downloaded.
  const std::size_t cached = reportRequests();
  EXPECT_EQ(load({.appID = "6401", .days = 3, .sync = false}).summary.daily.size(), 3u);
  EXPECT_EQ(reportRequests(), cached);
}

TEST_F(SalesLoadTest, NeitherRatesNorTheSkuAreNeededToLoad) {
  rates = [](std::stop_token) -> std::map<std::string, double> { throw std::runtime_error("rates are down"); };
  appTransport->otherwise(ScriptedAnswer::apiError(500, "SERVER", "down"));
  const Load loaded = load({.appID = "6401", .days = 3});
  EXPECT_EQ(loaded.summary.downloads, 15);
  EXPECT_DOUBLE_EQ(loaded.summary.proceedsUSD, 3 * 3.5);  // no SKU: the in-app purchase is not the app's
  EXPECT_EQ(loaded.summary.unconverted, std::vector<std::string>{});
  EXPECT_EQ(loaded.ratesError, "rates are down");

  // With the SKU but no rates, the euros are named.
  appTransport->otherwise(client::HTTPResponse{
      200, R"({"data":{"id":"6401","type":"apps","attributes":{"sku":"q"}}})", std::nullopt});
  EXPECT_EQ(load({.appID = "6401", .days = 3, .sync = false}).summary.unconverted, std::vector<std::string>{"EUR"});

  // Cancellation is no failure to pass over.
  rates = [](std::stop_token) -> std::map<std::string, double> { throw platform::CancellationError(); };
  EXPECT_THROW(load({.appID = "6401", .days = 3, .sync = false}), platform::CancellationError);
}

TEST_F(SalesLoadTest, FailedDaysFailTheLoadOnlyWhenThePeriodHasNoStoredDay) {
  failAll = true;
  const ASCError nothing = testing::caughtASCError([&] { load({.appID = "6401", .days = 3}); });
  EXPECT_EQ(nothing.kind(), ASCError::Kind::transport);
  // The earliest failed day's reason: the period's 3 days and the 14 before them.
  EXPECT_EQ(nothing.errorDescription(),
            "Network error: No daily sales report could be downloaded: " +
                ASCError::api(500, {{.status = "x", .detail = "report of " + pacificDate(kNow, -17)}})
                    .errorDescription());

  failAll = false;
  ASSERT_EQ(load({.appID = "6401", .days = 3}).failedDays, 0);
  {
    std::lock_guard lock(mutex);
    failing = {"2026-03-04", "2026-03-05"};
  }
  store.replaceDayLocked(kVendor, "2026-03-05", {}, kNow - std::chrono::days(5));  // fetched again (recent, no rows)
  store.replaceDayLocked(kVendor, "2026-03-04", {}, kNow - std::chrono::days(5));
  const Load loaded = load({.appID = "6401", .days = 10});
  EXPECT_EQ(loaded.failedDays, 2);
  EXPECT_EQ(loaded.failedDay, "2026-03-04");
  ASSERT_TRUE(loaded.failureReason.has_value());
  EXPECT_NE(loaded.failureReason->find("report of 2026-03-04"), std::string::npos);
}

TEST_F(SalesLoadTest, ARefusedReportsKeyIsNamed) {
  failAll = true;
  status = 403;
  for (bool hasReportsKey : {true, false}) {
    const ASCError refusal =
        testing::caughtASCError([&] { load({.appID = "6401", .days = 3, .hasReportsKey = hasReportsKey}); });
    EXPECT_EQ(refusal, *SalesReports::keyRefusal(ASCError::api(403, {}), hasReportsKey));
    EXPECT_TRUE(SalesReports::isKeyRefusal(refusal));
  }
  EXPECT_FALSE(SalesReports::isKeyRefusal(ASCError::invalidCredentials("The .p8 private key could not be read")));
  EXPECT_FALSE(SalesReports::isKeyRefusal(ASCError::api(403, {})));
}

TEST_F(SalesLoadTest, ADamagedCacheIsToldByTheLoadThatSucceeds) {
  const std::filesystem::path file = temporary.path() / "damaged.sqlite";
  platform::writeFileAtomically(file, std::string(4096, 'x'), platform::privateFileMode);
  SalesStore damaged(file);
  failAll = true;
  auto loadInto = [&] {
    return SalesHistory::load({.appID = "6401", .days = 3, .vendorNumber = kVendor}, *reports, *app, damaged, rates,
                              [] { return kNow; }, {}, {});
  };
  EXPECT_THROW(loadInto(), ASCError);
  failAll = false;
  const Load loaded = loadInto();
  ASSERT_TRUE(loaded.cacheNotice.has_value());
  EXPECT_NE(loaded.cacheNotice->find("moved aside"), std::string::npos);
}

// A cache that holds every day of a 30-day load and its window, 40 rows of the app a day (about
// 200 KB), closed, then random bytes written over its page at 80 KB: the file opens, the sync finds
// nothing to fetch, and only the summary's read of the rows meets the damage.
std::filesystem::path damagedMidFile(const std::filesystem::path& file) {
  {
    SalesStore filling(file);
    for (int offset = 1; offset <= 30 + windowDays; ++offset) {
      const std::string day = pacificDate(kNow, -offset);
      std::vector<SalesRow> rows;
      for (int i = 0; i < 40; ++i) {
        rows.push_back(SalesRow{day, "6401", "q", "", "1F", "C" + std::to_string(i), 1000, 1, "USD"});
      }
      filling.replaceDayLocked(kVendor, day, rows, kNow);
    }
  }
  constexpr std::streamoff kOffset = 80 * 1024;
  EXPECT_GT(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kOffset + 4096));
  std::mt19937 random(69);
  std::string bytes(4096, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(kOffset);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// The damage is found while the summary reads, after it listed the damaged file's days: the load
// fills the new cache and reads again rather than showing those days with the new cache's zeros.
// Without a sync there is nothing true to show, and the load fails with the notice.
TEST_F(SalesLoadTest, ACacheFoundDamagedDuringTheReadIsFilledAndReadAgain) {
  SalesStore damaged(damagedMidFile(temporary.path() / "damaged.sqlite"));
  auto loadInto = [&](SalesStore& into, bool sync) {
    return SalesHistory::load({.appID = "6401", .days = 30, .vendorNumber = kVendor, .sync = sync}, *reports, *app,
                              into, rates, [] { return kNow; }, {}, {});
  };
  const Load loaded = loadInto(damaged, true);
  EXPECT_EQ(reportRequests(), 30u + windowDays);  // the new cache, filled after the damage was found
  ASSERT_EQ(loaded.summary.daily.size(), 30u);
  EXPECT_EQ(loaded.summary.downloads, 30 * 5);  // the reports' rows, not the damaged file's nor zeros
  ASSERT_TRUE(loaded.cacheNotice.has_value());
  EXPECT_NE(loaded.cacheNotice->find("(database disk image is malformed); it was moved aside to "), std::string::npos);

  SalesStore unsynced(damagedMidFile(temporary.path() / "unsynced.sqlite"));
  const ASCError error = testing::caughtASCError([&] { loadInto(unsynced, false); });
  EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
  EXPECT_EQ(error.errorDescription().rfind("The sales cache was damaged (database disk image is malformed); it was "
                                           "moved aside to " + (temporary.path() / "unsynced.sqlite").string(), 0),
            0u)
      << error.errorDescription();
  EXPECT_EQ(unsynced.takeNotice(), std::nullopt);  // told once, by the error
  EXPECT_EQ(reportRequests(), 30u + windowDays);
}

}  // namespace
}  // namespace cvn::sales::SalesHistory
