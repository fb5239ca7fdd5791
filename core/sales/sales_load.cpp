#include "core/sales/sales_load.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/api/asc_error.h"
#include "core/client/app_resolver.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/sales/sales_reports.h"

namespace cvn::sales::SalesHistory {

namespace {

// The failure of a load whose cache was started again while it read: the store's notice, told by
// the error in its place.
api::ASCError startedAgain(SalesStore& store) {
  return api::ASCError::invalidInput(store.takeNotice().value_or(
      "The sales cache was found damaged and started again while it was read; try again"));
}

}  // namespace

Load load(const LoadRequest& request, client::ASCClient& reports, client::ASCClient& app, SalesStore& store,
          const RatesReader& rates, const std::function<std::chrono::system_clock::time_point()>& now,
          const SyncProgress& progress, std::stop_token stop) {
  const auto syncPeriod = [&] {
    try {
      return sync(request.vendorNumber, request.days + windowDays, reports, store, now(), progress, stop);
    } catch (const api::ASCError& error) {
      if (std::optional<api::ASCError> refusal = SalesReports::keyRefusal(error, request.hasReportsKey)) {
        throw *refusal;
      }
      throw;
    }
  };
  SyncResult synced;
  if (request.sync) synced = syncPeriod();

  Load result;
  std::map<std::string, double> rateTable;
  try {
    if (rates) rateTable = rates(stop);
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    result.ratesError = error.what();
  } catch (...) {
    result.ratesError = "Unknown error";
  }
  // Without the SKU the summary finds it in the app's own rows.
  std::optional<std::string> sku;
  try {
    sku = client::AppResolver::sku(request.appID, app, stop);
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    platform::passOutOfMemory();
  }
  const std::vector<Change> changes = appliedChanges(request.appID, request.changeSetFolder);
  const auto summarise = [&] {
    return summary(request.appID, sku, request.days, request.vendorNumber, store, rateTable, changes, now());
  };
  int generation = store.generation();
  result.summary = summarise();
  if (store.generation() != generation) {
    // The cache was found damaged during the read and started again: the summary listed the
    // damaged file's days with the new, empty cache's rows. The new cache is filled and read again;
    // without a sync, or when it is found damaged again, there is nothing true to show.
    if (!request.sync) throw startedAgain(store);
    synced = syncPeriod();
    generation = store.generation();
    result.summary = summarise();
    if (store.generation() != generation) throw startedAgain(store);
  }
  result.failedDays = static_cast<int>(synced.failed.size());
  if (!synced.failed.empty()) {
    // The earliest failed day (the map is ordered by date).
    const auto& [day, reason] = *synced.failed.begin();
    if (result.summary.daily.empty()) {
      throw api::ASCError::transport("No daily sales report could be downloaded: " + reason);
    }
    result.failedDay = day;
    result.failureReason = reason;
  }
  // Taken last: a load that fails leaves the notice to the next one.
  result.cacheNotice = store.takeNotice();
  return result;
}

}  // namespace cvn::sales::SalesHistory
