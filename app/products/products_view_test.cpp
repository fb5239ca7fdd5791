/*
 * Drives ProductsView as a user would and checks what it shows and what it hands on for review.
 * Each test opens a screen through ProductsFixture, settles the outstanding work, acts by clicking
 * widgets or calling the view, then reads the widget tree by object name or the fixture's queue of
 * plan titles. The fixture's gate fails requests or holds them back, which makes the states in the
 * middle of a read or a plan observable. It therefore has to be set before the action that sends
 * the request, and opened again before settling.
 */
#include "app/products/products_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTreeWidget>

#include "app/products/add_product_sheet.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/empty_state_view.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/products_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/row_colors.h"
#include "app/testing/screenshot.h"
#include "core/api/asc_error.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/products/step_registration.h"

namespace cvn::app {
namespace {

using demo::testing::kBrightloaf;
using demo::testing::kFernly;
using demo::testing::kQuillnote;
using demo::testing::kTempotap;
using testing::ProductsFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Listing = ProductsView::Listing;

using testing::FailingChangeSetStore;

// The list as shown: each section's title, then its rows as "title | caption".
std::vector<std::string> shownList(const ProductsView& view) {
  // Section titles are the tree items' own text, while a product row is a widget laid over its
  // child item, so its text has to be read from the labels inside. The list and both labels must
  // exist, as none of the pointers is tested for null.
  std::vector<std::string> lines;
  const auto* list = view.findChild<QTreeWidget*>("productList");
  for (int s = 0; s < list->topLevelItemCount(); ++s) {
    QTreeWidgetItem* section = list->topLevelItem(s);
    lines.push_back(section->text(0).toStdString());
    for (int i = 0; i < section->childCount(); ++i) {
      QWidget* row = list->itemWidget(section->child(i), 0);
      lines.push_back(row->findChild<QLabel*>("productRowTitle")->text().toStdString() + " | " +
                      row->findChild<QLabel*>("productRowCaption")->text().toStdString());
    }
  }
  return lines;
}

QString currentPage(const ProductsView& view) {
  for (const char* name : {"productsLoading", "productsFailed", "noProducts", "productsList"}) {
    const auto* page = view.findChild<QWidget*>(name);
    if (page != nullptr && page->isVisible()) return QString::fromLatin1(name);
  }
  return QStringLiteral("<none>");
}

// The search starts at the named page and not at the view, because the view holds several
// EmptyStateViews and a search from the top could find another one's label.
QString description(const ProductsView& view, const char* placeholder) {
  return view.findChild<QWidget*>(placeholder)->findChild<QLabel*>("emptyStateDescription")->text();
}

// The three apps cover the three shapes of the list: both sections, one section without an empty
// heading for the other, and no list at all.
TEST(ProductsView, ListsSubscriptionsBeforeInAppPurchasesEachOnlyWhenThereAreAny) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kQuillnote);
  // Opening only starts the read, so before settle() the loading page must be up.
  EXPECT_EQ(currentPage(view), "productsLoading");
  fixture.settle();
  ASSERT_EQ(currentPage(view), "productsList");
  EXPECT_THAT(shownList(view), ElementsAre("Subscriptions", "Quillnote Plus Monthly | One Month · $2.99 · Approved",
                                           "Quillnote Plus Yearly | One Year · $19.99 · Approved", "In-App Purchases",
                                           "Quillnote Plus Lifetime | Non Consumable · $49.99 · Approved"));
  // Loading selects nothing by itself: the placeholder stays and there is no detail pane until a
  // product is picked through detailOf().
  EXPECT_NE(view.findChild<EmptyStateView*>("selectProduct"), nullptr);
  EXPECT_EQ(view.detail(), nullptr);
  fixture.detailOf("com.tidepool.quillnote.monthly");
  testing::saveScreenshot(view, "products");

  ProductsFixture fernly;
  fernly.open(kFernly);
  fernly.settle();
  EXPECT_THAT(shownList(*fernly.view), ElementsAre("In-App Purchases", "Fernly Pro | Non Consumable · $9.99 · Approved"));

  ProductsFixture brightloaf;
  ProductsView& empty = brightloaf.open(kBrightloaf);
  brightloaf.settle();
  ASSERT_EQ(currentPage(empty), "noProducts");
  testing::saveScreenshot(empty, "products-none");
  // The button on the empty page must lead to the same sheet as the one in the header.
  empty.findChild<EmptyStateView*>("noProducts")->actionButton()->click();
  EXPECT_TRUE(empty.adding());
  auto* sheet = empty.findChild<AddProductSheet*>();
  ASSERT_NE(sheet, nullptr);
  empty.showAddSheet();  // one sheet at a time
  EXPECT_EQ(empty.findChildren<AddProductSheet*>().size(), 1);
  // Dismissing the sheet without planning anything has to end the adding state too.
  sheet->reject();
  EXPECT_FALSE(empty.adding());
}

// A clicked product's name and caption are drawn in the highlight's text colour; the product
// selected before shows its name again and its caption in the secondary colour.
TEST(ProductsView, ClickedRowsDrawTheirLinesForTheSelection) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kQuillnote);
  fixture.settle();
  auto& list = *view.findChild<QTreeWidget*>("productList");
  const QAbstractItemModel& model = *list.model();
  // The inner index is the section and serves as the parent of the row. These are plain model
  // indexes, valid only until the list is rebuilt, so nothing between here and the last use may
  // reload the products.
  const QModelIndex monthly = model.index(0, 0, model.index(0, 0));   // Subscriptions, first
  const QModelIndex lifetime = model.index(0, 0, model.index(1, 0));  // In-App Purchases, first
  testing::clickRow(list, monthly);
  EXPECT_EQ(view.selected(), "com.tidepool.quillnote.monthly");
  EXPECT_TRUE(testing::drawnSelected(list, monthly));
  // The second click takes the selection away from the monthly row, which shows whether a row
  // returns to its normal colours and does not keep those of the highlight.
  testing::clickRow(list, lifetime);
  EXPECT_EQ(view.selected(), "com.tidepool.quillnote.lifetime");
  EXPECT_TRUE(testing::drawnSelected(list, lifetime));
  EXPECT_TRUE(testing::drawnUnselected(list, monthly));
  const std::vector<testing::DrawnLine> lines = testing::drawnLines(list, monthly);
  ASSERT_EQ(lines.size(), 2u);
  const QPalette around = list.indexWidget(monthly)->palette();
  EXPECT_EQ(lines[0].role, semanticColor(SemanticColor::primary, around));
  EXPECT_EQ(lines[1].role, semanticColor(SemanticColor::secondary, around));
  testing::saveScreenshot(view, "products-selected-row");
}

TEST(ProductsView, IsTheProductsSectionsScreen) {
  ProductsFixture fixture;
  ScreenRegistry registry;
  registerScreens(registry);
  // The screen is made without a parent, so the unique_ptr owns it. The cast gives null for any
  // other widget class, which is how a wrongly registered section would show up.
  std::unique_ptr<QWidget> screen(
      registry.makeSection(AppSection::products, *fixture.model, client::AppRef{kQuillnote, "Quillnote", ""}, nullptr));
  EXPECT_NE(qobject_cast<ProductsView*>(screen.get()), nullptr);
}

TEST(ProductsView, AFailedReadShowsItsReasonAndReloadTriesAgain) {
  ProductsFixture fixture;
  // Set before open(), since showing the screen starts the first read. Only the in-app purchases
  // request is refused, yet the whole listing must fail; a list with subscriptions alone would
  // look complete.
  fixture.gate->fail("/inAppPurchasesV2", 403);
  ProductsView& view = fixture.open(kQuillnote);
  fixture.settle();
  ASSERT_EQ(view.listing().state(), Listing::State::failed);
  EXPECT_EQ(currentPage(view), "productsFailed");
  EXPECT_EQ(description(view, "productsFailed"), *view.listing().failure());
  EXPECT_FALSE(view.listing().failure()->isEmpty());

  // The failure is lifted and the same request is held back instead, so that the reload stays
  // under way long enough to be looked at.
  fixture.gate->heal();
  fixture.gate->close("/inAppPurchasesV2");
  view.findChild<QPushButton*>("reloadButton")->click();
  // After a failure there is no earlier list to keep on screen, so this reload shows the loading
  // page, unlike the reload of a loaded list in the next test.
  EXPECT_EQ(currentPage(view), "productsLoading");
  fixture.gate->open();
  fixture.settle();
  EXPECT_EQ(currentPage(view), "productsList");

  ProductsFixture noAccount(false);
  noAccount.open(kQuillnote);
  noAccount.settle();
  EXPECT_EQ(description(*noAccount.view, "productsFailed"), "No App Store Connect account; add one in Settings");
}

TEST(ProductsView, AReloadKeepsTheListAndSelectionAndUpdatesTheSelectedDetailInPlace) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kQuillnote);
  fixture.settle();
  // The pointer is kept to tell an updated pane from a replaced one, and the text typed next would
  // be lost if the pane were rebuilt.
  ProductDetail* detail = &fixture.detailOf("com.tidepool.quillnote.monthly");
  detail->findChild<QLineEdit*>("newCodeField")->setText("TYPED");
  // The state changes in the store behind the screen's back, so only a new read can bring it into
  // the pane.
  fixture.changeStored("subscriptions", "6741000211",
                       [](demo::DemoStore::Stored& s) { s.attributes["state"] = "READY_TO_SUBMIT"; });

  fixture.gate->close("/inAppPurchasesV2");
  view.load();
  // Waits until the read has reached the gate; without this the checks below could run before the
  // reload had really begun.
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  EXPECT_EQ(currentPage(view), "productsList");
  EXPECT_EQ(view.selected(), "com.tidepool.quillnote.monthly");
  fixture.gate->open();
  fixture.settle();
  EXPECT_EQ(view.detail(), detail);
  EXPECT_EQ(fixture.text(*detail, "stateValue"), "Ready To Submit");
  EXPECT_EQ(detail->findChild<QLineEdit*>("newCodeField")->text(), "TYPED");
  // The item's user role carries the product ID. The selection in the list must agree with
  // selected() once the reload has been shown.
  EXPECT_TRUE(view.findChild<QTreeWidget*>("productList")->selectedItems().front()->data(0, Qt::UserRole) ==
              "com.tidepool.quillnote.monthly");

  // Another product gets a fresh pane; a selected product that is gone leaves the placeholder.
  ProductDetail* lifetime = &fixture.detailOf("com.tidepool.quillnote.lifetime");
  EXPECT_NE(lifetime, detail);
  EXPECT_EQ(lifetime->findChild<QLineEdit*>("newCodeField")->text(), "");
  // The record stays but its product ID changes, so the selected ID no longer matches anything in
  // the next listing. The selection itself is kept; only the pane gives way to the placeholder.
  fixture.changeStored("inAppPurchases", "6741000201",
                       [](demo::DemoStore::Stored& s) { s.attributes["productId"] = "com.tidepool.quillnote.gone"; });
  view.load();
  fixture.settle();
  EXPECT_EQ(view.selected(), "com.tidepool.quillnote.lifetime");
  EXPECT_EQ(view.detail(), nullptr);
  EXPECT_TRUE(view.findChild<EmptyStateView*>("selectProduct")->isVisible());
}

// An app without products is used so that the empty page's button is on screen: it lies outside
// the header and stays enabled while jobs run.
TEST(ProductsView, TheHeaderStaysBusyUntilTheLastJobEnds) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kBrightloaf);
  fixture.settle();
  auto* header = view.findChild<QWidget*>("productsHeader");
  Done<> first;
  Done<> second;
  // Each job only stores its Done, so it stays under way until the test calls it. This lets the
  // two jobs overlap and end in a chosen order.
  view.run("First", [&](Done<> done) { first = std::move(done); });
  view.run("Second", [&](Done<> done) { second = std::move(done); });
  EXPECT_EQ(view.busy(), "Second");
  EXPECT_FALSE(header->isEnabled());
  EXPECT_TRUE(view.findChild<EmptyStateView*>("noProducts")->actionButton()->isEnabled());

  // One of two jobs ends here, so the failure shows at once while the label and the disabled
  // header remain. Only the second Done brings the count of running jobs to zero, and the error
  // outlives that too.
  first(Outcome<void>::failure(std::make_exception_ptr(api::ASCError::invalidInput("Nope"))));
  EXPECT_EQ(view.error(), "Nope");
  EXPECT_EQ(view.busy(), "Second");  // the other job still runs
  EXPECT_FALSE(header->isEnabled());
  second(Outcome<void>::success());
  EXPECT_EQ(view.busy(), std::nullopt);
  EXPECT_TRUE(header->isEnabled());
  EXPECT_TRUE(view.findChild<QWidget*>("errorLine")->isVisible());
  EXPECT_EQ(fixture.text(view, "errorText"), "Nope");

  // This job reports success before run() returns. Starting it is what clears "Nope"; the earlier
  // success of the second job did not.
  view.run("Third", [](Done<> done) { done(Outcome<void>::success()); });
  EXPECT_EQ(view.error(), std::nullopt);
  EXPECT_FALSE(view.findChild<QWidget*>("errorLine")->isVisible());
}

TEST(ProductsView, TheSheetsRequestIsPlannedForTheChosenPlatformAndQueued) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kFernly, "com.tidepool.fernly");
  fixture.settle();
  // A review is already up, so the plans made below have to queue behind it. It appears in
  // queuedTitles() but not in waitingReviews(), which is why three titles go with two waiting
  // reviews.
  fixture.presentEarlier();
  fixture.model->catalogue().setPlatform(api::Platform::macOS);

  view.findChild<QPushButton*>("addProductButton")->click();
  auto* sheet = view.findChild<AddProductSheet*>();
  ASSERT_NE(sheet, nullptr);
  // The ID is typed with a blank at either end, and the resulting plan is still titled "Create
  // Coins".
  QTest::keyClicks(sheet->findChild<QLineEdit*>("productIDField"), " com.tidepool.fernly.coins ");
  sheet->findChild<QComboBox*>("typePicker")->setCurrentIndex(2);  // Consumable
  // Holds the planning back so the busy header can be seen. The sheet is already closed by then:
  // it does not wait for the plan.
  fixture.gate->close();
  sheet->findChild<QPushButton*>("planButton")->click();
  EXPECT_FALSE(view.adding());
  EXPECT_EQ(view.busy(), "Planning…");
  EXPECT_FALSE(view.findChild<QPushButton*>("addProductButton")->isEnabled());
  fixture.gate->open();
  fixture.settle();
  EXPECT_EQ(view.busy(), std::nullopt);
  EXPECT_EQ(view.error(), std::nullopt);

  // An existing product is updated; a refused request shows its reason in the header.
  view.confirmAdd(AddProductSheet::makeRequest({.productID = "com.tidepool.fernly.pro", .type = "non_consumable", .price = 12.99}));
  fixture.settle();
  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Earlier", "Create Coins", "Update Pro"));
  // Index 0 is "Create Coins", the first plan behind the one being presented, and it carries the
  // platform set above.
  EXPECT_EQ(fixture.model->plans().waitingReviews()[0].changeSet.platform, "MAC_OS");
  // The update must carry a callback for when it is applied, which is what lets the screen read
  // its products again.
  EXPECT_TRUE(fixture.model->plans().waitingReviews()[1].onApplied);

  // A price of 0 is answered like a missing one. The refusal reaches the header and the queue
  // keeps its two plans.
  view.confirmAdd(AddProductSheet::makeRequest({.productID = "com.tidepool.fernly.pro", .type = "non_consumable", .price = 0}));
  fixture.settle();
  EXPECT_EQ(view.error(), "A price is required unless --keep-price");
  EXPECT_EQ(fixture.model->plans().waitingReviews().size(), 2u);
}

TEST(ProductsView, AnAppliedProductPlanIsReadBackIntoTheList) {
  // This test goes on to apply its plan, so the steps are registered before anything is planned.
  products::registerSpecialSteps();
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kTempotap);
  fixture.settle();
  view.confirmAdd(AddProductSheet::makeRequest(
      {.productID = "com.tidepool.tempotap.tip.huge", .type = "consumable", .price = 9.99}));
  fixture.settle();
  ASSERT_THAT(fixture.queuedTitles(), ElementsAre("Create Huge"));
  fixture.applyReview();
  // A reference to the view's own listing, which applying the review has already replaced: the new
  // product comes last of four, with its price as text.
  const ProductsView::Listing& listing = view.listing();
  ASSERT_EQ(listing.state(), Listing::State::loaded);
  ASSERT_EQ(listing.value()->iaps.size(), 4u);
  EXPECT_EQ(listing.value()->iaps.back().productID, "com.tidepool.tempotap.tip.huge");
  EXPECT_EQ(listing.value()->iaps.back().price, "9.99");
}

TEST(ProductsView, APlanThatCannotBeSavedQueuesNothing) {
  // The store refuses to save, and a plan that is not saved must not reach the queue; its failure
  // text goes to the header instead.
  ProductsFixture fixture(true, std::make_shared<FailingChangeSetStore>());
  ProductsView& view = fixture.open(kFernly);
  fixture.settle();
  view.confirmAdd(AddProductSheet::makeRequest({.productID = "com.tidepool.fernly.coins", .type = "consumable"}));
  fixture.settle();
  EXPECT_EQ(view.error(), "The disk is full");
  EXPECT_THAT(fixture.queuedTitles(), IsEmpty());
}

TEST(ProductsView, APlanStillReachesReviewAfterTheScreenIsGone) {
  ProductsFixture fixture;
  ProductsView& view = fixture.open(kFernly);
  fixture.settle();
  fixture.gate->close();
  view.confirmAdd(AddProductSheet::makeRequest({.productID = "com.tidepool.fernly.coins", .type = "consumable"}));
  // The plan must be under way before the screen is deleted, otherwise the test would not cover a
  // screen that goes in the middle of planning. After the delete, only the fixture may be used, as
  // the view reference dangles.
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  delete fixture.view;
  fixture.gate->open();
  fixture.settle();
  EXPECT_THAT(fixture.queuedTitles(), ElementsAre("Create Coins"));
}

}  // namespace
}  // namespace cvn::app
