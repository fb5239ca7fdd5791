#pragma once
// Test helper: the products screen of one demo app over the demo server, behind the demo model's
// gate, with a URL opener that records the pages it is asked to open. Ending it opens the gate and
// lets the work under way end first. GUI thread only.

#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/products/product_detail.h"
#include "app/products/products_view.h"
#include "app/testing/demo_model.h"
#include "app/shell/url_opener.h"
#include "core/demo/demo_store.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app::testing {

class RecordingOpener final : public UrlOpener {
 public:
  void open(const QUrl& url) override { opened.push_back(url); }
  std::vector<QUrl> opened;
};

struct ProductsFixture : DemoModel {
  using DemoModel::DemoModel;
  ~ProductsFixture() {
    gate->open();
    settleWorkers();
    delete view;
  }

  ProductsView& open(const std::string& appID, const std::string& bundleID = "com.tidepool.app") {
    view = new ProductsView(*model, client::AppRef{appID, "App " + appID, bundleID}, opener);
    view->resize(1000, 640);
    view->show();
    return *view;
  }
  // Runs the event loop until no read or plan is under way.
  void settle() {
    EXPECT_TRUE(settleWorkers());
    QCoreApplication::processEvents();
  }
  // The detail pane of the product with this product ID, selected.
  ProductDetail& detailOf(const std::string& productID) {
    view->select(productID);
    settle();
    EXPECT_NE(view->detail(), nullptr) << productID;
    return *view->detail();
  }

  template <class T = QWidget>
  T* child(const QWidget& parent, const char* name) const {
    return parent.findChild<T*>(QString::fromLatin1(name));
  }
  QString text(const QWidget& parent, const char* name) const {
    const QLabel* label = child<QLabel>(parent, name);
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }
  std::vector<std::string> queuedTitles() const {
    std::vector<std::string> titles;
    if (model->plans().review()) titles.push_back(model->plans().review()->title);
    for (const auto& plan : model->plans().waitingReviews()) titles.push_back(plan.title);
    return titles;
  }
  // Puts a plan titled "Earlier" under review.
  void presentEarlier() {
    PlannedChange::Display display;
    display.title = "Earlier";
    model->plans().present(changes::ChangeSet::create({.command = "earlier", .now = demo::testing::fixedNow}), display);
  }
  // Applies the plan under review with the real applier and waits for the reads it starts.
  changes::ApplyReport applyReview() {
    const auto applied = await<changes::ApplyReport>(
        [&](Done<changes::ApplyReport> done) { model->plans().apply(*model->plans().review(), std::move(done)); });
    settle();
    return applied.value();
  }
  // Changes one stored resource of the demo server.
  template <class Change>
  void changeStored(std::string_view type, std::string_view id, Change change) {
    server->withStore([&](demo::DemoStore& store) {
      demo::DemoStore::Stored changed = *store.find(type, id);
      change(changed);
      store.store(std::move(changed));
    });
  }

  RecordingOpener opener;
  QPointer<ProductsView> view;
};

}  // namespace cvn::app::testing
