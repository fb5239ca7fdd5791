// AppModel: the selected account's vendor number and the sales of one app: the daily reports
// synced into the one sales cache through the reports client, then summarised with the day's
// exchange rates, the app's SKU and the changes applied from this computer.

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "app/app_model.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"
#include "core/client/vendor_numbers.h"
#include "core/platform/system_log.h"
#include "core/pricing/exchange_rates.h"
#include "core/sales/sales_sync.h"

namespace cvn::app {

namespace {

template <class E>
void fail(const Done<SalesLoad>& done, E error) {
  done(Outcome<SalesLoad>::failure(std::make_exception_ptr(std::move(error))));
}

// `read()`, or nullopt when it fails: rates and the SKU only refine the summary. Cancellation is
// passed on.
template <class F>
auto optionally(F read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string AppModel::vendorNumber() const {
  (void)vendorRevision_;  // the number lives in preferences; vendorRevision is what observers watch
  const std::optional<client::Account> account = selectedAccount();
  if (!account) return {};
  try {
    return client::VendorNumbers::vendorNumber(account->credentials.keyID, preferences_).value_or("");
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not read the vendor number: ") + error.what());
    return {};
  }
}

void AppModel::setVendorNumber(const std::string& number) {
  const std::optional<client::Account> account = selectedAccount();
  if (!account) return;
  try {
    client::VendorNumbers::setVendorNumber(number, account->credentials.keyID, preferences_);
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not save the vendor number: ") + error.what());
  }
  // Even an unchanged number counts: downloads load again.
  setVendorRevision(vendorRevision_ + 1);
  setDownloads(Loadable<Downloads>::idle());
}

void AppModel::loadSales(const std::string& appID, int days, Done<SalesLoad> done, std::stop_token stop) {
  // Everything up to the sync happens now, so that a second load started meanwhile finds the
  // cache this one opened.
  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    return later([done = std::move(done)] { done(Outcome<SalesLoad>::failure(noAccountError())); });
  }
  std::shared_ptr<client::ASCClient> accountClient = client(*account);
  const std::string vendor = vendorNumber();
  if (vendor.empty()) {
    return later([done = std::move(done)] {
      fail(done, api::ASCError::invalidInput("Add your vendor number to see downloads"));
    });
  }
  std::shared_ptr<sales::SalesStore> store = salesStore_;
  if (!store) {
    try {
      // A rebuild of the demo folder under way at start ends first (a moment), so that it does not
      // delete the cache just opened.
      demo::DemoMode::holdFolder(folders_, client::DemoMode::isEnabled(), {});
      store = sales::SalesStore::open(sales::SalesStore::defaultURL(folders_, client::DemoMode::isEnabled()));
    } catch (...) {
      // salesStore stays none: the next load tries again.
      return later([done = std::move(done), error = std::current_exception()] {
        done(Outcome<SalesLoad>::failure(error));
      });
    }
  }
  setSalesStore(store);
  std::shared_ptr<client::ASCClient> reports = reportsClient(*account);
  const bool hasReportsKey = account->reportsCredentials.has_value();
  const std::filesystem::path changeSetFolder =
      changes::FileChangeSetStore::defaultDirectory(folders_, client::DemoMode::isEnabled());

  runInBackground<SalesLoad>(
      std::move(stop),
      [vendor, days, appID, reports, accountClient, store, hasReportsKey, changeSetFolder, now = now_,
       environment = environment_, transport = transport_, folders = folders_](std::stop_token token) {
        const auto demoFolder = demo::DemoMode::holdFolder(folders, client::DemoMode::isEnabled(), token);
        sales::SalesHistory::SyncResult synced;
        try {
          synced = sales::SalesHistory::sync(vendor, days + sales::SalesHistory::windowDays, *reports, *store, now(),
                                             token);
        } catch (const api::ASCError& error) {
          if (std::optional<api::ASCError> refusal = sales::SalesReports::keyRefusal(error, hasReportsKey)) {
            throw *refusal;
          }
          throw;
        }
        const std::map<std::string, double> rates =
            optionally([&] { return pricing::ExchangeRates::load(environment, *transport, now(), token).rates; })
                .value_or(std::map<std::string, double>{});
        const std::optional<std::string> sku =
            optionally([&] { return client::AppResolver::sku(appID, *accountClient, token); }).value_or(std::nullopt);
        const std::vector<sales::SalesHistory::Change> changes =
            sales::SalesHistory::appliedChanges(appID, changeSetFolder);
        SalesLoad load;
        load.summary = sales::SalesHistory::summary(appID, sku, days, vendor, *store, rates, changes, now());
        load.cacheNotice = store->takeNotice();
        load.failedDays = static_cast<int>(synced.failed.size());
        if (!synced.failed.empty()) {
          // The earliest failed day (the map is ordered by date).
          const std::string& reason = synced.failed.begin()->second;
          if (load.summary.daily.empty()) {
            throw api::ASCError::transport("No daily sales report could be downloaded: " + reason);
          }
          load.failureReason = reason;
        }
        return load;
      },
      [done = std::move(done)](const Outcome<SalesLoad>& loaded) { done(loaded); });
}

}  // namespace cvn::app
