/*
 * Reads one app's price report in the background and shows the chosen item's price per territory
 * in a sortable table. Showing the view starts the load, and each step of the load passes through
 * setReport, which stores the report, redraws through showReport and then tells listeners.
 * showReport swaps a progress or failure panel with the content widget, and showSelected hands the
 * chosen item's territories to the table model. The model keeps numbers, texts and collation keys
 * in vectors parallel to its prices, so a sort compares prepared values by source index. The
 * chosen index and the sort live outside the report, so a load leaves both alone.
 */
#include "app/pricing/current_prices_view.h"

#include <utility>

#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "app/model/accounts_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/pricing/ppp_plan_rules.h"
#include "app/pricing/pricing_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "core/products/product_catalog.h"

namespace cvn::app {
namespace {

using Report = Loadable<pricing::PriceReport>;

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CurrentPricesTableModel::CurrentPricesTableModel(QObject* parent) : SortedTableModel(parent) {
  // The model is still empty, so this only sets the column and order that the resort in setPrices
  // applies later.
  SortedTableModel::sort(territory, Qt::AscendingOrder);
}

void CurrentPricesTableModel::setPrices(std::vector<pricing::TerritoryPrice> prices) {
  beginResetModel();
  prices_ = std::move(prices);
  // The loop below appends, so old entries left here would shift every index away from its price.
  numbers_.clear();
  for (auto& texts : texts_) texts.clear();
  for (const pricing::TerritoryPrice& p : prices_) {
    numbers_.push_back(priceNumber(p.price));
    texts_[territory].push_back(territoryLabel(p.territory));
    texts_[currency].push_back(q(p.currency.value_or(std::string())));
    texts_[price].push_back(priceCellText(p.price));
    texts_[kind].push_back(priceKindText(p.manual));
    texts_[scheduled].push_back(scheduledText(p.upcoming));
  }
  // The price column is left out because it sorts by numbers_; its key vector stays empty.
  for (int column : {territory, currency, kind, scheduled}) keys_[column] = collationKeys(texts_[column]);
  // Needs the new numbers and keys, which lessThan reads, and belongs inside the reset so that
  // views first read the rows in their sorted order.
  resort();
  endResetModel();
}

int CurrentPricesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumns);
}

// a and b are positions in prices_, not visible rows. Equal cells give false both ways, which lets
// ties keep their report order.
bool CurrentPricesTableModel::lessThan(int column, int a, int b) const {
  const auto ua = static_cast<std::size_t>(a);
  const auto ub = static_cast<std::size_t>(b);
  // Has to come before the key lookup, since keys_[price] holds nothing to index.
  if (column == price) return numbers_[ua] < numbers_[ub];
  if (column < 0 || column >= kColumns) return false;
  return keys_[column][ua].compare(keys_[column][ub]) < 0;
}

QVariant CurrentPricesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
  // The visible row is mapped once to its place in the data; the text vectors are never reordered.
  const auto source = static_cast<std::size_t>(sourceRow(index.row()));
  if (role == Qt::DisplayRole) return texts_[index.column()][source];
  if (index.column() == price) {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  return {};
}

QVariant CurrentPricesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Must stay in the order of the Column enum, which indexes it.
  static const char* const titles[] = {"Territory", "Currency", "Price", "Kind", "Scheduled"};
  return section >= 0 && section < static_cast<int>(kColumns) ? QVariant(QString::fromLatin1(titles[section]))
                                                               : QVariant();
}

// Builds the widgets once and ends with showReport, so the view has a panel even before its first
// show event; a report that is neither loaded nor failed gets the progress panel.
CurrentPricesView::CurrentPricesView(AccountsModel& accounts, client::AppRef app, QWidget* parent)
    : QWidget(parent), accounts_(accounts), app_(std::move(app)) {
  setObjectName(QStringLiteral("currentPricesView"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  // The loaded content lives as long as the view, so the table keeps its sort order.
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  auto* pickerRow = new QVBoxLayout;
  pickerRow->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                                style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                                style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
  picker_ = new QComboBox(content_);
  picker_->setObjectName(QStringLiteral("itemPicker"));
  picker_->setAccessibleName(QStringLiteral("Item"));
  picker_->setMaximumWidth(420);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  picker_->setToolTip(QStringLiteral("Which price to show: the app's own price or one in-app product's, per market."));
  pickerRow->addWidget(picker_, 0, Qt::AlignLeft);
  column->addLayout(pickerRow);

  tableModel_ = new CurrentPricesTableModel(this);
  table_ = new QTableView(content_);
  table_->setObjectName(QStringLiteral("pricesTable"));
  table_->setModel(tableModel_);
  // The indicator first: enabling sorting sorts by it at once.
  table_->horizontalHeader()->setSortIndicator(tableModel_->sortColumn(), tableModel_->sortOrder());
  table_->setSortingEnabled(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->setColumnWidth(CurrentPricesTableModel::territory, 220);
  table_->setColumnWidth(CurrentPricesTableModel::currency, 80);
  table_->setColumnWidth(CurrentPricesTableModel::price, 100);
  table_->setColumnWidth(CurrentPricesTableModel::kind, 130);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAccessibleName(QStringLiteral("Prices per territory"));
  column->addWidget(table_, 1);
  // When the table is hidden, this spacer takes the free height and keeps the picker at the top.
  column->addStretch(0);
  layout_->addWidget(content_, 1);

  // activated reports a user's choice only, so setting the index from code does not come back
  // here.
  connect(picker_, &QComboBox::activated, this, &CurrentPricesView::setSelected);
  showReport();
}

CurrentPricesView::~CurrentPricesView() = default;

void CurrentPricesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Read once while the view lives; hiding and showing it again does not reload.
  loadTask_.start(app_.id, [this](std::stop_token stop) { load(std::move(stop)); });
}

// The client is fetched before any background work, so a missing account turns into a failed
// report at once.
void CurrentPricesView::load(std::stop_token stop) {
  setReport(Report::loading());
  SelectedClient selected;
  try {
    selected = selectedClient(accounts_);
  } catch (...) {
    setReport(Report::failed(errorMessage(std::current_exception(), "PricingView")));
    return;
  }
  // The worker captures the client and the app id by value and not the view, so it never touches
  // widgets. Only the guarded completion uses this.
  runInBackground<pricing::PriceReport>(
      stop,
      [client = std::move(selected.client), appID = app_.id](std::stop_token stop) {
        // The catalog comes first because the report needs its in-app purchases and subscriptions.
        const products::ProductCatalog catalog = products::ProductCatalog::load(appID, *client, stop);
        return pricing::PriceReader::report(appID, catalog.iaps, catalog.allSubscriptions(), std::nullopt,
                                            std::nullopt, *client, client->now(), stop);
      },
      Done<pricing::PriceReport>(this, loadTask_.guard([this](const Outcome<pricing::PriceReport>& outcome) {
        if (!outcome.ok()) return setReport(Report::failed(errorMessage(outcome.error(), "PricingView")));
        setReport(Report::loaded(outcome.value()));
      })));
}

// The signal goes last, so listeners find the report and the widgets already in step.
void CurrentPricesView::setReport(Report report) {
  report_ = std::move(report);
  showReport();
  emit stateChanged();
}

// Takes any index, also before the items are known. With three items, 7 is stored as it is and
// shows the picker alone.
void CurrentPricesView::setSelected(int index) {
  if (index == selected_) return;
  selected_ = index;
  showSelected();
  emit stateChanged();
}

void CurrentPricesView::showReport() {
  if (panel_ != nullptr) {
    layout_->removeWidget(panel_);
    // Deletion waits for the event loop, so the panel must leave the layout now to free its place
    // for the next one.
    panel_->deleteLater();
    panel_ = nullptr;
  }
  const pricing::PriceReport* loaded = report_.value();
  content_->setVisible(loaded != nullptr);
  if (loaded != nullptr) {
    // Clearing sets the current index to -1 and the first added item sets it to 0. Blocking keeps
    // these passing values from listeners until showSelected restores the choice.
    const QSignalBlocker block(picker_);
    picker_->clear();
    for (const pricing::PriceReport::Item& item : loaded->items) picker_->addItem(currentPriceItemTitle(item));
    showSelected();
    return;
  }
  if (const QString* failure = report_.failure()) {
    panel_ = new EmptyStateView(QStringLiteral("Could not read prices"), "exclamationmark.triangle", *failure, {}, this);
    panel_->setObjectName(QStringLiteral("failedPanel"));
  } else {
    panel_ = progressPanel(QStringLiteral("Reading prices…"), this);
    panel_->setObjectName(QStringLiteral("loadingPanel"));
  }
  layout_->addWidget(panel_, 1);
}

void CurrentPricesView::showSelected() {
  const pricing::PriceReport* loaded = report_.value();
  // A choice made while loading just stays in selected_; showReport calls this again once there
  // are items.
  if (loaded == nullptr) return;
  const bool valid = selected_ >= 0 && static_cast<std::size_t>(selected_) < loaded->items.size();
  {
    const QSignalBlocker block(picker_);
    picker_->setCurrentIndex(valid ? selected_ : -1);
  }
  // The model gets its own copy of the territories, so report_ stays whole for the next choice. An
  // invalid index empties the table.
  tableModel_->setPrices(valid ? loaded->items[static_cast<std::size_t>(selected_)].territories
                               : std::vector<pricing::TerritoryPrice>{});
  table_->setVisible(valid);
}

}  // namespace cvn::app
