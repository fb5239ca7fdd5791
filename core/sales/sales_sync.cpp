#include "core/sales/sales_sync.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>

#include "core/platform/concurrent_map.h"
#include "core/platform/cancellation.h"
#include "core/sales/daily_report.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"

namespace cvn::sales::SalesHistory {

namespace {

constexpr std::chrono::seconds kRecheckAfter{86'400};
constexpr int kRecheckWindowDays = 30;
// Reports of the three most recent days may still be missing; from this day back a missing
// report means a day without sales.
constexpr int kCutoffDays = 4;

bool isStatus(const api::ASCError& error, int status) {
  return error.kind() == api::ASCError::Kind::api && error.status() == status;
}

}  // namespace

DayOutcome fetchDay(const std::string& day, client::ASCClient& client, const std::string& vendorNumber,
                    std::stop_token stop) {
  try {
    const std::string body = client.getData(client::Endpoint::salesReport("DAILY", day, vendorNumber),
                                            SalesReports::kAccept, SalesReports::kTimeout, stop);
    return DayOutcome{day, parseReport(SalesReports::gunzip(body), day)};
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const api::ASCError& error) {
    if (isStatus(error, 404)) return DayOutcome{day, NoReport{}};
    return DayOutcome{day, error};
  } catch (const std::exception& error) {
    return DayOutcome{day, api::ASCError::transport(error.what())};
  }
}

SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, std::stop_token stop) {
  return sync(vendorNumber, days, client, store, now, SyncProgress(), std::move(stop));
}

SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, const SyncProgress& progress, std::stop_token stop) {
  // Days stored without rows lately get a fresh look once a day: their report may have come late.
  const std::set<std::string> recheck =
      store.recheckDays(vendorNumber, pacificDate(now, -kRecheckWindowDays), now - kRecheckAfter);
  std::set<std::string> known = store.knownDays(vendorNumber);
  for (const std::string& day : recheck) known.erase(day);

  const int n = std::clamp(days, 1, maxDays);
  std::vector<std::string> wanted;
  for (int offset = 1; offset <= n; ++offset) {
    std::string day = pacificDate(now, -offset);
    if (!known.contains(day)) wanted.push_back(std::move(day));
  }

  std::atomic<std::size_t> finished{0};
  if (progress && !wanted.empty()) progress(0, wanted.size());
  const std::vector<DayOutcome> outcomes = platform::concurrentMap(
      wanted, kConcurrentDownloads,
      [&](const std::string& day, std::stop_token childStop) {
        DayOutcome outcome = fetchDay(day, client, vendorNumber, std::move(childStop));
        if (progress) progress(++finished, wanted.size());
        return outcome;
      },
      stop);

  const std::string cutoff = pacificDate(now, -kCutoffDays);
  SyncResult result;
  for (const DayOutcome& outcome : outcomes) {
    if (const auto* error = std::get_if<api::ASCError>(&outcome.result)) {
      // A refused key fails every day alike: the sync ends, days written so far stay.
      if (isStatus(*error, 401) || isStatus(*error, 403)) throw *error;
      result.failed[outcome.day] = error->errorDescription();
    } else if (const auto* rows = std::get_if<std::vector<SalesRow>>(&outcome.result)) {
      store.replaceDayLocked(vendorNumber, outcome.day, *rows, now);
      ++result.fetched;
    } else if (outcome.day > cutoff) {
      ++result.pending;  // nothing written: the next sync asks again
    } else {
      store.replaceDayLocked(vendorNumber, outcome.day, {}, now);
      ++result.fetched;
    }
  }
  return result;
}

}  // namespace cvn::sales::SalesHistory
