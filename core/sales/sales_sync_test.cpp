#include "core/sales/sales_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/client/endpoint.h"
#include "core/platform/thread_start_internal.h"
#include "core/sales/pacific_calendar.h"
#include "core/sales/sales_days.h"
#include "testing/caught_asc_error.h"
#include "testing/fake_asc.h"
#include "testing/sales_reports.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::sales::SalesHistory {
namespace {

using api::ASCError;
using std::chrono::hours;
using std::chrono::seconds;
using testing::ScriptedAnswer;
using Time = std::chrono::system_clock::time_point;

Time utc(int y, unsigned m, unsigned d, int hour) {
  return std::chrono::sys_days(std::chrono::year(y) / m / d) + hours(hour);
}

TEST(SalesDays, PacificDatesAndDayShifts) {
  // 05:00 UTC on 2 March is still 1 March in Los Angeles.
  EXPECT_EQ(pacificDate(utc(2026, 3, 2, 5), 0), "2026-03-01");
  EXPECT_EQ(pacificDate(utc(2026, 3, 2, 5), -1), "2026-02-28");
  EXPECT_EQ(pacificDate(utc(2026, 3, 2, 9), 0), "2026-03-02");
  // Across the start of daylight-saving time (8 March 2026) a calendar day is 23 hours long.
  EXPECT_EQ(pacificDate(utc(2026, 3, 9, 7) + std::chrono::minutes(30), -1), "2026-03-08");
  EXPECT_EQ(pacificDate(utc(2026, 12, 31, 20), 1), "2027-01-01");
  // A move past the years the calendar holds has no result: the instant's own date, never a year
  // that wrapped around.
  const auto pacificMonths = [](Time instant, int months) {
    const CivilDate date = pacificCivilDate(instant, CalendarStep::months, months);
    return std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day);
  };
  EXPECT_EQ(pacificDate(utc(2026, 3, 1, 20), 11'228'224), "32767-12-31");
  EXPECT_EQ(pacificDate(utc(2026, 3, 1, 20), 11'228'225), "2026-03-01");
  EXPECT_EQ(pacificDate(utc(2026, 3, 1, 20), 2'000'000'000), "2026-03-01");
  EXPECT_EQ(pacificDate(utc(2026, 3, 1, 20), -12'707'941), "-32767-01-01");
  EXPECT_EQ(pacificDate(utc(2026, 3, 1, 20), -12'707'942), "2026-03-01");
  EXPECT_EQ(pacificMonths(utc(1745, 8, 14, 20), 372'268), "32767-12-14");
  EXPECT_EQ(pacificMonths(utc(1745, 8, 14, 20), 372'269), "1745-8-14");
  EXPECT_EQ(pacificMonths(utc(1745, 8, 14, 20), 1'000'000), "1745-8-14");
  EXPECT_EQ(pacificMonths(utc(1745, 8, 14, 20), -2'000'000'000), "1745-8-14");

  EXPECT_EQ(shiftDay("2024-03-01", -1), "2024-02-29");
  EXPECT_EQ(shiftDay("2026-12-31", 1), "2027-01-01");
  EXPECT_EQ(shiftDay("2026-03-01", -365), "2025-03-01");
  for (const char* text : {"latest", "", "2026-02-30", "2026-03", "2026-03-01-02", "2026-03-01x"}) {
    EXPECT_EQ(shiftDay(text, 3), text);
  }
}

// 20:00 UTC on 10 March 2026: Pacific today is 2026-03-10, yesterday 2026-03-09, and the
// cut-off day (four days back) 2026-03-06.
const Time kNow = utc(2026, 3, 10, 20);
constexpr const char* kVendor = "89012345";

class SalesSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport->otherwise(ScriptedAnswer([this](const client::HTTPRequest& request, std::stop_token stop) {
      const std::string day = dayOf(request);
      {
        std::lock_guard lock(mutex);
        requested.push_back(day);
        if (auto it = answers.find(day); it != answers.end()) return it->second(request, stop);
      }
      return client::HTTPResponse{200, testing::gzipMember(reportOf(day)), std::nullopt};
    }));
  }

  static std::string dayOf(const client::HTTPRequest& request) {
    const client::QueryPairs query = client::Endpoint::fromLink(request.url).query();
    auto it = std::find_if(query.begin(), query.end(), [](const auto& pair) { return pair.first == "filter[reportDate]"; });
    return it == query.end() ? std::string() : it->second;
  }
  // One row whose units are the day of the month.
  static std::string reportOf(const std::string& day) {
    return testing::salesReportText({{"app", "1F", day.substr(8), "0.5", "US", "USD", "6401", ""}}, day);
  }
  void answer(const std::string& day, ScriptedAnswer reply) {
    std::lock_guard lock(mutex);
    answers.insert_or_assign(day, std::move(reply));
  }
  std::set<std::string> requestedDays() {
    std::lock_guard lock(mutex);
    return {requested.begin(), requested.end()};
  }
  void clearRequests() {
    std::lock_guard lock(mutex);
    requested.clear();
  }
  SyncResult sync(int days, Time now = kNow) { return SalesHistory::sync(kVendor, days, *client, store, now, {}); }

  std::shared_ptr<testing::ScriptedTransport> transport = std::make_shared<testing::ScriptedTransport>();
  std::shared_ptr<client::ASCClient> client = testing::makeTestClient(transport);
  testing::TemporaryFolder temporary;
  SalesStore store{temporary.path() / "sales.sqlite"};
  std::mutex mutex;
  std::map<std::string, ScriptedAnswer> answers;
  std::vector<std::string> requested;
};

TEST_F(SalesSyncTest, FetchesTheDaysBeforeTodayAndStoresTheirRows) {
  EXPECT_EQ(sync(3), (SyncResult{3, 0, {}}));
  EXPECT_EQ(requestedDays(), (std::set<std::string>{"2026-03-07", "2026-03-08", "2026-03-09"}));
  const std::vector<SalesRow> rows = store.rows(kVendor, "2026-03-09", "2026-03-09");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (SalesRow{"2026-03-09", "6401", "app", "", "1F", "US", 9, 4.5, "USD"}));
  const client::HTTPRequest request = transport->requests().front();
  EXPECT_EQ(request.headers.at("Accept"), "application/a-gzip");
  EXPECT_EQ(request.timeout, 60);

  // Known days are never asked for again; the number of days is clamped to 1 ... 365.
  clearRequests();
  EXPECT_EQ(sync(5), (SyncResult{2, 0, {}}));
  EXPECT_EQ(requestedDays(), (std::set<std::string>{"2026-03-05", "2026-03-06"}));
  clearRequests();
  sync(0);
  EXPECT_TRUE(requestedDays().empty());  // yesterday only, and it is known
  clearRequests();
  EXPECT_EQ(sync(1000).fetched, 365 - 5);
  const std::set<std::string> days = requestedDays();
  EXPECT_EQ(*days.begin(), "2025-03-10");  // 365 days back; today is never asked for
  EXPECT_EQ(*days.rbegin(), "2026-03-04");
}

TEST_F(SalesSyncTest, FoldsEveryOutcome) {
  answer("2026-03-09", ScriptedAnswer::apiError(404, "NOT_FOUND", "not yet"));          // recent: pending
  answer("2026-03-07", ScriptedAnswer::apiError(404, "NOT_FOUND", "not yet"));          // recent: pending
  answer("2026-03-06", ScriptedAnswer::apiError(404, "NOT_FOUND", "none"));             // cut-off: no sales
  answer("2026-03-05", ScriptedAnswer::status(200, testing::gzipMember(testing::salesReportHeader())));
  answer("2026-03-04", ScriptedAnswer::status(200, "not gzip"));
  answer("2026-03-03", ScriptedAnswer::apiError(500, "SERVER", "down"));
  answer("2026-03-02", ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "expired"));    // the client's unauthorized
  answer("2026-03-01", ScriptedAnswer::failure());

  const SyncResult result = sync(10);
  EXPECT_EQ(result.fetched, 4);  // 03-08, 03-06, 03-05, 02-28
  EXPECT_EQ(result.pending, 2);
  ASSERT_EQ(result.failed.size(), 4u);
  EXPECT_EQ(result.failed.at("2026-03-04"), "Unexpected response from /v1/salesReports: not a gzip stream");
  EXPECT_EQ(result.failed.at("2026-03-03"), ASCError::api(500, {{.detail = "down"}}).errorDescription());
  EXPECT_EQ(result.failed.count("2026-03-02"), 1u);
  EXPECT_EQ(result.failed.count("2026-03-01"), 1u);
  EXPECT_EQ(store.knownDays(kVendor),
            (std::set<std::string>{"2026-02-28", "2026-03-05", "2026-03-06", "2026-03-08"}));
  EXPECT_TRUE(store.rows(kVendor, "2026-03-05", "2026-03-06").empty());

  // Pending and failed days leave no trace: the next sync asks for exactly them again.
  clearRequests();
  sync(10);
  EXPECT_EQ(requestedDays(), (std::set<std::string>{"2026-03-09", "2026-03-07", "2026-03-04", "2026-03-03",
                                                    "2026-03-02", "2026-03-01"}));
}

TEST_F(SalesSyncTest, ProceedsThatAreNoFiniteNumberAreStoredAsZeroWithTheDaysOtherRows) {
  // SQLite stores a NaN as NULL, which the cache's NOT NULL column refuses: one such row must
  // neither fail its day nor every later sync.
  answer("2026-03-09", ScriptedAnswer::status(200, testing::gzipMember(testing::salesReportText(
                                                       {{"a", "1F", "2", "0.5", "US", "USD", "1", ""},
                                                        {"b", "1F", "3", "nan", "US", "USD", "2", ""},
                                                        {"c", "1F", "1", "-nan(0x1)", "DE", "EUR", "3", ""},
                                                        {"d", "1F", "0", "inf", "FR", "EUR", "4", ""},  // 0 times inf
                                                        {"e", "1F", "4", "1e999", "JP", "JPY", "5", ""},
                                                        {"f", "1F", "5", "0.25", "GB", "GBP", "6", ""}},
                                                       "2026-03-09"))));
  EXPECT_EQ(sync(2), (SyncResult{2, 0, {}}));
  std::vector<SalesRow> rows = store.rows(kVendor, "2026-03-09", "2026-03-09");
  std::sort(rows.begin(), rows.end(), [](const SalesRow& a, const SalesRow& b) { return a.appleID < b.appleID; });
  std::vector<std::pair<std::string, double>> proceeds;
  for (const SalesRow& row : rows) proceeds.emplace_back(row.appleID, row.proceeds);
  EXPECT_EQ(proceeds, (std::vector<std::pair<std::string, double>>{
                          {"1", 1.0}, {"2", 0.0}, {"3", 0.0}, {"4", 0.0}, {"5", 0.0}, {"6", 1.25}}));

  // The day is stored with its rows, so the next sync neither asks for it again nor fails.
  clearRequests();
  EXPECT_EQ(sync(3), (SyncResult{1, 0, {}}));
  EXPECT_EQ(requestedDays(), std::set<std::string>{"2026-03-07"});
}

TEST_F(SalesSyncTest, ARefusedKeyEndsTheSyncAfterTheDaysBeforeIt) {
  answer("2026-03-08", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  const ASCError error = testing::caughtASCError([&] { sync(4); });
  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 403);
  // Yesterday was folded before the refusal; the days after it in the list were dropped.
  EXPECT_EQ(store.knownDays(kVendor), std::set<std::string>{"2026-03-09"});

  answer("2026-03-09", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  testing::TemporaryFolder other;
  SalesStore empty(other.path() / "sales.sqlite");
  EXPECT_THROW(SalesHistory::sync(kVendor, 4, *client, empty, kNow, {}), ASCError);
  EXPECT_TRUE(empty.knownDays(kVendor).empty());
}

// Running out of memory is no failed day: the sync ends with it, and the days before it are kept.
TEST_F(SalesSyncTest, RunningOutOfMemoryEndsTheSync) {
  answer("2026-03-08", ScriptedAnswer([](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
    throw std::bad_alloc();
  }));
  EXPECT_THROW(sync(4), std::bad_alloc);
  EXPECT_EQ(store.knownDays(kVendor), std::set<std::string>{"2026-03-09"});
}

TEST_F(SalesSyncTest, LooksAgainAtRecentDaysWithoutRowsOnceADay) {
  store.replaceDayLocked(kVendor, "2026-03-05", {}, kNow - hours(48));   // due again
  store.replaceDayLocked(kVendor, "2026-03-04", {}, kNow - hours(10));   // looked at today
  store.replaceDayLocked(kVendor, "2026-01-29", {}, kNow - hours(480));  // 40 days back: settled
  store.replaceDayLocked(kVendor, "2026-03-03", {SalesRow{"2026-03-03", "6401", "", "", "1", "", 1, 0, ""}},
                         kNow - hours(480));
  // 44 days asked for: every other day of them is known already.
  for (int offset = 1; offset <= 44; ++offset) {
    const std::string day = pacificDate(kNow, -offset);
    if (day != "2026-03-05" && day != "2026-03-04" && day != "2026-03-03" && day != "2026-01-29" && offset > 4) {
      store.replaceDayLocked(kVendor, day, {SalesRow{day, "6401", "", "", "1", "", 1, 0, ""}}, kNow - hours(480));
    }
  }
  EXPECT_EQ(sync(44), (SyncResult{5, 0, {}}));
  EXPECT_EQ(requestedDays(),
            (std::set<std::string>{"2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08", "2026-03-09"}));
  EXPECT_EQ(store.rows(kVendor, "2026-03-05", "2026-03-05").size(), 1u);  // the late report replaced it
}

TEST_F(SalesSyncTest, ACacheErrorEndsTheSync) {
  {
    sqlite3* raw = nullptr;
    sqlite3_open((temporary.path() / "sales.sqlite").c_str(), &raw);
    sqlite3_exec(raw,
                 "CREATE TRIGGER refuse BEFORE INSERT ON sales WHEN NEW.date = '2026-03-08' "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  EXPECT_EQ(testing::caughtASCError([&] { sync(3); }).errorDescription(), "Sales cache error: disk full");
  EXPECT_EQ(store.knownDays(kVendor), std::set<std::string>{"2026-03-09"});
}

TEST_F(SalesSyncTest, ACacheFoundDamagedAtTheFirstWriteIsFilledAgainWholly) {
  // 20 stored days whose rows and index lie in pages overwritten since: the days still read, so
  // the damage shows only when the sync writes yesterday.
  const std::filesystem::path file = temporary.path() / "damaged" / "sales.sqlite";
  {
    SalesStore filled(file);
    const std::vector<SalesRow> rows(200, SalesRow{"", "6401", "app", "", "1F", "US", 1, 0.5, "USD"});
    for (int offset = 2; offset <= 21; ++offset) filled.replaceDayLocked(kVendor, pacificDate(kNow, -offset), rows, kNow);
  }
  const auto size = std::filesystem::file_size(file);
  {
    std::ofstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size / 2));
    out << std::string(size - size / 2, '\xff');
  }
  SalesStore damaged(file);
  ASSERT_EQ(damaged.knownDays(kVendor).size(), 20u);
  EXPECT_EQ(SalesHistory::sync(kVendor, 21, *client, damaged, kNow, {}), (SyncResult{21, 0, {}}));
  EXPECT_EQ(damaged.knownDays(kVendor).size(), 21u);
  EXPECT_EQ(damaged.rows(kVendor, "2026-01-01", "2026-12-31").size(), 21u);  // one row a day, as served
  EXPECT_TRUE(damaged.takeNotice().has_value());
}

TEST_F(SalesSyncTest, DownloadsAtMostEightAtATimeAndReportsProgress) {
  std::atomic<int> inFlight{0};
  std::atomic<int> most{0};
  transport->otherwise(ScriptedAnswer([&](const client::HTTPRequest& request, std::stop_token) {
    const int now = ++inFlight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inFlight;
    return client::HTTPResponse{200, testing::gzipMember(reportOf(dayOf(request))), std::nullopt};
  }));
  std::mutex progressMutex;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  const SyncResult result = SalesHistory::sync(
      kVendor, 30, *client, store, kNow,
      [&](std::size_t done, std::size_t total) {
        std::lock_guard lock(progressMutex);
        progress.emplace_back(done, total);
      },
      {});
  EXPECT_EQ(result.fetched, 30);
  EXPECT_LE(most.load(), kConcurrentDownloads);
  ASSERT_EQ(progress.size(), 31u);
  EXPECT_EQ(progress.front(), (std::pair<std::size_t, std::size_t>{0, 30}));
  EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), (std::pair<std::size_t, std::size_t>{30, 30}));
}

// Where fewer download threads can be started than wanted, or none, every day is still fetched
// once and written, and a refused key still ends the sync after the days before it.
TEST_F(SalesSyncTest, SyncsWhateverNumberOfThreadsCanBeStarted) {
  for (const int allowed : {0, 3}) {
    SCOPED_TRACE(allowed);
    testing::TemporaryFolder folder;
    SalesStore cache(folder.path() / "sales.sqlite");
    clearRequests();
    platform::ThreadStartLimit limit(allowed);
    EXPECT_EQ(SalesHistory::sync(kVendor, 40, *client, cache, kNow, {}).fetched, 40);
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(requested.size(), 40u);
    }
    EXPECT_EQ(requestedDays().size(), 40u);
    EXPECT_EQ(cache.knownDays(kVendor).size(), 40u);
  }
  platform::ThreadStartLimit none(0);
  answer("2026-03-08", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  EXPECT_EQ(testing::caughtASCError([&] { sync(4); }).status(), 403);
  EXPECT_EQ(store.knownDays(kVendor), std::set<std::string>{"2026-03-09"});
}

// Every row and day line of the file, in one sorted text per line.
std::vector<std::string> cacheContents(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const auto collect = [](void* out, int count, char** values, char**) {
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(values[i] ? values[i] : "NULL") + "|";
    static_cast<std::vector<std::string>*>(out)->push_back(line);
    return 0;
  };
  sqlite3_exec(db, "SELECT 'sales', * FROM sales", collect, &lines, nullptr);
  sqlite3_exec(db, "SELECT 'days', * FROM days", collect, &lines, nullptr);
  sqlite3_close(db);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(SalesSyncTogether, SyncsAtOnceOnOneCacheAllSucceedAndStoreWhatOneStores) {
  // Reports of a few hundred rows, a little slow to come, so that the syncs' writes interleave.
  auto transport = std::make_shared<testing::ScriptedTransport>();
  transport->otherwise(ScriptedAnswer([](const client::HTTPRequest& request, std::stop_token) {
    const client::QueryPairs query = client::Endpoint::fromLink(request.url).query();
    auto day = std::find_if(query.begin(), query.end(), [](const auto& pair) { return pair.first == "filter[reportDate]"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return client::HTTPResponse{200, testing::gzipMember(testing::generatedDailyReport(day->second)), std::nullopt};
  }));
  std::shared_ptr<client::ASCClient> client = testing::makeTestClient(transport);
  constexpr int kDays = 60;

  testing::TemporaryFolder temporary;
  const std::filesystem::path alone = temporary.path() / "alone" / "sales.sqlite";
  EXPECT_EQ(SalesHistory::sync(kVendor, kDays, *client, *SalesStore::open(alone), kNow, {}).fetched, kDays);
  const std::vector<std::string> expected = cacheContents(alone);
  ASSERT_GT(expected.size(), static_cast<std::size_t>(kDays * 100));

  for (int syncs : {2, 3}) {
    SCOPED_TRACE(std::to_string(syncs) + " syncs");
    // Each as a program of its own would run it: its own connection, opened at the same moment.
    const std::filesystem::path shared = temporary.path() / std::to_string(syncs) / "sales.sqlite";
    std::vector<std::string> errors(static_cast<std::size_t>(syncs));
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 0; i < static_cast<std::size_t>(syncs); ++i) {
        threads.emplace_back([&, i] {
          try {
            SalesStore store(shared);
            SalesHistory::sync(kVendor, kDays, *client, store, kNow, {});
          } catch (const std::exception& error) {
            errors[i] = error.what();
          }
        });
      }
    }
    EXPECT_EQ(errors, std::vector<std::string>(static_cast<std::size_t>(syncs)));
    EXPECT_EQ(cacheContents(shared), expected);
  }
}

}  // namespace
}  // namespace cvn::sales::SalesHistory
