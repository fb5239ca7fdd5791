/*
 * Keeps the vendor number of the selected account and loads sales for one app. loadSales() gathers
 * the account, clients, vendor number and cache on the calling thread, then syncs and summarises
 * in the background from copies of them. The cache is opened by the first load that needs it and
 * kept in salesStore_ for later ones. Storing a vendor number raises vendorRevision_, which tells
 * observers to read the number again.
 */
#include "app/model/sales_model.h"

#include <exception>
#include <string>
#include <utility>

#include "app/model/accounts_model.h"
#include "app/model/model_seams.h"
#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_folder.h"
#include "core/platform/system_log.h"
#include "core/pricing/exchange_rates.h"

namespace cvn::app {

namespace {

// Takes the error by value with its concrete type, because make_exception_ptr stores the static
// type and would slice an object passed as its base.
template <class E>
void fail(const Done<SalesLoad>& done, E error) {
  done(Outcome<SalesLoad>::failure(std::make_exception_ptr(std::move(error))));
}

}  // namespace

SalesModel::SalesModel(ModelSeams& seams, AccountsModel& accounts, QObject* parent)
    : QObject(parent), seams_(seams), accounts_(accounts) {}

SalesModel::~SalesModel() = default;

void SalesModel::setVendorRevision(int revision) {
  if (revision == vendorRevision_) return;
  vendorRevision_ = revision;
  emit changed(Field::vendorRevision);
}

// Notifies even when the store is the same one, which happens on each load after the first.
void SalesModel::setSalesStore(std::shared_ptr<sales::SalesStore> store) {
  salesStore_ = std::move(store);
  emit changed(Field::salesStore);
}

std::string SalesModel::vendorNumber() const {
  (void)vendorRevision_;  // the number lives in preferences; vendorRevision is what observers watch
  const std::optional<client::Account> account = accounts_.selectedAccount();
  if (!account) return {};
  try {
    // A number never set and one that cannot be read both come back empty. The second is only
    // logged, so loadSales() answers both with the request to add a vendor number.
    return client::VendorNumbers::vendorNumber(account->credentials.keyID, seams_.preferences).value_or("");
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not read the vendor number: ") + error.what());
    return {};
  }
}

void SalesModel::setVendorNumber(const std::string& number) {
  const std::optional<client::Account> account = accounts_.selectedAccount();
  if (!account) return;
  try {
    client::VendorNumbers::setVendorNumber(number, account->credentials.keyID, seams_.preferences);
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not save the vendor number: ") + error.what());
  }
  // Even an unchanged number counts: downloads load again.
  setVendorRevision(vendorRevision_ + 1);
  emit vendorNumberSet();
}

void SalesModel::loadSales(const std::string& appID, int days, Done<SalesLoad> done, std::stop_token stop) {
  // Captures the arguments by reference, so this body has to run before loadSales() returns;
  // whatever goes on to later or background work is copied or moved.
  work_.start(std::move(done), [&](Done<SalesLoad> done) {
    // Everything up to the sync happens now, so that a second load started meanwhile finds the
    // cache this one opened.
    const std::optional<client::Account> account = accounts_.selectedAccount();
    if (!account) {
      return work_.later([done = std::move(done)] { done(Outcome<SalesLoad>::failure(noAccountError())); });
    }
    std::shared_ptr<client::ASCClient> accountClient = accounts_.client(*account);
    const std::string vendor = vendorNumber();
    if (vendor.empty()) {
      return work_.later([done = std::move(done)] {
        fail(done, api::ASCError::invalidInput("Add your vendor number to see downloads"));
      });
    }
    std::shared_ptr<sales::SalesStore> store = salesStore_;
    if (!store) {
      try {
        // A rebuild of the demo folder under way at start ends first (a moment), so that it does not
        // delete the cache just opened.
        demo::DemoMode::holdFolder(seams_.folders, client::DemoMode::isEnabled(), {});
        store = sales::SalesStore::open(sales::SalesStore::defaultURL(seams_.folders, client::DemoMode::isEnabled()));
      } catch (...) {
        // salesStore stays none: the next load tries again.
        return work_.later([done = std::move(done), error = std::current_exception()] {
          done(Outcome<SalesLoad>::failure(error));
        });
      }
    }
    // Stored before the background work starts, so a second load reuses this cache and does not
    // open another.
    setSalesStore(store);
    std::shared_ptr<client::ASCClient> reports = accounts_.reportsClient(*account);

    sales::SalesHistory::LoadRequest request{.appID = appID,
                                             .days = days,
                                             .vendorNumber = vendor,
                                             .hasReportsKey = account->reportsCredentials.has_value(),
                                             .changeSetFolder = changes::FileChangeSetStore::defaultDirectory(
                                                 seams_.folders, client::DemoMode::isEnabled())};
    // Everything from the seams is copied into the work, so the background thread never reads
    // seams_ itself.
    work_.run<SalesLoad>(
        std::move(stop),
        [request = std::move(request), reports, accountClient, store, now = seams_.now,
         environment = seams_.environment, transport = seams_.transport,
         folders = seams_.folders](std::stop_token token) {
          // The named local keeps the hold until the load has returned.
          const auto demoFolder = demo::DemoMode::holdFolder(folders, client::DemoMode::isEnabled(), token);
          // Refers to the enclosing lambda's captures, so it is valid only during the load call
          // below. The time is read when the rates are asked for, not when the load was started.
          const sales::SalesHistory::RatesReader rates = [&](std::stop_token stop) {
            return pricing::ExchangeRates::load(environment, *transport, now(), stop).rates;
          };
          return sales::SalesHistory::load(request, *reports, *accountClient, *store, rates, now, {}, token);
        },
        [done = std::move(done)](const Outcome<SalesLoad>& loaded) { done(loaded); });
  });
}

}  // namespace cvn::app
