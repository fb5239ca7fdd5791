#pragma once
// The sales section's table of territories: one row per country of the period with its
// first-time downloads and its proceeds in US dollars, sortable by any column. Rows sort by a list
// of keys (ties go to the next key); a header click puts its column first (reversing it when it
// was first already) and keeps the other keys behind it. Names sort as the user's language orders
// them, numbers by their values, never by their texts. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QByteArray>
#include <QTableView>

#include "app/sales/sales_format_rules.h"
#include "core/sales/sales_summary.h"

namespace cvn::app {

struct TerritoryRow {
  std::string id;        // the report's country code
  QString name;          // "<region name> (<code>)", or the code alone
  std::int64_t downloads = 0;
  double proceeds = 0;   // US dollars
};

// The rows of `territories`, in their order.
std::vector<TerritoryRow> territoryRows(const std::vector<sales::SalesHistory::Territory>& territories,
                                        const SalesFormat& format);

enum class TerritoryColumn { name = 0, downloads = 1, proceeds = 2 };

struct TerritorySortKey {
  TerritoryColumn column;
  Qt::SortOrder order;

  bool operator==(const TerritorySortKey&) const = default;
};
using TerritoryOrder = std::vector<TerritorySortKey>;

// What every new sales screen starts from: most downloads first.
inline TerritoryOrder defaultTerritoryOrder() { return {{TerritoryColumn::downloads, Qt::DescendingOrder}}; }

class TerritoryTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  TerritoryTableModel(std::vector<TerritoryRow> rows, TerritoryOrder order, SalesFormat format,
                      QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the cell's text; Qt::UserRole: the value it sorts by (name, downloads, dollars).
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // `column` becomes the first key with `order`; the earlier keys of other columns follow.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  const TerritoryOrder& order() const { return order_; }
  // The row shown at `row`.
  const TerritoryRow& row(int row) const { return rows_[shown_[static_cast<std::size_t>(row)]]; }

 signals:
  void orderChanged(const cvn::app::TerritoryOrder& order);

 private:
  void sortRows();

  std::vector<TerritoryRow> rows_;
  std::vector<QByteArray> nameKeys_;  // collation keys, by index of rows_
  std::vector<std::size_t> shown_;          // indices of rows_ in display order
  TerritoryOrder order_;
  SalesFormat format_;
};

// The table itself: the columns "Territory", "Downloads" (100 wide) and "Proceeds" (110), the
// number columns wider where their headers need it at a larger text size, at least 160 high.
class TerritoryTable final : public QTableView {
  Q_OBJECT
 public:
  TerritoryTable(const sales::SalesHistory::Summary& summary, TerritoryOrder order, const SalesFormat& format,
                 QWidget* parent = nullptr);

  TerritoryTableModel& rows() const { return *model_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fitNumberColumns();

  TerritoryTableModel* model_ = nullptr;
};

}  // namespace cvn::app
