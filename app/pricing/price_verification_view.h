#pragma once
// PriceVerifyView: the "Verify" tool of the pricing section. On "Verify" it reads the market data
// and the live prices of every subscription and in-app purchase on a worker and checks them in
// the eight sample markets against the purchasing-power rule, with the floor and level the
// purchasing-power planner shares through the preferences (read at the press). It shows one row per
// product, sorted inside its model: kind, US price and "Correct" or the issues found. Nothing runs
// until the button is pressed; the verification ends with the view. It only reads. GUI thread
// only.

#include <stop_token>
#include <vector>

#include <QCollatorSortKey>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/widgets/sorted_table_model.h"
#include "core/client/app_resolver.h"
#include "core/pricing/price_verification.h"

class QPushButton;
class QTableView;
class QVBoxLayout;

namespace cvn::app {

class AppModel;

// The verified products, sorted by product ID at first; each column sorts by what it shows (the
// US price by its number, absent as -1, so such rows come first).
class PriceVerifyTableModel : public SortedTableModel {
  Q_OBJECT

 public:
  enum Column { product, kind, usPrice, result, kColumns };

  explicit PriceVerifyTableModel(QObject* parent = nullptr);

  void setRows(std::vector<pricing::SubscriptionPricing::VerifyRow> rows);
  const pricing::SubscriptionPricing::VerifyRow& rowAt(int row) const {
    return rows_[static_cast<std::size_t>(sourceRow(row))];
  }

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 protected:
  int sourceRowCount() const override { return static_cast<int>(rows_.size()); }
  bool lessThan(int column, int a, int b) const override;

 private:
  std::vector<pricing::SubscriptionPricing::VerifyRow> rows_;
  std::vector<double> prices_;
  std::vector<QString> texts_[kColumns];  // the product, kind and result texts
  std::vector<QCollatorSortKey> keys_[kColumns];
};

class PriceVerifyView : public QWidget {
  Q_OBJECT

 public:
  using Rows = std::vector<pricing::SubscriptionPricing::VerifyRow>;

  // Named objects: "headerText", "verifyButton", "resultsTable"; the panels "idlePanel",
  // "loadingPanel" and the EmptyStateView "failedPanel".
  PriceVerifyView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);
  ~PriceVerifyView() override;

  const Loadable<Rows>& rows() const { return rows_; }
  PriceVerifyTableModel& tableModel() const { return *tableModel_; }

  // Verifies with the current floor and level (the "Verify" button); nothing while one runs.
  void verify();

 signals:
  // After rows changed.
  void stateChanged();

 private:
  void setRows(Loadable<Rows> rows);
  void showRows();

  AppModel& model_;
  client::AppRef app_;
  Loadable<Rows> rows_;
  std::stop_source lifetime_;

  QPushButton* verifyButton_ = nullptr;
  QVBoxLayout* areaLayout_ = nullptr;
  QWidget* panel_ = nullptr;
  QTableView* table_ = nullptr;
  PriceVerifyTableModel* tableModel_ = nullptr;
};

}  // namespace cvn::app
