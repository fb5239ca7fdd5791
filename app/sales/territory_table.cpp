/*
 * Turns a summary's territories into rows and shows them in a table that sorts by several keys.
 * territoryRows builds the rows once, and the model then leaves them where they are: sorting
 * rewrites only the key list order_ and the index list shown_, and data() reaches a cell through
 * row(), which goes by shown_. The table owns its model as a QObject child, and its header drives
 * the model's sort() once sorting is enabled.
 */
#include "app/sales/territory_table.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <QEvent>
#include <QHeaderView>

namespace cvn::app {

std::vector<TerritoryRow> territoryRows(const std::vector<sales::SalesHistory::Territory>& territories,
                                        const SalesFormat& format) {
  std::vector<TerritoryRow> rows;
  rows.reserve(territories.size());
  for (const sales::SalesHistory::Territory& territory : territories) {
    const QString code = QString::fromStdString(territory.country);
    const QString region = format.regionName(territory.country);
    // The code US with a region name gives "United States (US)"; a code for which the format has
    // no name, such as QX, stands alone.
    const QString name = region.isEmpty() ? code : region + QStringLiteral(" (") + code + QStringLiteral(")");
    rows.push_back({territory.country, name, territory.downloads, territory.proceedsUSD});
  }
  return rows;
}

TerritoryTableModel::TerritoryTableModel(std::vector<TerritoryRow> rows, TerritoryOrder order, SalesFormat format,
                                         QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), order_(std::move(order)), format_(std::move(format)) {
  nameKeys_.reserve(rows_.size());
  // One collation key per row, made once so that comparing names during a sort needs no further
  // collation. The keys go by index of rows_, so rows_ must keep its order and size from here on.
  for (const TerritoryRow& row : rows_) nameKeys_.push_back(format_.collationKey(row.name));
  // sortRows fills shown_ but doesn't resize it, so the size has to be set before the first sort.
  shown_.resize(rows_.size());
  sortRows();
}

int TerritoryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TerritoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TerritoryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TerritoryRow& shown = row(index.row());
  const auto column = static_cast<TerritoryColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      if (column == TerritoryColumn::name) return shown.name;
      if (column == TerritoryColumn::downloads) return format_.integer(static_cast<double>(shown.downloads));
      return format_.usd(shown.proceeds);
    case Qt::UserRole:
      if (column == TerritoryColumn::name) return shown.name;
      if (column == TerritoryColumn::downloads) return QVariant::fromValue<qint64>(shown.downloads);
      return shown.proceeds;
    case Qt::TextAlignmentRole:
      return column == TerritoryColumn::name ? QVariant(Qt::AlignLeading | Qt::AlignVCenter)
                                             : QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TerritoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  const auto column = static_cast<TerritoryColumn>(section);
  if (role == Qt::DisplayRole) {
    if (column == TerritoryColumn::name) return QStringLiteral("Territory");
    if (column == TerritoryColumn::downloads) return QStringLiteral("Downloads");
    return QStringLiteral("Proceeds");
  }
  // A first click on a number column shows the largest first; on names, A to Z.
  if (role == Qt::InitialSortOrderRole) {
    return column == TerritoryColumn::name ? Qt::AscendingOrder : Qt::DescendingOrder;
  }
  return {};
}

void TerritoryTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column > 2) return;
  const TerritorySortKey first{static_cast<TerritoryColumn>(column), order};
  TerritoryOrder keys{first};
  // The older key of the chosen column is dropped, so the column isn't listed twice. With the keys
  // name, proceeds, downloads, a sort by downloads descending gives downloads descending, name,
  // proceeds.
  for (const TerritorySortKey& key : order_) {
    if (key.column != first.column) keys.push_back(key);
  }
  // Compared before keys is moved from. Sorting again by an unchanged first key still sorts the
  // rows but doesn't emit orderChanged.
  const bool changed = keys != order_;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  order_ = std::move(keys);
  sortRows();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // Sent after the layout change, so a receiver that reads the model finds the rows in their new
  // order.
  if (changed) emit orderChanged(order_);
}

void TerritoryTableModel::sortRows() {
  // Starts again from the order of rows_, so rows equal in every key fall back to that order and
  // not to the one last shown: US and BE, both with 30 downloads, stay US, BE when downloads is
  // the only key.
  std::iota(shown_.begin(), shown_.end(), std::size_t{0});
  // -1, 0 or 1: how rows a and b compare ascending by `column`.
  const auto compare = [this](TerritoryColumn column, std::size_t a, std::size_t b) {
    switch (column) {
      case TerritoryColumn::name:
        return nameKeys_[a] < nameKeys_[b] ? -1 : (nameKeys_[b] < nameKeys_[a] ? 1 : 0);
      case TerritoryColumn::downloads:
        return rows_[a].downloads < rows_[b].downloads ? -1 : (rows_[b].downloads < rows_[a].downloads ? 1 : 0);
      case TerritoryColumn::proceeds:
        return rows_[a].proceeds < rows_[b].proceeds ? -1 : (rows_[b].proceeds < rows_[a].proceeds ? 1 : 0);
    }
    return 0;
  };
  std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
    for (const TerritorySortKey& key : order_) {
      const int order = compare(key.column, a, b);
      // The first key that tells the rows apart decides. Descending flips the test instead of
      // reversing the sorted list, which would also reverse the tied rows.
      if (order != 0) return key.order == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    // Rows equal in every key are neither before the other, as a strict ordering requires; the
    // stable sort then keeps their order.
    return false;
  });
}

TerritoryTable::TerritoryTable(const sales::SalesHistory::Summary& summary, TerritoryOrder order,
                               const SalesFormat& format, QWidget* parent)
    : QTableView(parent) {
  setObjectName(QStringLiteral("territoryTable"));
  setAccessibleName(QStringLiteral("Territories"));
  // Copied before order is moved into the model. For an empty order this is the default key, which
  // the model receives when sorting is enabled below.
  const TerritorySortKey first = order.empty() ? defaultTerritoryOrder().front() : order.front();
  model_ = new TerritoryTableModel(territoryRows(summary.territories, format), std::move(order), format, this);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAlternatingRowColors(true);
  setWordWrap(false);
  verticalHeader()->hide();
  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(static_cast<int>(TerritoryColumn::name), QHeaderView::Stretch);
  header->setMinimumSectionSize(80);
  setMinimumHeight(160);
  // The indicator first, so that enabling sorting sorts by the order given.
  header->setSortIndicator(static_cast<int>(first.column), first.order);
  // This calls the model's sort() at once with the indicator's column and order. When they match
  // the first key and no column is listed twice, the key list stays as it was.
  setSortingEnabled(true);
  fitNumberColumns();  // with room for the indicator now shown
}

void TerritoryTable::fitNumberColumns() {
  // 100 and 110 wide, or as wide as the header's text, margins and sort indicator need at a
  // larger text size.
  QHeaderView* header = horizontalHeader();
  for (const auto& [column, width] : {std::pair(TerritoryColumn::downloads, 100), std::pair(TerritoryColumn::proceeds, 110)}) {
    const int section = static_cast<int>(column);
    // A header that needs 90 leaves Downloads at 100, one that needs 124 widens it to 124. A width
    // dragged by the user is replaced on the next call.
    header->resizeSection(section, std::max(width, header->sectionSizeHint(section)));
  }
}

void TerritoryTable::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitNumberColumns();
}

}  // namespace cvn::app
