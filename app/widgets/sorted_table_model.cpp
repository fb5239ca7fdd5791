/*
 * Sorts a table by permuting row numbers while the data stays in place: order_ holds the source
 * row for each visible row. Subclasses supply the source row count and the comparison.
 */
#include "app/widgets/sorted_table_model.h"

#include <algorithm>
#include <numeric>

namespace cvn::app {

int SortedTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

void SortedTableModel::sort(int column, Qt::SortOrder order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Copied before sortRows overwrites it, to learn which source row each persistent index pointed
  // at. The source rows must be the same as at the last sorting.
  std::vector<int> oldOrder = order_;
  sortColumn_ = column;
  sortOrder_ = order;
  sortRows();
  // Keep the selection on the same data rows.
  std::vector<int> position(order_.size());
  // Inverts the order: with order_ {2, 0, 1}, source row 2 is now at position 0, row 0 at 1 and
  // row 1 at 2.
  for (std::size_t i = 0; i < order_.size(); ++i) position[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
  QModelIndexList after;
  for (const QModelIndex& index : before) {
    const int source = oldOrder[static_cast<std::size_t>(index.row())];
    after.push_back(this->index(position[static_cast<std::size_t>(source)], index.column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Emits no signal, so the caller has to announce the change to the views.
void SortedTableModel::resort() { sortRows(); }

void SortedTableModel::sortRows() {
  order_.resize(static_cast<std::size_t>(sourceRowCount()));
  std::iota(order_.begin(), order_.end(), 0);
  if (sortColumn_ < 0) return;
  const int column = sortColumn_;
  if (sortOrder_ == Qt::AscendingOrder) {
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return lessThan(column, a, b); });
  } else {
    // Swapping the arguments, unlike reversing the result, keeps equal rows in source order.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return lessThan(column, b, a); });
  }
}

std::vector<QCollatorSortKey> SortedTableModel::collationKeys(const std::vector<QString>& texts) {
  QCollator collator;
  // Digits compare as numbers, so "item 9" sorts before "item 10".
  collator.setNumericMode(true);
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const QString& text : texts) keys.push_back(collator.sortKey(text));
  return keys;
}

}  // namespace cvn::app
