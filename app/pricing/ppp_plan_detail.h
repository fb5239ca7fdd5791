#pragma once
// The views of one purchasing-power item plan: PPPChangeTableModel (the territory changes as a
// table sorted inside the model; by Change ascending at first, so the largest cuts come first),
// ChangeBarDelegate (the Change column's percentage and its 60-point bar), and PlanDetail (the
// metric cards, on further lines where one is too narrow, and the table, or the panel that says
// why there is nothing to list). They only
// display a plan; the sort order is theirs and survives a change of plan. GUI thread only.

#include <vector>

#include <QCollatorSortKey>
#include <QStyledItemDelegate>
#include <QWidget>

#include "app/widgets/sorted_table_model.h"
#include "core/pricing/ppp.h"

class QTableView;
class QVBoxLayout;

namespace cvn::app {

class PPPChangeTableModel : public SortedTableModel {
  Q_OBJECT

 public:
  enum Column { territory, currency, from, to, inUSD, change, notes, kColumns };
  // The change's percentage, for the bar delegate.
  static constexpr int percentRole = Qt::UserRole + 1;

  explicit PPPChangeTableModel(QObject* parent = nullptr);

  // Shows `changes`, sorted by the current column and order.
  void setChanges(std::vector<pricing::PPP::Change> changes);
  // The change shown at `row`.
  const pricing::PPP::Change& changeAt(int row) const { return changes_[static_cast<std::size_t>(sourceRow(row))]; }

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 protected:
  int sourceRowCount() const override { return static_cast<int>(changes_.size()); }
  bool lessThan(int column, int a, int b) const override;

 private:
  std::vector<pricing::PPP::Change> changes_;
  std::vector<QString> labels_;
  std::vector<QString> notes_;
  std::vector<QCollatorSortKey> labelKeys_;
  std::vector<QCollatorSortKey> noteKeys_;
  std::vector<QCollatorSortKey> currencyKeys_;
};

// Paints the Change cell: the percentage (one fraction digit, right-aligned in 48 points), 8
// points, then the bar: a 60 x 5 track with a fill of changeBarWidth(percent), green for a cut and
// orange otherwise.
class ChangeBarDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PlanDetail : public QWidget {
  Q_OBJECT

 public:
  // Named objects: "planMetrics", "changeTable", and the EmptyStateView "planEmpty".
  explicit PlanDetail(QWidget* parent = nullptr);

  // Shows `plan`, made with `maxLevel`, keeping the table's sort order.
  void setPlan(const pricing::PPP::ItemPlan& plan, double maxLevel);
  PPPChangeTableModel& tableModel() const { return *model_; }

 private:
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QTableView* table_ = nullptr;
  PPPChangeTableModel* model_ = nullptr;
};

}  // namespace cvn::app
