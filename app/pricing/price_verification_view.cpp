/*
 * Runs a price check of one app on a worker and shows the outcome as a sortable table, a progress
 * panel or an error. A press leads to verify(), which gathers what the check needs on the GUI
 * thread, starts verifyPrices() in the background and takes its Outcome back in a callback. Each
 * change of state goes through setRows(), which stores the Loadable, redraws with showRows() and
 * then signals. The table model keeps texts, numbers and collation keys in vectors parallel to its
 * rows, so they are rebuilt together.
 */
#include "app/pricing/price_verification_view.h"

#include <utility>

#include <QGuiApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/pricing/pricing_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {
namespace {

using pricing::SubscriptionPricing::VerifyRow;
using Rows = PriceVerifyView::Rows;

QString q(const std::string& text) { return QString::fromStdString(text); }

// What a verification needs, copied on the GUI thread at the press.
struct VerifyRequest {
  // Shared ownership keeps the client, and below it the transport, alive for as long as the worker
  // holds the request, even if the view is gone by then.
  std::shared_ptr<client::ASCClient> client;
  std::string appID;
  platform::Environment environment;
  std::shared_ptr<client::HTTPTransport> rateTransport;
  pricing::PricingSettings settings;
};

// Runs on the worker, so it reads the request alone and touches neither the view nor the AppModel.
// The current time comes from the client's own clock.
Rows verifyPrices(const VerifyRequest& request, std::stop_token stop) {
  return pricing::SubscriptionPricing::verifyApp(*request.client, request.appID, request.settings, request.environment,
                                                 *request.rateTransport, request.client->now(), stop);
}

}  // namespace

PriceVerifyTableModel::PriceVerifyTableModel(QObject* parent) : SortedTableModel(parent) {
  // Sets the first order while the model is still empty; the view's constructor reads it back for
  // the header's sort indicator.
  SortedTableModel::sort(product, Qt::AscendingOrder);
}

// Replaces the rows and all that is derived from them inside one model reset, so that no view
// reads new rows with old texts. The sort column and order chosen before stay in force.
void PriceVerifyTableModel::setRows(std::vector<VerifyRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  prices_.clear();
  for (auto& texts : texts_) texts.clear();
  for (const VerifyRow& row : rows_) {
    prices_.push_back(usPriceNumber(row.usaPrice));
    texts_[product].push_back(q(row.productID));
    texts_[kind].push_back(verifyKindText(row.kind));
    texts_[result].push_back(verifyResultText(row.issues));
  }
  // The usPrice column is left out: its texts and keys stay empty, and data() and lessThan()
  // answer for it before they index those vectors.
  for (int column : {product, kind, result}) keys_[column] = collationKeys(texts_[column]);
  // Sorting compares through lessThan(), so the prices and keys must be complete by now.
  resort();
  endResetModel();
}

int PriceVerifyTableModel::columnCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(kColumns);
}

// Both a and b are positions in rows_, not displayed rows. Prices compare as numbers, the other
// columns by their prepared collation keys; a column outside the range makes all rows equal.
bool PriceVerifyTableModel::lessThan(int column, int a, int b) const {
  const auto ua = static_cast<std::size_t>(a);
  const auto ub = static_cast<std::size_t>(b);
  if (column == usPrice) return prices_[ua] < prices_[ub];
  if (column < 0 || column >= kColumns) return false;
  return keys_[column][ua].compare(keys_[column][ub]) < 0;
}

QVariant PriceVerifyTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
  // The index counts displayed rows, while rows_ and texts_ keep the order of arrival. If c, a, b
  // arrive and are sorted by product, displayed row 0 is source row 1.
  const auto source = static_cast<std::size_t>(sourceRow(index.row()));
  const VerifyRow& row = rows_[source];
  if (role == Qt::DisplayRole) {
    // The US price follows the user's locale whenever it is drawn.
    return index.column() == usPrice ? usPriceCellText(row.usaPrice) : texts_[index.column()][source];
  }
  if (index.column() == usPrice && role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (index.column() == result && (role == Qt::ForegroundRole || role == Qt::DecorationRole)) {
    // Worked out on each request from the current palette, so a changed colour scheme shows at the
    // next repaint.
    const QColor color =
        semanticColor(row.issues.empty() ? SemanticColor::green : SemanticColor::red, QGuiApplication::palette());
    if (role == Qt::ForegroundRole) return color;
    return QIcon(Symbols::tintedPixmap(row.issues.empty() ? "checkmark.circle.fill" : "xmark.octagon.fill", color, 16,
                                       qGuiApp->devicePixelRatio()));
  }
  // A long list of issues can be wider than the column, so the tooltip repeats it in full.
  if (index.column() == result && role == Qt::ToolTipRole) return texts_[result][source];
  return {};
}

QVariant PriceVerifyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Product", "Kind", "US price", "Result"};
  // The titles stand in the order of Column, and the range is checked before the array is read.
  return section >= 0 && section < static_cast<int>(kColumns) ? QVariant(QString::fromLatin1(titles[section]))
                                                               : QVariant();
}

PriceVerifyView::PriceVerifyView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  setObjectName(QStringLiteral("priceVerifyView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  auto* text = new QLabel(verifyHeaderText(), header);
  text->setObjectName(QStringLiteral("headerText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  setTextStyle(*text, TextStyle::callout);
  setTextColor(*text, SemanticColor::secondary);
  verifyButton_ = new QPushButton(QStringLiteral("Verify"), header);
  verifyButton_->setObjectName(QStringLiteral("verifyButton"));
  headerRow->addWidget(text, 1);
  headerRow->addWidget(verifyButton_, 0, Qt::AlignVCenter);
  layout->addWidget(header);
  layout->addWidget(divider(this));

  auto* area = new QWidget(this);
  areaLayout_ = new QVBoxLayout(area);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  tableModel_ = new PriceVerifyTableModel(this);
  table_ = new QTableView(area);
  table_->setObjectName(QStringLiteral("resultsTable"));
  table_->setModel(tableModel_);
  // The indicator first: enabling sorting sorts by it at once.
  table_->horizontalHeader()->setSortIndicator(tableModel_->sortColumn(), tableModel_->sortOrder());
  table_->setSortingEnabled(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->setColumnWidth(PriceVerifyTableModel::product, 260);
  table_->setColumnWidth(PriceVerifyTableModel::kind, 130);
  table_->setColumnWidth(PriceVerifyTableModel::usPrice, 90);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAccessibleName(QStringLiteral("Verified products"));
  areaLayout_->addWidget(table_);
  layout->addWidget(area, 1);

  connect(verifyButton_, &QPushButton::clicked, this, &PriceVerifyView::verify);
  // Called directly rather than through setRows(), so the idle panel appears without a
  // stateChanged signal.
  showRows();
}

// Asks a running verification to stop, through the token it was given, and does not wait for it.
PriceVerifyView::~PriceVerifyView() { lifetime_.request_stop(); }

void PriceVerifyView::verify() {
  // The disabled button stops only presses; this also covers direct calls to verify().
  if (rows_.state() == Loadable<Rows>::State::loading) return;
  // Set before the request is gathered, so even a run that fails at once passes through loading
  // and signals twice.
  setRows(Loadable<Rows>::loading());
  VerifyRequest request;
  try {
    SelectedClient selected = selectedClient(model_.accounts());
    request = VerifyRequest{std::move(selected.client), app_.id, model_.environment(), model_.transport(),
                            pricing::PricingSettings::load(model_.preferences())};
  } catch (...) {
    setRows(Loadable<Rows>::failed(errorMessage(std::current_exception(), "PricingView")));
    return;
  }
  runInBackground<Rows>(
      lifetime_.get_token(),
      [request = std::move(request)](std::stop_token stop) { return verifyPrices(request, stop); },
      Done<Rows>(this, [this](const Outcome<Rows>& outcome) {
        if (!outcome.ok()) return setRows(Loadable<Rows>::failed(errorMessage(outcome.error(), "PricingView")));
        setRows(Loadable<Rows>::loaded(outcome.value()));
      }));
}

void PriceVerifyView::setRows(Loadable<Rows> rows) {
  // Stored and drawn before the signal, so a slot finds rows() and the widgets in agreement.
  rows_ = std::move(rows);
  showRows();
  emit stateChanged();
}

void PriceVerifyView::showRows() {
  if (panel_ != nullptr) {
    areaLayout_->removeWidget(panel_);
    // The panel leaves the layout at once but is destroyed by the event loop, so until then it is
    // still a child of its parent.
    panel_->deleteLater();
    panel_ = nullptr;
  }
  verifyButton_->setEnabled(rows_.state() != Loadable<Rows>::State::loading);
  const Rows* loaded = rows_.value();
  // While loading or failed the table is hidden, not emptied: the model keeps the earlier rows
  // until the next success replaces them.
  table_->setVisible(loaded != nullptr);
  if (loaded != nullptr) {
    tableModel_->setRows(*loaded);
    return;
  }
  switch (rows_.state()) {
    case Loadable<Rows>::State::idle:
      panel_ = new QWidget(this);  // nothing is verified until the button is pressed
      panel_->setObjectName(QStringLiteral("idlePanel"));
      break;
    case Loadable<Rows>::State::loading:
      panel_ = progressPanel({}, this);
      panel_->setObjectName(QStringLiteral("loadingPanel"));
      break;
    // A loaded result has returned above, so this is the failed state, the one that has a
    // failure() to dereference.
    default:
      panel_ = new EmptyStateView(QStringLiteral("Could not verify"), "exclamationmark.triangle", *rows_.failure(), {},
                                  this);
      panel_->setObjectName(QStringLiteral("failedPanel"));
      break;
  }
  areaLayout_->addWidget(panel_, 1);
}

}  // namespace cvn::app
