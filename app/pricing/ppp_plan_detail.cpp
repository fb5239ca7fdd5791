/*
 * Shows one item's price plan: a row of metric cards above a sortable table of changes, or a short
 * message when there is nothing to list. PlanDetail::setPlan rebuilds the cards or the message on
 * each call, but keeps a single table and model so that the user's sort survives. The model
 * prepares labels, notes and collation keys in vectors parallel to its changes and sorts by source
 * index. ChangeBarDelegate paints the change column from two values of the model, the display text
 * and the raw percentage under percentRole. Its paint and sizeHint share percentWidth, so the
 * space asked for matches what is drawn.
 */
#include "app/pricing/ppp_plan_detail.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QVBoxLayout>

#include "app/widgets/empty_state_view.h"
#include "app/widgets/flow_layout.h"
#include "app/sheet/metric_view.h"
#include "app/pricing/ppp_plan_rules.h"
#include "app/widgets/semantic_colors.h"
#include "core/platform/locale_text.h"

namespace cvn::app {
namespace {

using pricing::PPP::Change;
using pricing::PPP::ItemPlan;

QString q(const std::string& text) { return QString::fromStdString(text); }

QString count(std::size_t n) { return q(platform::decimalText(static_cast<double>(n), 0)); }

// Used for the cell text and for the sample in percentWidth, so that both have the same number of
// decimals.
QString percentCell(double percent) { return q(platform::percentText(percent, 1)); }

// The width the Change cell gives its percentage: 48 at least, and room for a cut of two digits
// ("-75.0%") in `font` at any text size, and for `text` itself.
int percentWidth(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // Texts no wider than the sample share one width, so their bars start at the same x. A wider
  // text pushes only its own row's bar to the right.
  return std::max({48, metrics.horizontalAdvance(percentCell(-88.8)), metrics.horizontalAdvance(text)}) + 2;
}

}  // namespace

PPPChangeTableModel::PPPChangeTableModel(QObject* parent) : SortedTableModel(parent) {
  // Cuts are negative, so ascending order puts the deepest first: -60 before -10 before 5.
  SortedTableModel::sort(change, Qt::AscendingOrder);
}

// Replaces all rows within one model reset. labels_, notes_ and the three key vectors must keep
// the same length and order as changes_, because they are all read with the same source index.
void PPPChangeTableModel::setChanges(std::vector<Change> changes) {
  beginResetModel();
  changes_ = std::move(changes);
  labels_.clear();
  notes_.clear();
  // Only the sort keys of the currencies are kept; data() makes the cell text from the change
  // itself.
  std::vector<QString> currencies;
  for (const Change& c : changes_) {
    labels_.push_back(territoryLabel(c.territory));
    notes_.push_back(changeNotes(c));
    currencies.push_back(q(c.currency));
  }
  labelKeys_ = collationKeys(labels_);
  noteKeys_ = collationKeys(notes_);
  currencyKeys_ = collationKeys(currencies);
  // Runs after the keys are rebuilt, since lessThan reads them, and before the reset ends, so that
  // views never see the new rows in the old order.
  resort();
  endResetModel();
}

int PPPChangeTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(kColumns); }

bool PPPChangeTableModel::lessThan(int column, int a, int b) const {
  const Change& x = changes_[static_cast<std::size_t>(a)];
  const Change& y = changes_[static_cast<std::size_t>(b)];
  const auto ua = static_cast<std::size_t>(a);
  const auto ub = static_cast<std::size_t>(b);
  switch (column) {
    case territory: return labelKeys_[ua].compare(labelKeys_[ub]) < 0;
    case currency: return currencyKeys_[ua].compare(currencyKeys_[ub]) < 0;
    case from: return x.from < y.from;
    case to: return x.to < y.to;
    case inUSD: return x.usdEquivalent < y.usdEquivalent;
    case change: return x.percentChange < y.percentChange;
    case notes: return noteKeys_[ua].compare(noteKeys_[ub]) < 0;
    default: return false;
  }
}

QVariant PPPChangeTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto source = static_cast<std::size_t>(sourceRow(index.row()));
  const Change& c = changes_[source];
  // Answers for every column with the unrounded number, so the delegate need not parse the
  // formatted text.
  if (role == percentRole) return c.percentChange;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case territory: return labels_[source];
      case currency: return q(c.currency);
      case from: return q(platform::decimalText(c.from, 2));
      case to: return q(platform::decimalText(c.to, 2));
      case inUSD: return usdText(c.usdEquivalent);
      case change: return percentCell(c.percentChange);
      case notes: return notes_[source];
      default: return {};
    }
  }
  if (role == Qt::ForegroundRole && index.column() == notes) {
    // Notes with at least one warning turn orange; plain remarks stay in the secondary colour.
    return semanticColor(c.warnings.empty() ? SemanticColor::secondary : SemanticColor::orange, QPalette());
  }
  // This range test, like the one for alignment, relies on from, to and inUSD being neighbours in
  // the column enum. A column put between them would get the number style too.
  if (role == Qt::FontRole && index.column() >= from && index.column() <= inUSD) {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  if (role == Qt::TextAlignmentRole && index.column() >= from && index.column() <= inUSD) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  // The tooltip lists each warning on its own line; without warnings there is none.
  if (role == Qt::ToolTipRole && index.column() == notes && !c.warnings.empty()) {
    QStringList lines;
    for (const std::string& warning : c.warnings) lines << q(warning);
    return lines.join('\n');
  }
  return {};
}

QVariant PPPChangeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles are looked up by section, so they must follow the order of the column enum.
  static const char* const titles[] = {"Territory", "Currency", "From", "To", "In USD", "Change", "Notes"};
  return section >= 0 && section < static_cast<int>(kColumns) ? QVariant(QString::fromLatin1(titles[section])) : QVariant();
}

// Draws in layers: the style's cell background, the percentage text, a faint track, and on top of
// it the bar for the size of the change.
void ChangeBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // Cleared after initStyleOption, which fills it from the index; otherwise the style would draw
  // the text a second time under ours.
  base.text.clear();
  // Background and selection only; the text is drawn below in the cell's colour.
  const QStyle* style = base.widget != nullptr ? base.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

  const double percent = index.data(PPPChangeTableModel::percentRole).toDouble();
  // Only a real cut is green; zero and rises are orange.
  const QColor color = semanticColor(percent < 0 ? SemanticColor::green : SemanticColor::orange, option.palette);
  // The view uses the same painter for other cells, so the pen, brush, font and hint changed below
  // must be undone by the restore at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect cell = option.rect.adjusted(4, 0, -4, 0);
  const QString text = index.data(Qt::DisplayRole).toString();
  // For a cell starting at x = 0 and a text width of 50, the text covers 4 to 53. The track then
  // starts at 53 + 8 = 61 and ends at 121.
  const QRect textRect(cell.left(), cell.top(), percentWidth(option.font, text), cell.height());
  painter->setPen(color);
  painter->setFont(option.font);
  painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, text);
  const QRectF track(textRect.right() + 8, cell.center().y() - 2.5, 60, 5);
  QColor trackColor = option.palette.color(QPalette::Text);
  // A thin tint of the text colour stands out from the background in both light and dark palettes.
  trackColor.setAlphaF(0.15);
  painter->setPen(Qt::NoPen);
  painter->setBrush(trackColor);
  painter->drawRoundedRect(track, 2.5, 2.5);
  const double width = changeBarWidth(percent);
  // A width of zero draws no bar and leaves the bare track.
  if (width > 0) {
    painter->setBrush(color);
    painter->drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), 2.5, 2.5);
  }
  painter->restore();
}

QSize ChangeBarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Adds up what paint lays out: margin, text, gap, track, margin. With the smallest text width,
  // 48 + 2 = 50, that gives 4 + 50 + 8 + 60 + 4 = 126. A size changed in one place must change in
  // the other.
  size.setWidth(4 + percentWidth(option.font, index.data(Qt::DisplayRole).toString()) + 8 + 60 + 4);
  return size;
}

// The model belongs to this widget and not to the table, and exists from the start; the table is
// made only when a plan first has changes.
PlanDetail::PlanDetail(QWidget* parent) : QWidget(parent), model_(new PPPChangeTableModel(this)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

// Shows the plan in one of four forms: cards and table, nothing to change, free app, or an error.
// maxLevel appears only in the texts and does not affect which form is chosen.
void PlanDetail::setPlan(const ItemPlan& plan, double maxLevel) {
  if (content_ != nullptr) {
    layout_->removeWidget(content_);
    // The table and its model outlive a change of plan: the sort order is the user's. Kept
    // (hidden) as this view's child while a plan without changes is shown, so it goes with it.
    if (table_ != nullptr) table_->setParent(this);
    // Deleting the content deletes its children as well, so the table has to be moved out before
    // this.
    content_->deleteLater();
    content_ = nullptr;
  }
  const QString level = q(platform::decimalText(maxLevel, 2));
  // An error wins over any changes the plan may hold. Past this test the list is not empty, which
  // the smallest-change search below depends on.
  if (!plan.error && !plan.changes.empty()) {
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* metrics = new QWidget(content_);
    metrics->setObjectName(QStringLiteral("planMetrics"));
    // The cards 28 apart; those that do not fit beside the others go on a second line rather than
    // being cut, at any width and text size.
    auto* row = new FlowLayout(metrics, 28, 10);
    row->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 10,
                            style()->pixelMetric(QStyle::PM_LayoutRightMargin), 10);
    row->addWidget(new MetricView("Changing", count(plan.changes.size()),
                                  "Markets whose price moves to its purchasing-power level.", metrics));
    row->addWidget(new MetricView("Keep Apple's price", count(plan.skippedRich.size()),
                                  "Markets at price level " + level + " or above, which keep Apple's automatic price.",
                                  metrics));
    row->addWidget(new MetricView("Skipped", count(plan.skipped.size()),
                                  "Markets with no safe price level in the purchasing-power data, left as they are.",
                                  metrics));
    // The lowest signed percentage is the largest cut: of -75, -10 and 20 it finds -75.
    const auto smallest = std::min_element(plan.changes.begin(), plan.changes.end(), [](const Change& a, const Change& b) {
      return a.percentChange < b.percentChange;
    });
    // When no price goes down, the lowest value is zero or a rise, and the card is left out.
    if (smallest->percentChange < 0) {
      row->addWidget(new MetricView("Largest cut", q(platform::percentText(smallest->percentChange, 0)),
                                    "The biggest reduction in any market, limited by the floor.", metrics));
    }
    if (plan.usaPrice) {
      row->addWidget(new MetricView("US price", usdText(*plan.usaPrice),
                                    "The US price every other market is derived from; it does not change.", metrics));
    }
    column->addWidget(metrics);
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // Created once without a parent and reused by later plans; the setup in this block therefore
    // runs a single time.
    if (table_ == nullptr) {
      table_ = new QTableView;
      table_->setObjectName(QStringLiteral("changeTable"));
      table_->setModel(model_);
      // The indicator first: enabling sorting sorts by it at once.
      table_->horizontalHeader()->setSortIndicator(model_->sortColumn(), model_->sortOrder());
      table_->setSortingEnabled(true);
      // The table owns the delegate, which therefore lives exactly as long as it does.
      table_->setItemDelegateForColumn(PPPChangeTableModel::change, new ChangeBarDelegate(table_));
      table_->setSelectionBehavior(QAbstractItemView::SelectRows);
      table_->verticalHeader()->hide();
      // Numbers and the change size to their content at any text size; the notes take the rest.
      QHeaderView* header = table_->horizontalHeader();
      for (int column : {PPPChangeTableModel::from, PPPChangeTableModel::to, PPPChangeTableModel::inUSD,
                         PPPChangeTableModel::change}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
      }
      header->setStretchLastSection(true);
      table_->setAccessibleName(QStringLiteral("Territory price changes"));
    }
    // Filled before the widths are set, because the territory column is measured from its content.
    model_->setChanges(plan.changes);
    // Territory names between 120 and 180 (longer ones elide), the currency code in 70 unless its
    // header needs more.
    QHeaderView* header = table_->horizontalHeader();
    table_->resizeColumnToContents(PPPChangeTableModel::territory);
    // A measured width of 90 becomes 120, 150 stays, and 240 becomes 180.
    table_->setColumnWidth(PPPChangeTableModel::territory,
                           std::clamp(table_->columnWidth(PPPChangeTableModel::territory), 120, 180));
    table_->setColumnWidth(PPPChangeTableModel::currency,
                           std::max(70, header->sectionSizeHint(PPPChangeTableModel::currency)));
    // The content owns the table from here until the next setPlan takes it back.
    table_->setParent(content_);
    column->addWidget(table_, 1);
  } else if (!plan.error) {
    // Without price changes the plan may still alter which territories have a custom price, so the
    // title tells the two cases apart.
    content_ = new EmptyStateView(
        plan.customSetChanges() ? "Only the set of custom territories changes" : "No price changes", "checkmark.circle",
        QString::number(plan.skippedRich.size()) + " markets at level " + level + " or above keep Apple's price.",
        {}, this);
    content_->setObjectName(QStringLiteral("planEmpty"));
  } else if (plan.isFreeApp()) {
    // Reached only with an error set. Tested before the general case, so a free app gets this
    // explanation instead of the error text.
    content_ = new EmptyStateView("The app is free", "gift",
                                  "It has no US price to derive other markets from. Its in-app purchases are priced "
                                  "separately.",
                                  {}, this);
    content_->setObjectName(QStringLiteral("planEmpty"));
  } else {
    // plan.error holds a value here, since both branches without an error come earlier, so reading
    // it is valid.
    content_ = new EmptyStateView("Cannot plan this item", "exclamationmark.triangle", q(*plan.error), {}, this);
    content_->setObjectName(QStringLiteral("planEmpty"));
  }
  // Each branch has set content_ by now, so the layout holds exactly one content widget after
  // every call.
  layout_->addWidget(content_);
}

}  // namespace cvn::app
