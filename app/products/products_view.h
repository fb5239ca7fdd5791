#pragma once
// ProductsView: the products section of one app. It reads the app's subscriptions and in-app
// purchases with their kind, US price and state (when first shown, a read that ends with the
// screen; on Reload and after an applied plan of this screen, reads that run to their end, the
// one that ends last being shown), lists them with the selected one's ProductDetail beside them,
// and plans a new or updated product from the add-product sheet. It owns the runner through which
// its own plans and those of the detail pane go, whose progress and failures show in its header;
// the header is disabled while any job runs. The screen never writes to App Store Connect: each
// plan is saved and handed to AppModel for review, even after the screen is gone. GUI thread only.

#include <optional>
#include <stop_token>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/products/product_detail.h"
#include "app/products/products_jobs.h"
#include "core/client/app_resolver.h"
#include "core/products/add_product.h"
#include "core/products/product_lookup.h"

class QPushButton;
class QStackedLayout;
class QTreeWidget;

namespace cvn::app {

class AppModel;
class BusyLine;
class EmptyStateView;
class ErrorLine;
class UrlOpener;

class ProductsView : public QWidget {
  Q_OBJECT

 public:
  using Listing = Loadable<products::ProductListing>;

  // Named objects: the header "productsHeader" with "addProductButton", "errorLine" (its text
  // "errorText"), "busyIndicator" and "reloadButton"; the content, one of
  // "productsLoading", "productsFailed", "noProducts" (EmptyStateViews) or "productsList" holding
  // the list "productList" and either a ProductDetail or the placeholder "selectProduct".
  ProductsView(AppModel& model, client::AppRef app, UrlOpener& opener, QWidget* parent = nullptr);
  ~ProductsView() override;

  const Listing& listing() const { return listing_; }
  const std::optional<std::string>& selected() const { return selected_; }
  const std::optional<QString>& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  bool adding() const { return adding_; }
  // The detail pane shown, else null.
  ProductDetail* detail() const { return detail_; }

  // Reads the products again (a loaded list stays on screen meanwhile); runs to its end.
  void load();
  // Selects the product with this product ID (none: no selection), as a click in the list does.
  void select(std::optional<std::string> productID);

  // Starts `job` at once: `label` shows until the last running job ends, and a job's failure text
  // stays in the header until the next job starts.
  void run(const QString& label, ProductJob job);
  // The runner the detail pane is given.
  ProductRunner runner();

  // Opens the add-product sheet, unless it is open.
  void showAddSheet();
  // The sheet's request planned for the platform chosen in the main window, through the runner.
  void confirmAdd(products::AddProduct::Request request);

 signals:
  // After any of listing, selected, busy, error or adding changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startLoad(std::stop_token stop);
  void setListing(Listing listing);
  void showListing();
  void fillList(const products::ProductListing& listing);
  void showDetail();
  void dropDetail();
  void refreshHeader();

  AppModel& model_;
  client::AppRef app_;
  UrlOpener& opener_;

  Listing listing_;
  std::optional<std::string> selected_;
  bool adding_ = false;
  std::optional<QString> busy_;
  std::optional<QString> error_;
  int jobs_ = 0;  // jobs under way
  bool shown_ = false;
  std::stop_source lifetime_;  // the read started when the screen is first shown
  bool filling_ = false;       // the list is being rebuilt: its selection signals are not the user's

  QWidget* header_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  BusyLine* busyIndicator_ = nullptr;
  QStackedLayout* content_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  EmptyStateView* failedPage_ = nullptr;
  EmptyStateView* emptyPage_ = nullptr;
  QWidget* listPage_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QStackedLayout* detailArea_ = nullptr;
  EmptyStateView* selectProduct_ = nullptr;
  QPointer<ProductDetail> detail_;
};

}  // namespace cvn::app
