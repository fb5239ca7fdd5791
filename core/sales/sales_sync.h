#pragma once
// SalesHistory::sync: keeps the sales cache filled with a vendor's daily sales summary reports.
// It lists the Los Angeles days before today that the cache lacks (or holds without rows, recently,
// and has not looked at for a day), downloads them at most eight at a time, and writes the days in
// list order as soon as each has arrived (the ones ready by then in one transaction), while later
// downloads go on. Thread-safe (the store guards itself; the
// client may be shared). Throws an App Store Connect refusal (ASCError api 401 or 403), any
// error of the cache, and CancellationError; every other failure only fails its day.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/api/asc_error.h"
#include "core/client/asc_client.h"
#include "core/sales/sales_store.h"

namespace cvn::sales::SalesHistory {

// The most days one sync asks for.
inline constexpr int maxDays = 365;
// The days before and after an applied change that its windows cover; the application adds them
// to the sales screen's period when it syncs.
inline constexpr int windowDays = 14;
// Daily reports downloaded at the same time.
inline constexpr int kConcurrentDownloads = 8;

struct SyncResult {
  int fetched = 0;                          // days written, with rows or without
  int pending = 0;                          // recent days whose report does not exist yet
  std::map<std::string, std::string> failed;  // day -> the failure's user-facing message

  bool operator==(const SyncResult&) const = default;
};

// The day's report does not exist (HTTP 404).
struct NoReport {
  bool operator==(const NoReport&) const = default;
};

// What one day's download gave: its rows (possibly none), no report, or a failure.
struct DayOutcome {
  std::string day;
  std::variant<std::vector<SalesRow>, NoReport, api::ASCError> result;

  bool operator==(const DayOutcome&) const = default;
};

// Called from the download threads as reports arrive: (finished, total). Must be thread-safe.
using SyncProgress = std::function<void(std::size_t finished, std::size_t total)>;

// Syncs the `days` Los Angeles days before today (clamped to 1 ... maxDays; today never) of
// `vendorNumber` into `store`, reading with `client` (the account's reports key when it has one).
SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, std::stop_token stop);
SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, const SyncProgress& progress, std::stop_token stop);

// Downloads, unpacks and reads the daily report of `day`. Throws only CancellationError.
DayOutcome fetchDay(const std::string& day, client::ASCClient& client, const std::string& vendorNumber,
                    std::stop_token stop);

}  // namespace cvn::sales::SalesHistory
