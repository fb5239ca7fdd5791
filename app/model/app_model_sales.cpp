// AppModel: the selected account's vendor number and the sales of one app: the daily reports
// synced into the one sales cache through the reports client, then summarised with the day's
// exchange rates, the app's SKU and the changes applied from this computer.

#include <exception>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"
#include "core/client/vendor_numbers.h"
#include "core/platform/system_log.h"
#include "core/pricing/exchange_rates.h"
#include "core/sales/sales_load.h"

namespace cvn::app {

namespace {

template <class E>
void fail(const Done<SalesLoad>& done, E error) {
  done(Outcome<SalesLoad>::failure(std::make_exception_ptr(std::move(error))));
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

  sales::SalesHistory::LoadRequest request{.appID = appID,
                                           .days = days,
                                           .vendorNumber = vendor,
                                           .hasReportsKey = account->reportsCredentials.has_value(),
                                           .changeSetFolder = changes::FileChangeSetStore::defaultDirectory(
                                               folders_, client::DemoMode::isEnabled())};
  runInBackground<SalesLoad>(
      std::move(stop),
      [request = std::move(request), reports, accountClient, store, now = now_, environment = environment_,
       transport = transport_, folders = folders_](std::stop_token token) {
        const auto demoFolder = demo::DemoMode::holdFolder(folders, client::DemoMode::isEnabled(), token);
        const sales::SalesHistory::RatesReader rates = [&](std::stop_token stop) {
          return pricing::ExchangeRates::load(environment, *transport, now(), stop).rates;
        };
        return sales::SalesHistory::load(request, *reports, *accountClient, *store, rates, now, {}, token);
      },
      [done = std::move(done)](const Outcome<SalesLoad>& loaded) { done(loaded); });
}

}  // namespace cvn::app
