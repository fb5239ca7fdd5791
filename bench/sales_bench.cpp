// The daily sales sync of 365 days of a vendor with a catalogue of 8 apps of 3 in-app products
// each, sold in up to 50 countries (about 700 rows a day), served as gzip files by the loopback
// server, in rows that run side by side:
//   SalesSyncEmptyCache        SalesHistory::sync into a new cache: 365 downloads 8 at a time,
//                              unpacking and reading, while the calling thread writes the days
//                              in list order as each arrives, the ready ones (up to 32) per
//                              transaction;
//   SalesSyncWarmCache         the same sync again over the filled cache: nothing to download;
//   SalesDownloadOnly          the 365 downloads through the client, 8 at a time, bodies unread:
//                              the network part of the sync;
//   SalesUnpackAndRead         gunzip and parseReport of the 365 bodies: the reading part;
//   SalesStoreReplaceDays      the cache's writes alone: SalesStore::replaceDayLocked of the 365
//                              parsed days into a new cache, one transaction per day;
//   SQLiteBulkInsert           SQLite's own bulk insert of the same rows into a file of the same
//                              schema: one prepared statement, one transaction for all rows (the
//                              baseline of the sync: its goal is 1.2 times this);
//   SQLiteInsertPerDay         the same with one transaction per day, as the cache writes them.
// The summary of 365 days of the largest demo app (Quillnote) over the demo account's cache of
// 365 daily reports (rows of about 8 apps and their products in up to 50 countries):
//   SalesSummaryWarmCache      SalesHistory::summary with the app's SKU, which reads only the
//                              app's rows and its products';
//   SQLiteSummaryAggregate     one bare SQL aggregate of the same rows: the app's rows and those of
//                              its products summed by day and country in SQLite;
//   SalesStoreAllRows          SalesStore::rows of the range: every row of the vendor, as a summary
//                              that picked the app's rows after reading would have to.
// Their "rows" counter is the vendor's rows in the range, the same figure for all three.
// Rows per second are the counter "rows". Run (interleaved, so that a change in the machine's load
// falls on the sync and its baseline alike):
//   cvn_bench --benchmark_filter='Sales|SQLite' --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/client/asc_client.h"
#include "core/client/url_session_transport.h"
#include "core/demo/demo_sales.h"
#include "core/platform/concurrent_map.h"
#include "core/sales/daily_report.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_summary.h"
#include "core/sales/sales_sync.h"
#include "testing/loopback_server.h"
#include "testing/sales_reports.h"
#include "testing/temporary_folder.h"
#include "testing/test_keys.h"

namespace {

using cvn::client::ASCClient;
using cvn::client::ASCClientOptions;
using cvn::client::ASCCredentials;
using cvn::client::RetryPolicy;
using cvn::client::URLSessionTransport;
using cvn::sales::SalesRow;
using cvn::sales::SalesStore;
namespace SalesHistory = cvn::sales::SalesHistory;

constexpr int kDays = 365;
constexpr const char* kVendor = "89012345";

// The server with the 365 compressed reports, made once for the program.
struct Fixture {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::vector<std::string> days;  // yesterday first
  std::map<std::string, std::string> bodies;
  std::vector<std::vector<SalesRow>> rows;  // per day, in the order of `days`
  std::size_t totalRows = 0;
  std::unique_ptr<cvn::testing::LoopbackServer> server;
  std::string base;
  std::string pem = cvn::testing::makeP256PrivateKeyPEM();

  Fixture() {
    for (int offset = 1; offset <= kDays; ++offset) {
      const std::string day = SalesHistory::pacificDate(now, -offset);
      const std::string text = cvn::testing::generatedDailyReport(day);
      days.push_back(day);
      bodies[day] = cvn::testing::gzipMember(text);
      rows.push_back(SalesHistory::parseReport(text, day));
      totalRows += rows.back().size();
    }
    server = std::make_unique<cvn::testing::LoopbackServer>([this](const cvn::testing::ReceivedRequest& request) {
      const std::string key = "filter%5BreportDate%5D=";
      const std::size_t at = request.target.find(key);
      if (at != std::string::npos) {
        auto it = bodies.find(request.target.substr(at + key.size(), 10));
        if (it != bodies.end()) return cvn::testing::ScriptedReply(200, it->second);
      }
      return cvn::testing::ScriptedReply(404, R"({"errors":[{"status":"404"}]})");
    });
    base = fmt::format("http://127.0.0.1:{}", server->port());
  }

  std::unique_ptr<ASCClient> client() const {
    return std::make_unique<ASCClient>(ASCCredentials{"bench-issuer", "BENCHKEY", pem},
                                       std::make_shared<URLSessionTransport>(), RetryPolicy::immediate(),
                                       [t = now] { return t; }, ASCClientOptions{base});
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void rowsCounter(benchmark::State& state, std::size_t rows) {
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SalesSyncEmptyCache(benchmark::State& state) {
  Fixture& f = fixture();
  auto client = f.client();
  for (auto _ : state) {
    state.PauseTiming();
    {
      cvn::testing::TemporaryFolder folder;
      SalesStore store(folder.path() / "sales.sqlite");
      state.ResumeTiming();
      const SalesHistory::SyncResult result = SalesHistory::sync(kVendor, kDays, *client, store, f.now, {});
      if (result.fetched != kDays) state.SkipWithError("not every day was fetched");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  rowsCounter(state, f.totalRows);
}
BENCHMARK(BM_SalesSyncEmptyCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SalesSyncWarmCache(benchmark::State& state) {
  Fixture& f = fixture();
  auto client = f.client();
  cvn::testing::TemporaryFolder folder;
  SalesStore store(folder.path() / "sales.sqlite");
  SalesHistory::sync(kVendor, kDays, *client, store, f.now, {});
  for (auto _ : state) {
    const SalesHistory::SyncResult result = SalesHistory::sync(kVendor, kDays, *client, store, f.now, {});
    if (result.fetched != 0) state.SkipWithError("the warm cache fetched again");
  }
  rowsCounter(state, f.totalRows);
}
BENCHMARK(BM_SalesSyncWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SalesDownloadOnly(benchmark::State& state) {
  Fixture& f = fixture();
  auto client = f.client();
  for (auto _ : state) {
    auto bodies = cvn::platform::concurrentMap(
        f.days, SalesHistory::kConcurrentDownloads,
        [&](const std::string& day, std::stop_token stop) {
          return client->getData(cvn::client::Endpoint::salesReport("DAILY", day, kVendor),
                                 cvn::sales::SalesReports::kAccept, cvn::sales::SalesReports::kTimeout, stop);
        },
        {});
    benchmark::DoNotOptimize(bodies);
  }
  rowsCounter(state, f.totalRows);
}
BENCHMARK(BM_SalesDownloadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SalesUnpackAndRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const std::string& day : f.days) {
      auto rows = SalesHistory::parseReport(cvn::sales::SalesReports::gunzip(f.bodies.at(day)), day);
      benchmark::DoNotOptimize(rows);
    }
  }
  rowsCounter(state, f.totalRows);
}
BENCHMARK(BM_SalesUnpackAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SalesStoreReplaceDays(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    {
      cvn::testing::TemporaryFolder folder;
      SalesStore store(folder.path() / "sales.sqlite");
      state.ResumeTiming();
      for (std::size_t d = 0; d < f.days.size(); ++d) store.replaceDayLocked(kVendor, f.days[d], f.rows[d], f.now);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  rowsCounter(state, f.totalRows);
}
BENCHMARK(BM_SalesStoreReplaceDays)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows into a bare SQLite file of the same schema, with `perDay` transactions or one.
void bareInsert(benchmark::State& state, bool perDay) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    cvn::testing::TemporaryFolder folder;
    { SalesStore schema(folder.path() / "sales.sqlite"); }
    sqlite3* db = nullptr;
    sqlite3_open((folder.path() / "sales.sqlite").c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    if (!perDay) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t d = 0; d < f.days.size(); ++d) {
      if (perDay) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (const SalesRow& row : f.rows[d]) {
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, kVendor, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, f.days[d].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, row.appleID.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, row.sku.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, row.parentSKU.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, row.productType.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, row.country.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 8, row.units);
        sqlite3_bind_double(insert, 9, row.proceeds);
        sqlite3_bind_text(insert, 10, row.currency.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
      }
      if (perDay) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (!perDay) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  rowsCounter(state, f.totalRows);
}

void BM_SQLiteBulkInsert(benchmark::State& state) { bareInsert(state, false); }
BENCHMARK(BM_SQLiteBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLiteInsertPerDay(benchmark::State& state) { bareInsert(state, true); }
BENCHMARK(BM_SQLiteInsertPerDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo account's cache: its 365 daily reports as a sync stores them, made once for the program.
struct WarmCache {
  cvn::testing::TemporaryFolder folder;
  SalesStore store{folder.path() / "sales.sqlite"};
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::string from, to;
  std::size_t rows = 0;  // the vendor's rows of the range

  WarmCache() {
    for (int offset = 1; offset <= kDays; ++offset) {
      const std::string day = SalesHistory::pacificDate(now, -offset);
      const std::optional<std::string> report = cvn::demo::DemoSales::report("DAILY", day, kVendor, now);
      if (!report) continue;
      store.replaceDayLocked(kVendor, day,
                             SalesHistory::parseReport(cvn::sales::SalesReports::gunzip(*report), day), now);
    }
    to = SalesHistory::pacificDate(now, -1);
    from = SalesHistory::shiftDay(to, 1 - kDays - SalesHistory::windowDays);
    rows = store.rows(kVendor, from, to).size();
  }
};

WarmCache& warmCache() {
  static WarmCache instance;
  return instance;
}

// Quillnote, the demo app with the most downloads, and its SKU.
constexpr const char* kSummaryApp = "6741000101";
constexpr const char* kSummarySKU = "QUILLNOTE01";

void BM_SalesSummaryWarmCache(benchmark::State& state) {
  WarmCache& cache = warmCache();
  for (auto _ : state) {
    SalesHistory::Summary summary =
        SalesHistory::summary(kSummaryApp, kSummarySKU, kDays, kVendor, cache.store, {}, {}, cache.now);
    if (summary.daily.size() != static_cast<std::size_t>(kDays)) state.SkipWithError("not every day was summed");
    benchmark::DoNotOptimize(summary);
  }
  rowsCounter(state, cache.rows);
}
BENCHMARK(BM_SalesSummaryWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SalesStoreAllRows(benchmark::State& state) {
  WarmCache& cache = warmCache();
  for (auto _ : state) {
    std::vector<SalesRow> rows = cache.store.rows(kVendor, cache.from, cache.to);
    benchmark::DoNotOptimize(rows);
  }
  rowsCounter(state, cache.rows);
}
BENCHMARK(BM_SalesStoreAllRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLiteSummaryAggregate(benchmark::State& state) {
  WarmCache& cache = warmCache();
  sqlite3* db = nullptr;
  sqlite3_open((cache.folder.path() / "sales.sqlite").c_str(), &db);
  sqlite3_stmt* aggregate = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT date, country, SUM(CASE WHEN apple_id = ?4 AND product_type IN "
                     "('1', '1F', '1T', 'F1', '1E', '1EP', '1EU') THEN units ELSE 0 END), SUM(proceeds) "
                     "FROM sales WHERE vendor = ?1 AND date BETWEEN ?2 AND ?3 AND (apple_id = ?4 OR parent_sku = ?5) "
                     "GROUP BY date, country",
                     -1, &aggregate, nullptr);
  for (auto _ : state) {
    sqlite3_reset(aggregate);
    sqlite3_bind_text(aggregate, 1, kVendor, -1, SQLITE_STATIC);
    sqlite3_bind_text(aggregate, 2, cache.from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(aggregate, 3, cache.to.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(aggregate, 4, kSummaryApp, -1, SQLITE_STATIC);
    sqlite3_bind_text(aggregate, 5, kSummarySKU, -1, SQLITE_STATIC);
    std::int64_t units = 0;
    double proceeds = 0;
    while (sqlite3_step(aggregate) == SQLITE_ROW) {
      units += sqlite3_column_int64(aggregate, 2);
      proceeds += sqlite3_column_double(aggregate, 3);
    }
    benchmark::DoNotOptimize(units);
    benchmark::DoNotOptimize(proceeds);
  }
  sqlite3_finalize(aggregate);
  sqlite3_close(db);
  rowsCounter(state, cache.rows);
}
BENCHMARK(BM_SQLiteSummaryAggregate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
