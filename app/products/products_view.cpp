/*
 * Shows an app's products as a list beside a detail pane, under a header with the add and reload
 * buttons, the error and the progress. A read fills listing_, from which showListing() picks the
 * page, fills the list and has showDetail() match the pane to selected_. The selection is kept by
 * product ID, so it survives a refill of the list. Plans from the add sheet and from the pane go
 * through run(), which alone sets the header's busy and error state. While code changes the list,
 * filling_ must be set, or the list's signals would come back as user selections.
 */
#include "app/products/products_view.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/products/add_product_sheet.h"
#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/products/product_detail.h"
#include "app/products/products_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "core/products/product_planner.h"

namespace cvn::app {
namespace {

using products::ProductListing;

// Holds the product ID on each product's item; selection works by this ID, since items are
// destroyed whenever the list is refilled.
constexpr int productIDRole = Qt::UserRole;

// One product in the list: its name (or product ID) over a caption of kind, US price and state.
QWidget* productRow(const ProductListing::Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("productRow"));
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  auto* title = new QLabel(ProductsTexts::rowTitle(row), widget);
  title->setObjectName(QStringLiteral("productRowTitle"));
  // Plain text keeps a product name that contains tags from being rendered as rich text.
  title->setTextFormat(Qt::PlainText);
  auto* caption = new QLabel(ProductsTexts::rowCaption(row), widget);
  caption->setObjectName(QStringLiteral("productRowCaption"));
  caption->setTextFormat(Qt::PlainText);
  setTextStyle(*caption, TextStyle::caption);
  setTextColor(*caption, SemanticColor::secondary);
  layout->addWidget(title);
  layout->addWidget(caption);
  return widget;
}

}  // namespace

ProductsView::ProductsView(AppModel& model, client::AppRef app, UrlOpener& opener, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)), opener_(opener) {
  setObjectName(QStringLiteral("productsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("productsHeader"));
  auto* row = new QHBoxLayout(header_);
  auto* add = new QPushButton(QStringLiteral("Add Product…"), header_);
  add->setObjectName(QStringLiteral("addProductButton"));

  errorLine_ = new ErrorLine(header_);
  busyIndicator_ = new BusyLine(header_);
  busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));

  auto* reload = new QPushButton(Symbols::icon("arrow.clockwise"), QStringLiteral("Reload"), header_);
  reload->setObjectName(QStringLiteral("reloadButton"));
  row->addWidget(add);
  row->addStretch(1);
  row->addWidget(errorLine_, 2);
  row->addWidget(busyIndicator_);
  row->addWidget(reload);

  auto* contentArea = new QWidget(this);
  content_ = new QStackedLayout(contentArea);

  loadingPage_ = progressPanel(QStringLiteral("Reading products…"), contentArea);
  loadingPage_->setObjectName(QStringLiteral("productsLoading"));

  failedPage_ = new EmptyStateView(QStringLiteral("Could not read products"), "exclamationmark.triangle", QString(),
                                   QString(), contentArea);
  failedPage_->setObjectName(QStringLiteral("productsFailed"));
  emptyPage_ = new EmptyStateView(QStringLiteral("No products"), "cart",
                                  QStringLiteral("This app sells no in-app purchases or subscriptions yet."),
                                  QStringLiteral("Add Product…"), contentArea);
  emptyPage_->setObjectName(QStringLiteral("noProducts"));

  listPage_ = new QWidget(contentArea);
  listPage_->setObjectName(QStringLiteral("productsList"));
  auto* listLayout = new QHBoxLayout(listPage_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  list_ = new QTreeWidget(listPage_);
  list_->setObjectName(QStringLiteral("productList"));
  list_->setAccessibleName(QStringLiteral("Products"));
  list_->setFixedWidth(300);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  // Stops the user from folding the sections; fillList() can still expand them from code.
  list_->setItemsExpandable(false);
  // At most one item can be chosen, so the selection handler below may take the front one.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  auto* detailHost = new QWidget(listPage_);
  detailArea_ = new QStackedLayout(detailHost);
  selectProduct_ = new EmptyStateView(QStringLiteral("Select a product"), "cart", QString(), QString(), detailHost);
  selectProduct_->setObjectName(QStringLiteral("selectProduct"));
  detailArea_->addWidget(selectProduct_);
  listLayout->addWidget(list_);
  listLayout->addWidget(divider(listPage_, QFrame::VLine));
  listLayout->addWidget(detailHost, 1);

  for (QWidget* page : {loadingPage_, static_cast<QWidget*>(failedPage_), static_cast<QWidget*>(emptyPage_), listPage_})
    content_->addWidget(page);

  layout->addWidget(header_);
  layout->addWidget(divider(this));
  layout->addWidget(contentArea, 1);

  connect(add, &QPushButton::clicked, this, &ProductsView::showAddSheet);
  connect(emptyPage_->actionButton(), &QPushButton::clicked, this, &ProductsView::showAddSheet);
  connect(reload, &QPushButton::clicked, this, &ProductsView::load);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Ignores changes made by select() and fillList(). Without this, unmarking the old row before
    // marking the new one could arrive as an empty selection and drop the pane.
    if (filling_) return;
    const QList<QTreeWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) {
      select(std::nullopt);
    } else {
      select(chosen.front()->data(0, productIDRole).toString().toStdString());
    }
  });

  // Both calls need every page and header widget built above. The listing is still idle here, so
  // the loading page shows until the first read ends.
  showListing();
  refreshHeader();
}

// Stops just the read begun at first show, which is the one holding this token; reads begun by
// load() run on.
ProductsView::~ProductsView() { lifetime_.request_stop(); }

void ProductsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event every time it reappears, but only the first one starts a read;
  // later ones come from load().
  if (shown_) return;
  shown_ = true;
  startLoad(lifetime_.get_token());
}

// An empty token can never be stopped, so a requested reload runs to its end.
void ProductsView::load() { startLoad(std::stop_token()); }

void ProductsView::startLoad(std::stop_token stop) {
  // A loaded list stays on screen, with its selection, while it is read again.
  if (listing_.state() != Listing::State::loaded) setListing(Listing::loading());
  SelectedClient selected;
  // Choosing the client can throw, for instance when no account is selected. The exception becomes
  // the failed page here and does not escape into the event loop.
  try {
    selected = selectedClient(model_.accounts());
  } catch (...) {
    setListing(Listing::failed(errorMessage(std::current_exception())));
    return;
  }
  runInBackground<ProductListing>(
      stop,
      [client = std::move(selected.client), appID = app_.id](std::stop_token stop) {
        return ProductListing::load(appID, *client, client->now(), stop);
      },
      // Reads are not serialised: the one that ends last is shown.
      Done<ProductListing>(this, [this, stop](const Outcome<ProductListing>& outcome) {
        if (stop.stop_requested()) return;
        setListing(outcome.ok() ? Listing::loaded(outcome.value()) : Listing::failed(errorMessage(outcome.error())));
      }));
}

void ProductsView::select(std::optional<std::string> productID) {
  // Choosing the same product again does nothing: the pane stays and no signal goes out. An ID
  // absent from the listing is accepted and kept; no row is then marked and the placeholder shows.
  if (selected_ == productID) return;
  selected_ = std::move(productID);
  // Keeps the list's highlight with the selection when it comes from outside the list.
  filling_ = true;
  for (int section = 0; section < list_->topLevelItemCount(); ++section) {
    QTreeWidgetItem* header = list_->topLevelItem(section);
    for (int i = 0; i < header->childCount(); ++i) {
      QTreeWidgetItem* item = header->child(i);
      const bool chosen = selected_ && item->data(0, productIDRole).toString().toStdString() == *selected_;
      // Runs for every product row, so the earlier row is unmarked in the same pass that marks the
      // new one.
      item->setSelected(chosen);
      // NoUpdate moves the keyboard position without touching the selection just set.
      if (chosen) list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
  }
  filling_ = false;
  showDetail();
  emit stateChanged();
}

void ProductsView::run(const QString& label, ProductJob job) {
  // Counted before the job starts, so one that ends at once still brings the count back to 0.
  ++jobs_;
  busy_ = label;
  error_.reset();
  refreshHeader();
  // Counted, so the header stays disabled until the last job ends, whichever ends first.
  job(Done<>(this, [this](const Outcome<void>& outcome) {
    // Success does not clear the error. With two jobs running, the first to fail shows its error
    // at once while jobs_ falls from 2 to 1 and the header stays busy; the second then brings it
    // to 0 and the error remains.
    if (!outcome.ok()) error_ = errorMessage(outcome.error());
    if (--jobs_ == 0) busy_.reset();
    refreshHeader();
  }));
}

ProductRunner ProductsView::runner() {
  // The pane holds this function and may outlive the screen's interest in it, so the screen is
  // held by a pointer that turns null when it is destroyed. The job then still runs, with an empty
  // Done and nobody to show its end.
  return [screen = QPointer<ProductsView>(this)](const QString& label, ProductJob job) {
    if (screen) {
      screen->run(label, std::move(job));
    } else {
      job(Done<>());
    }
  };
}

void ProductsView::showAddSheet() {
  // One sheet at a time: the flag falls again when the sheet finishes, whether it was confirmed or
  // cancelled.
  if (adding_) return;
  adding_ = true;
  auto* sheet = new AddProductSheet(QString::fromStdString(app_.bundleID),
                                    [this](products::AddProduct::Request request) { confirmAdd(std::move(request)); },
                                    this);
  connect(sheet, &QDialog::finished, this, [this] {
    adding_ = false;
    emit stateChanged();
  });
  // open() returns at once, so the signal after it tells listeners that the sheet is up, not that
  // it has closed.
  sheet->open();
  emit stateChanged();
}

void ProductsView::confirmAdd(products::AddProduct::Request request) {
  // Read here on the GUI thread, because the planner below runs in the background and must not
  // touch the model.
  request.platform = model_.catalogue().platform();
  run(QStringLiteral("Planning…"),
      planningJob(
          model_, app_.id,
          [request = std::move(request)](const PlanInputs& c, std::stop_token stop) {
            products::AddProduct::Plan plan =
                products::AddProduct::plan(*c.client, c.accountKeyID, c.appID, request, c.now, stop);
            // The texts are taken while the plan is still whole, before its change set is moved
            // out.
            PlannedChange::Display display = ProductsTexts::productPlan(plan);
            return PlanResult<>{std::move(plan.changeSet), std::move(display)};
          },
          [screen = QPointer<ProductsView>(this)](const changes::ApplyReport&) {
            // The plan may be applied long after the screen has closed; there is then nothing to
            // reload.
            if (screen) screen->load();
          }));
}

void ProductsView::setListing(Listing listing) {
  listing_ = std::move(listing);
  showListing();
  emit stateChanged();
}

// Chooses the page for the listing's state. Loading and failed return before showDetail(), so an
// open pane, with its typed code, waits behind those pages and is updated when a later read
// succeeds.
void ProductsView::showListing() {
  switch (listing_.state()) {
    case Listing::State::idle:
    case Listing::State::loading:
      content_->setCurrentWidget(loadingPage_);
      return;
    case Listing::State::failed:
      failedPage_->setDescription(*listing_.failure());
      content_->setCurrentWidget(failedPage_);
      return;
    case Listing::State::loaded:
      break;
  }
  const ProductListing& listing = *listing_.value();
  if (listing.subscriptions.empty() && listing.iaps.empty()) {
    content_->setCurrentWidget(emptyPage_);
  } else {
    fillList(listing);
    content_->setCurrentWidget(listPage_);
  }
  // Also runs for an empty listing, where no row can match and the pane is dropped.
  showDetail();
}

void ProductsView::fillList(const ProductListing& listing) {
  filling_ = true;
  list_->clear();
  const auto addSection = [this](const QString& title, const std::vector<ProductListing::Row>& rows) {
    if (rows.empty()) return;
    auto* header = new QTreeWidgetItem(list_, QStringList{title});
    // Enabled but not selectable, so a click on a section title never counts as choosing a
    // product.
    header->setFlags(Qt::ItemIsEnabled);
    QFont font = list_->font();
    font.setBold(true);
    header->setFont(0, font);
    for (const ProductListing::Row& row : rows) {
      auto* item = new QTreeWidgetItem(header);
      const QString productID = QString::fromStdString(row.productID);
      item->setData(0, productIDRole, productID);
      // Read as one element: the name and the caption together.
      item->setData(0, Qt::AccessibleTextRole, ProductsTexts::rowTitle(row) + QStringLiteral(", ") +
                                                   ProductsTexts::rowCaption(row));
      QWidget* shown = productRow(row, list_);
      // The item does not take its height from the widget placed on it, so the size is handed over
      // explicitly.
      item->setSizeHint(0, shown->sizeHint());
      list_->setItemWidget(item, 0, shown);
      if (selected_ && *selected_ == row.productID) {
        item->setSelected(true);
        list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);  // arrow keys go on from here
      }
    }
    header->setExpanded(true);
  };
  addSection(QStringLiteral("Subscriptions"), listing.subscriptions);
  addSection(QStringLiteral("In-App Purchases"), listing.iaps);
  filling_ = false;
  followSelection(*list_);  // the name and caption of the selected row take the highlight's text colour
}

// Brings the pane in line with selected_ and the listing. When the product is missing from the
// listing the pane goes but selected_ stays, so a later read that has it again opens a new pane.
// Subscriptions are searched first and win if an ID occurs in both groups.
void ProductsView::showDetail() {
  const ProductListing* listing = listing_.value();
  const ProductListing::Row* row = nullptr;
  bool isSubscription = false;
  if (listing != nullptr && selected_) {
    for (const ProductListing::Row& candidate : listing->subscriptions) {
      if (candidate.productID == *selected_) {
        row = &candidate;
        isSubscription = true;
        break;
      }
    }
    if (row == nullptr) {
      for (const ProductListing::Row& candidate : listing->iaps) {
        if (candidate.productID == *selected_) {
          row = &candidate;
          break;
        }
      }
    }
  }
  if (row == nullptr) {
    dropDetail();
    detailArea_->setCurrentWidget(selectProduct_);
    return;
  }
  // The same product keeps its pane (and its offer codes and typed code); another gets a new one.
  if (detail_ && detail_->productID() == row->productID) {
    detail_->update(*row, isSubscription);
    return;
  }
  // The old pane leaves before the new one is made, since detail_ can hold only one.
  dropDetail();
  detail_ = new ProductDetail(model_, app_, *row, isSubscription, runner(), opener_, detailArea_->parentWidget());
  detailArea_->addWidget(detail_);
  detailArea_->setCurrentWidget(detail_);
}

void ProductsView::dropDetail() {
  if (!detail_) return;
  detailArea_->removeWidget(detail_);
  // Removal from the layout leaves the pane a child of the host, so it has to be hidden as well.
  detail_->hide();
  // Deletion waits for the event loop, so a pane whose own signal led here is not destroyed while
  // its code is still running.
  detail_->deleteLater();
  detail_ = nullptr;
}

void ProductsView::refreshHeader() {
  // Disabling the header also disables the add and reload buttons inside it, so neither can be
  // pressed while a job runs.
  header_->setEnabled(!busy_);
  errorLine_->setError(error_);
  busyIndicator_->setWork(busy_);
  emit stateChanged();
}

}  // namespace cvn::app
