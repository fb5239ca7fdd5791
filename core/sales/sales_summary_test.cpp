#include "core/sales/sales_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/api/decoding.h"
#include "core/api/encoding.h"
#include "core/api/json_value.h"
#include "core/changes/change_set_store.h"
#include "core/platform/files.h"
#include "core/sales/sales_days.h"
#include "testing/temporary_folder.h"

namespace cvn::sales::SalesHistory {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using Time = std::chrono::system_clock::time_point;

Time utc(int y, unsigned m, unsigned d, int hour) {
  return std::chrono::sys_days(std::chrono::year(y) / m / d) + hours(hour);
}

constexpr const char* kVendor = "89012345";
constexpr const char* kApp = "6401";
// 20:00 UTC on 20 March 2026: yesterday in Los Angeles is 2026-03-19.
const Time kNow = utc(2026, 3, 20, 20);

SalesRow row(std::string appleID, std::string productType, std::int64_t units, double proceeds,
             std::string currency = "USD", std::string country = "US", std::string sku = "QN",
             std::string parentSKU = "") {
  return SalesRow{"", std::move(appleID), std::move(sku), std::move(parentSKU), std::move(productType),
                  std::move(country), units, proceeds, std::move(currency)};
}

class SalesSummaryTest : public ::testing::Test {
 protected:
  void storeDay(const std::string& day, const std::vector<SalesRow>& rows = {}) {
    store.replaceDayLocked(kVendor, day, rows, kNow);
  }
  // Every day from `first` through `last`, each with one download of the app worth one dollar.
  void storeDays(const std::string& first, const std::string& last) {
    for (std::string day = first; day <= last; day = shiftDay(day, 1)) storeDay(day, {row(kApp, "1", 1, 1)});
  }
  Summary summarize(int days, const std::vector<Change>& changes = {}, std::optional<std::string> sku = {},
                    const std::map<std::string, double>& rates = {}) {
    return summary(kApp, sku, days, kVendor, store, rates, changes, kNow);
  }

  testing::TemporaryFolder temporary;
  SalesStore store{temporary.path() / "sales.sqlite"};
};

TEST_F(SalesSummaryTest, PeriodEndsWithTheLatestStoredDayAndListsStoredDaysOnly) {
  Summary empty = summarize(30);
  EXPECT_EQ(empty.to, "2026-03-19");  // nothing stored: yesterday
  EXPECT_EQ(empty.from, "2026-02-18");
  EXPECT_TRUE(empty.daily.empty());
  EXPECT_EQ(empty.downloads, 0);

  storeDay("2026-03-12", {row(kApp, "1", 4, 2)});
  storeDay("2026-03-13");  // stored, nothing sold
  storeDay("2026-03-16", {row(kApp, "1", 3, 1.5)});  // three days ago; 03-14 and 03-15 are missing
  storeDay("2026-03-20", {row(kApp, "1", 50, 50)});  // today's: never part of the period
  storeDay("2026-03-01", {row(kApp, "1", 9, 9)});    // before the period: read for windows only
  const Summary result = summarize(5);
  EXPECT_EQ(result.to, "2026-03-16");
  EXPECT_EQ(result.from, "2026-03-12");
  EXPECT_EQ(result.daily, (std::vector<Day>{{"2026-03-12", 4, 2}, {"2026-03-13", 0, 0}, {"2026-03-16", 3, 1.5}}));
  EXPECT_EQ(result.downloads, 7);
  EXPECT_DOUBLE_EQ(result.proceedsUSD, 3.5);
  EXPECT_EQ(result.territories, (std::vector<Territory>{{"US", 7, 3.5}}));
}

TEST_F(SalesSummaryTest, CountsDownloadsOfTheAppAndProceedsOfItsProducts) {
  storeDay("2026-03-19", {
                             row(kApp, "1T", 0, 0, "USD", "US", ""),              // no SKU to read
                             row(kApp, "1F", 5, 10),                              // the app
                             row(kApp, "7", 2, 1),                                // an update: proceeds only
                             row("9001", "IA1", 3, 6, "USD", "US", "QN.PRO", "QN"),  // its in-app purchase
                             row("9002", "1", 100, 100, "USD", "US", "OTHER"),    // another app
                             row("9003", "IA1", 1, 100, "USD", "US", "X", "OTHER"),  // another app's product
                         });
  // Without a SKU given, the app's SKU is read from its rows.
  Summary result = summarize(1);
  EXPECT_EQ(result.daily, (std::vector<Day>{{"2026-03-19", 5, 17}}));
  // A given SKU wins; one that nothing names leaves only the app's own rows.
  result = summarize(1, {}, "NOPE");
  EXPECT_EQ(result.daily, (std::vector<Day>{{"2026-03-19", 5, 11}}));
  // A given empty SKU is no SKU: the rows without a parent (every app's own) are not its products.
  result = summarize(1, {}, "");
  EXPECT_EQ(result.daily, (std::vector<Day>{{"2026-03-19", 5, 17}}));
}

TEST_F(SalesSummaryTest, ProceedsStayFiniteWhateverTheRowsHold) {
  constexpr double huge = std::numeric_limits<double>::max();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<SalesRow> rows;
    std::optional<double> total;  // when the order SQLite reads the rows in cannot change it
  };
  const std::vector<Case> cases = {
      {"two huge", {row(kApp, "1", 1, huge, "USD", "US"), row(kApp, "1", 1, huge, "USD", "DE")}, huge},
      {"two huge refunds", {row(kApp, "1", 1, -huge, "USD", "US"), row(kApp, "1", 1, -huge, "USD", "US")}, -huge},
      {"+huge and -huge",
       {row(kApp, "1", 1, huge), row(kApp, "1", 1, huge), row(kApp, "1", 1, -huge), row(kApp, "1", 1, -huge)},
       std::nullopt},
      {"inf and -inf from a report", {row(kApp, "1", 1, inf), row(kApp, "1", 1, -inf)}, std::nullopt},
      {"a huge sum in euros at a tiny rate", {row(kApp, "1", 1, 1e300, "EUR", "FR")}, huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeDay("2026-03-18", c.rows);
    storeDay("2026-03-19", c.rows);
    const Summary result =
        summarize(2, {{utc(2026, 3, 19, 20), "pricing", "ppp-prices"}}, {}, {{"EUR", 1e-10}});
    if (c.total) {
      EXPECT_EQ(result.proceedsUSD, *c.total);
    }
    std::vector<double> sums = {result.proceedsUSD, result.events.at(0).before.proceedsUSD};
    for (const Day& day : result.daily) sums.push_back(day.proceedsUSD);
    for (const Territory& territory : result.territories) sums.push_back(territory.proceedsUSD);
    for (const CountryDay& day : result.countryDaily) sums.push_back(day.proceedsUSD);
    for (double sum : sums) EXPECT_TRUE(std::isfinite(sum)) << sum;
    EXPECT_NO_THROW(api::encode(result).pretty());
  }
}

TEST_F(SalesSummaryTest, ConvertsProceedsWithUsableRatesOnly) {
  storeDay("2026-03-19", {
                             row(kApp, "1", 1, 12, "EUR", "DE"),
                             row(kApp, "1", 1, -2.4, "EUR", "FR"),  // a refund converts the same way
                             row(kApp, "1", 1, 500, "JPY", "JP"),   // no rate
                             row(kApp, "1", 1, 30, "INR", "IN"),    // a rate of 0
                             row(kApp, "1", 1, 0, "BRL", "BR"),     // nothing to convert
                             row(kApp, "1", 1, 5, "USD", "US"),
                         });
  const Summary result = summarize(1, {}, {}, {{"EUR", 0.8}, {"INR", 0}});
  EXPECT_DOUBLE_EQ(result.proceedsUSD, 15 - 3 + 5);
  EXPECT_EQ(result.unconverted, (std::vector<std::string>{"INR", "JPY"}));

  const Summary withoutRates = summarize(1);
  EXPECT_DOUBLE_EQ(withoutRates.proceedsUSD, 5);
  EXPECT_EQ(withoutRates.unconverted, (std::vector<std::string>{"EUR", "INR", "JPY"}));
}

TEST_F(SalesSummaryTest, TerritoriesAndCountryDaysOfThePeriod) {
  storeDay("2026-03-17", {row(kApp, "1", 9, 0, "USD", "CA")});  // before the 2-day period
  storeDay("2026-03-18", {row(kApp, "1", 3, 1, "USD", "US"), row(kApp, "1", 3, 4, "USD", "GB")});
  storeDay("2026-03-19", {row(kApp, "1", 2, 0, "USD", "DE"), row(kApp, "1", 1, 1, "USD", "US")});
  const Summary result = summarize(2);
  // Equal downloads: the larger proceeds first.
  EXPECT_EQ(result.territories,
            (std::vector<Territory>{{"US", 4, 2}, {"GB", 3, 4}, {"DE", 2, 0}}));
  EXPECT_EQ(result.countryDaily, (std::vector<CountryDay>{{"2026-03-18", "GB", 3, 4},
                                                          {"2026-03-18", "US", 3, 1},
                                                          {"2026-03-19", "DE", 2, 0},
                                                          {"2026-03-19", "US", 1, 1}}));
}

TEST_F(SalesSummaryTest, EventsGetTheStoredDaysAroundTheirPacificDay) {
  // The period (30 days) is 2026-02-16 ... 2026-03-17; 2026-03-11 is not in the cache.
  storeDays("2026-02-01", "2026-03-10");
  storeDays("2026-03-12", "2026-03-17");
  storeDay("2026-03-03", {row(kApp, "1", 100, 100)});  // the event's own day is in neither window
  storeDay("2026-03-10");                               // stored, nothing sold
  const Time lateOnThe3rd = utc(2026, 3, 4, 7) + minutes(30);  // 23:30 on 3 March in Los Angeles
  const std::vector<Change> changes = {
      {lateOnThe3rd, "pricing", "ppp-prices"},
      {utc(2026, 2, 16, 20), "locales", "add-all"},  // on `from`: its before window precedes the period
      {utc(2026, 2, 15, 20), "pricing", "ppp-prices"},  // before the period
      {utc(2026, 3, 18, 20), "pricing", "ppp-prices"},  // after `to`
      {utc(2026, 3, 3, 20), "locales", "add"},          // the same day as the first, later in the list
  };
  const Summary result = summarize(30, changes);
  ASSERT_EQ(result.from, "2026-02-16");
  ASSERT_EQ(result.to, "2026-03-17");
  ASSERT_EQ(result.events.size(), 3u);

  EXPECT_EQ(result.events[0].day, "2026-02-16");
  EXPECT_EQ(result.events[0].before, (Window{14, 14, 14}));  // 02-02 ... 02-15
  EXPECT_EQ(result.events[0].after.days, 14);

  const Event& event = result.events[1];
  EXPECT_EQ(event.day, "2026-03-03");
  EXPECT_EQ(event.kind, "pricing");
  EXPECT_EQ(event.command, "ppp-prices");
  EXPECT_EQ(event.before, (Window{14, 14, 14}));  // 02-17 ... 03-02
  EXPECT_EQ(event.after, (Window{13, 12, 12}));   // 03-04 ... 03-17 but 03-11; 03-10 without sales
  EXPECT_DOUBLE_EQ(event.after.downloadsPerDay(), 12.0 / 13);
  EXPECT_EQ(result.events[2].day, "2026-03-03");
  EXPECT_EQ(result.events[2].command, "add");
}

TEST(SalesWindow, CountsOnlyStoredDays) {
  const std::set<std::string> stored = {"2026-03-01", "2026-03-02", "2026-03-04", "2026-03-09"};
  const std::map<std::string, Day> totals = {{"2026-03-01", {"2026-03-01", 2, 1.5}},
                                             {"2026-03-03", {"2026-03-03", 50, 50}},  // not stored
                                             {"2026-03-04", {"2026-03-04", 1, 0.5}}};
  const Window window = SalesHistory::window("2026-03-01", "2026-03-07", stored, totals);
  EXPECT_EQ(window, (Window{3, 3, 2}));
  EXPECT_DOUBLE_EQ(window.proceedsPerDay(), 2.0 / 3);
  EXPECT_EQ(SalesHistory::window("2026-03-20", "2026-03-30", stored, totals), (Window{}));
  EXPECT_EQ(Window{}.downloadsPerDay(), 0);
}

TEST_F(SalesSummaryTest, JSONHasNineKeysAndNoCountryDays) {
  storeDay("2026-03-19", {row(kApp, "1", 2, 3)});
  const Summary result = summarize(1, {{utc(2026, 3, 19, 20), "pricing", "ppp-prices"}});
  ASSERT_FALSE(result.countryDaily.empty());
  const api::JSONValue json = api::encodeValue(result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *json.ifObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "daily", "downloads", "events", "from", "proceeds_usd",
                                            "territories", "to", "unconverted"}));
  EXPECT_EQ(*json.find("unconverted"), api::JSONValue::parse("[]"));
  EXPECT_EQ(*(*json.find("daily")->ifArray())[0].find("proceedsUSD"), api::JSONValue(3.0));
  EXPECT_EQ(*(*json.find("events")->ifArray())[0].find("after"),
            api::JSONValue::parse(R"({"days":0,"downloads":0,"proceedsUSD":0})"));

  Summary read = api::decode<Summary>(api::encode(result).compact());
  EXPECT_TRUE(read.countryDaily.empty());
  read.countryDaily = result.countryDaily;
  EXPECT_EQ(read, result);
}

// The change-set folder as the applier leaves it.
class AppliedChangesTest : public ::testing::Test {
 protected:
  // Saves a plan, marks it applied at `applied` and writes its report when `appliedItems` is given.
  std::string add(const std::string& command, const std::string& appID, Time applied,
                  std::optional<int> appliedItems = 1) {
    changes::ChangeSet plan = changes::ChangeSet::create({.command = command, .appID = appID, .now = applied});
    store.save(plan);
    store.markApplied(plan.id);
    testing::setModificationTime(store.markerFile(plan.id), applied);
    if (appliedItems) {
      changes::ApplyReport report(plan.id);
      report.applied.resize(static_cast<std::size_t>(*appliedItems));
      store.saveReport(report);
    }
    return plan.id;
  }

  testing::TemporaryFolder temporary;
  changes::FileChangeSetStore store{temporary.path() / "ChangeSets"};
};

TEST_F(AppliedChangesTest, KeepsAppliedChangesOfTheAppThatCanMoveSales) {
  const Time t = utc(2026, 3, 4, 7) + minutes(30) + std::chrono::milliseconds(250);
  add("ppp-prices", kApp, t);
  add("add-all", kApp, t + hours(1), std::nullopt);  // no report: it may have written something
  const std::string unreadable = add("equalize-prices", kApp, t + hours(2), std::nullopt);
  platform::writeFileAtomically(store.reportFile(unreadable), "{not json");
  add("add", kApp, t + hours(3), 0);  // nothing applied
  add("sync-locales", kApp, t);       // not a change that counts
  add("ppp-prices", "6402", t);       // another app
  add("match-us-prices", kApp + std::string("0"), t);  // IDs compare exactly
  // Markers without a readable plan, or not named by a change-set id.
  const std::string broken = add("ppp-prices", kApp, t);
  platform::writeFileAtomically(store.planFile(broken), "{}");
  const std::string lost = add("ppp-prices", kApp, t);
  std::filesystem::remove(store.planFile(lost));
  platform::writeFileAtomically(store.directory() / "notes.applied", "");
  platform::writeFileAtomically(store.directory() / "notes.json", changes::changeSetFileText(
                                                                      changes::ChangeSet::create({.command = "add", .appID = kApp})));

  std::vector<Change> found = appliedChanges(kApp, store.directory());
  std::sort(found.begin(), found.end(), [](const Change& a, const Change& b) { return a.date < b.date; });
  EXPECT_EQ(found, (std::vector<Change>{{t, "pricing", "ppp-prices"},
                                        {t + hours(1), "locales", "add-all"},
                                        {t + hours(2), "pricing", "equalize-prices"}}));

  EXPECT_TRUE(appliedChanges(kApp, temporary.path() / "missing").empty());
}

}  // namespace
}  // namespace cvn::sales::SalesHistory
