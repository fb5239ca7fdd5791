#pragma once
// SalesHistory::load: one app's sales as the sales screen and `cvn sales summary` show them. It
// brings the sales cache up to date for the period and the 14 days before it, reads the exchange
// rates, the app's SKU and the changes applied from this computer, and summarises the cache.
// Blocking; meant for a worker thread. Thread-safe as far as its arguments are (the store guards
// itself; clients may be shared).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "core/client/asc_client.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_summary.h"
#include "core/sales/sales_sync.h"

namespace cvn::sales::SalesHistory {

// The period, in days, that the sales screen and `cvn sales summary` show unless told otherwise.
inline constexpr int defaultDays = 30;

struct LoadRequest {
  std::string appID{};
  int days = defaultDays;                   // the period
  std::string vendorNumber{};
  bool hasReportsKey = false;               // words a refusal of the reports client
  bool sync = true;                         // false: the cache as it is, nothing downloaded
  std::filesystem::path changeSetFolder{};  // where the applied changes are read from
};

// The exchange rates to convert proceeds with (units of a currency per US dollar). An error
// other than cancellation only leaves proceeds in other currencies than US dollars unconverted.
using RatesReader = std::function<std::map<std::string, double>(std::stop_token)>;

struct Load {
  Summary summary{};
  int failedDays = 0;                         // days whose report failed to download in this load
  std::optional<std::string> failureReason{};  // the failure text of the earliest of them
  std::optional<std::string> failedDay{};      // and its day
  std::optional<std::string> cacheNotice{};    // the sales cache was damaged, moved aside and started again
  std::optional<std::string> ratesError{};     // why there are no exchange rates, when there are none

  bool operator==(const Load&) const = default;
};

// Syncs `request.days` + windowDays days (sync clamps them to maxDays) through `reports` (the
// account's reports key when it has one), then reads the rates, the app's SKU through `app` (the
// account's own key) and the applied changes, and returns the summary. Throws:
// - ASCError invalidCredentials naming the key (SalesReports::keyRefusal) when App Store Connect
//   refuses the reports;
// - ASCError transport "No daily sales report could be downloaded: <reason>" when days failed and
//   the period has no stored day;
// - ASCError invalidInput with the cache's notice when the cache is found damaged while the summary
//   reads it and is not filled again (no sync asked for, or damaged once more): a cache found
//   damaged then is moved aside, synced and read again, never shown empty in place of its days;
// - the sync's, the cache's and the summary's other errors, and CancellationError.
// A failed rate or SKU read is no error. `now` is read anew for the sync, the rates and the summary.
Load load(const LoadRequest& request, client::ASCClient& reports, client::ASCClient& app, SalesStore& store,
          const RatesReader& rates, const std::function<std::chrono::system_clock::time_point()>& now,
          const SyncProgress& progress, std::stop_token stop);

}  // namespace cvn::sales::SalesHistory
