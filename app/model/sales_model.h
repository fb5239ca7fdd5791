#pragma once
// SalesModel: the selected account's vendor number and the sales of one app: the daily reports
// synced into the one sales cache through the reports client, then summarised with the day's
// exchange rates, the app's SKU and the changes applied from this computer. Part of AppModel;
// works on the selected account of AccountsModel.
//
// Lives on the GUI thread; its core work runs in the background and its results come back to the
// GUI thread unless the model is gone by then. Observing as AccountsModel's fields: writing stores,
// then emits changed(Field); equal writes of vendorRevision notify nobody, salesStore always
// notifies.

#include <memory>
#include <stop_token>
#include <string>

#include <QObject>

#include "app/model/model_work.h"
#include "app/model/outcome.h"
#include "core/sales/sales_load.h"
#include "core/sales/sales_store.h"

namespace cvn::app {

class AccountsModel;
struct ModelSeams;

// What loading one app's sales gives the sales screen.
using SalesLoad = sales::SalesHistory::Load;

class SalesModel final : public QObject {
  Q_OBJECT

 public:
  enum class Field { vendorRevision, salesStore };
  Q_ENUM(Field)

  SalesModel(ModelSeams& seams, AccountsModel& accounts, QObject* parent = nullptr);
  // Cancels the work under way; its results are dropped.
  ~SalesModel() override;

  int vendorRevision() const { return vendorRevision_; }
  const std::shared_ptr<sales::SalesStore>& salesStore() const { return salesStore_; }

  // The selected account's vendor number; empty without one (reading it depends on vendorRevision).
  std::string vendorNumber() const;
  // Stores the number for the selected account (nothing without one), bumps vendorRevision and
  // emits vendorNumberSet, even when the number is unchanged.
  void setVendorNumber(const std::string& number);

  // Syncs and summarises one app's sales over `days` days.
  void loadSales(const std::string& appID, int days, Done<SalesLoad> done = {}, std::stop_token stop = {});

 signals:
  void changed(cvn::app::SalesModel::Field field);
  // A vendor number was stored (after vendorRevision changed): what it sorts loads again.
  void vendorNumberSet();

 private:
  void setVendorRevision(int revision);
  void setSalesStore(std::shared_ptr<sales::SalesStore> store);

  ModelSeams& seams_;
  AccountsModel& accounts_;
  int vendorRevision_ = 0;
  std::shared_ptr<sales::SalesStore> salesStore_;

  ModelWork work_{this};
};

}  // namespace cvn::app
