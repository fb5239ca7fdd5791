#pragma once
// SortedTableModel: a table model that sorts its own rows instead of sitting behind a
// QSortFilterProxyModel. Rows are kept as positions into the data in its original order, and
// every sort is a std::stable_sort of that original order, so rows that tie on the sort column
// stay in the data's order (a proxy re-sorts the previous order and loses it). Subclasses compare
// two original rows by a column; compareTexts() orders texts as the user's language does, with
// collation keys built once per data set. GUI thread only.

#include <vector>

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

namespace cvn::app {

class SortedTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  // Stable-sorts the original order by `column`; the view's header calls it on a click.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortOrder_; }

 protected:
  // The number of rows of the data, in its original order.
  virtual int sourceRowCount() const = 0;
  // Whether original row `a` sorts before original row `b` by `column`, ascending.
  virtual bool lessThan(int column, int a, int b) const = 0;
  // The original row shown at `row`.
  int sourceRow(int row) const { return order_[static_cast<std::size_t>(row)]; }
  // Call inside begin/endResetModel after the data changed: the rows are sorted again by the
  // current column and order.
  void resort();

  // Collation keys of `texts`, in the user's language, for compareTexts.
  static std::vector<QCollatorSortKey> collationKeys(const std::vector<QString>& texts);

 private:
  void sortRows();

  std::vector<int> order_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace cvn::app
