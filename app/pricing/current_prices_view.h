#pragma once
// CurrentPricesView: the "Current Prices" tool of the pricing section. When first shown it reads
// today's prices of the app, its in-app purchases and its subscriptions on a worker (the load ends
// with the view: it is cancelled and its result dropped when the view goes away) and shows the
// chosen item's price in every territory as a table sorted inside its model: currency, price,
// whether it is custom or Apple's automatic price, and the next scheduled price. Loading never
// resets the chosen item or the sort. It only reads. GUI thread only.

#include <string>
#include <vector>

#include <QCollatorSortKey>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/model/scoped_task.h"
#include "app/widgets/sorted_table_model.h"
#include "core/client/app_resolver.h"
#include "core/pricing/price_report.h"

class QComboBox;
class QTableView;
class QVBoxLayout;

namespace cvn::app {

class AccountsModel;

// One item's territory prices, sorted by the territory label at first; each column sorts by what
// it shows (the price by its number, absent and unreadable prices as -1, so they come first).
class CurrentPricesTableModel : public SortedTableModel {
  Q_OBJECT

 public:
  enum Column { territory, currency, price, kind, scheduled, kColumns };

  explicit CurrentPricesTableModel(QObject* parent = nullptr);

  // Shows `prices`, sorted by the current column and order.
  void setPrices(std::vector<pricing::TerritoryPrice> prices);
  // The price shown at `row`.
  const pricing::TerritoryPrice& priceAt(int row) const { return prices_[static_cast<std::size_t>(sourceRow(row))]; }

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 protected:
  int sourceRowCount() const override { return static_cast<int>(prices_.size()); }
  bool lessThan(int column, int a, int b) const override;

 private:
  std::vector<pricing::TerritoryPrice> prices_;
  std::vector<double> numbers_;
  // The text columns' cells, and their collation keys, in data order.
  std::vector<QString> texts_[kColumns];
  std::vector<QCollatorSortKey> keys_[kColumns];
};

class CurrentPricesView : public QWidget {
  Q_OBJECT

 public:
  // Named objects: "itemPicker", "pricesTable"; the panels "loadingPanel" and the EmptyStateView
  // "failedPanel".
  CurrentPricesView(AccountsModel& accounts, client::AppRef app, QWidget* parent = nullptr);
  ~CurrentPricesView() override;

  const Loadable<pricing::PriceReport>& report() const { return report_; }
  // The index of the shown item in the report's items (the table shows only for a valid one).
  int selected() const { return selected_; }
  void setSelected(int index);
  CurrentPricesTableModel& tableModel() const { return *tableModel_; }

 signals:
  // After report or selected changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void load(std::stop_token stop);
  void setReport(Loadable<pricing::PriceReport> report);
  void showReport();
  void showSelected();

  AccountsModel& accounts_;
  client::AppRef app_;
  Loadable<pricing::PriceReport> report_;
  int selected_ = 0;
  ScopedTask<std::string> loadTask_;

  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;  // the picker and the table, while loaded
  QWidget* panel_ = nullptr;    // the progress or failure panel otherwise
  QComboBox* picker_ = nullptr;
  QTableView* table_ = nullptr;
  CurrentPricesTableModel* tableModel_ = nullptr;
};

}  // namespace cvn::app
