/*
 * Checks the verification table model on rows made by hand, then the whole view against a fixture
 * whose gate can hold or fail requests. The view tests start a run by a click or by verify() and
 * call settle() before they look at its result. Between them they pass through the idle, loading,
 * loaded and failed states.
 */
#include "app/pricing/price_verification_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "app/widgets/empty_state_view.h"
#include "app/pricing/pricing_rules.h"
#include "app/testing/pricing_fixture.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using demo::testing::kQuillnote;
using ::testing::ElementsAre;
using VerifyRow = pricing::SubscriptionPricing::VerifyRow;
using State = Loadable<PriceVerifyView::Rows>::State;

// Lists the product IDs in displayed order, since rowAt() maps through the current sort.
std::vector<std::string> products(const PriceVerifyTableModel& model) {
  std::vector<std::string> ids;
  for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.rowAt(row).productID);
  return ids;
}

TEST(PriceVerifyTable, ValuesAndSortOrders) {
  using pricing::PriceKind;
  PriceVerifyTableModel model;
  // The rows arrive unsorted and mix priced, absent and NaN prices, with and without issues.
  model.setRows({
      VerifyRow{PriceKind::subscription, "c.monthly", 2.99, 0, {}},
      VerifyRow{PriceKind::iap, "a.lifetime", std::nullopt, std::nullopt, {"no USA price"}},
      VerifyRow{PriceKind::subscription, "b.yearly", 19.99, 0, {"IND 0.95>0.40", "NGA missing"}},
      VerifyRow{PriceKind::iap, "d.tips", std::numeric_limits<double>::quiet_NaN(), std::nullopt, {}},
  });
  // No sort() call comes before this: the order is the one set by the model's constructor.
  EXPECT_THAT(products(model), ElementsAre("a.lifetime", "b.yearly", "c.monthly", "d.tips"));
  auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, PriceVerifyTableModel::kind), "In-app purchase");
  EXPECT_EQ(cell(1, PriceVerifyTableModel::kind), "Subscription");
  // An absent price is drawn blank; the -1 it sorts by never reaches the cell.
  EXPECT_EQ(cell(0, PriceVerifyTableModel::usPrice), "");
  EXPECT_EQ(cell(1, PriceVerifyTableModel::result), "IND 0.95>0.40; NGA missing");
  EXPECT_EQ(cell(2, PriceVerifyTableModel::result), "Correct");
  EXPECT_NE(model.index(1, PriceVerifyTableModel::result).data(Qt::ForegroundRole),
            model.index(2, PriceVerifyTableModel::result).data(Qt::ForegroundRole));

  // Absent and NaN US prices sort as -1, first, in the returned order.
  model.sort(PriceVerifyTableModel::usPrice, Qt::AscendingOrder);
  // The sort values are -1, -1, 2.99 and 19.99.
  EXPECT_THAT(products(model), ElementsAre("a.lifetime", "d.tips", "c.monthly", "b.yearly"));
  // By the result text: "Correct" < "IND…" < "no USA price" in the user's collation.
  model.sort(PriceVerifyTableModel::result, Qt::AscendingOrder);
  // The rows c.monthly and d.tips have no issues, so both read "Correct" and keep the order in
  // which they arrived.
  EXPECT_THAT(products(model), ElementsAre("c.monthly", "d.tips", "b.yearly", "a.lifetime"));
}

TEST(PriceVerifyView, VerifiesOnlyWhenAskedAndAgainOnEachPress) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PriceVerifyView>(kQuillnote);
  EXPECT_EQ(view.findChild<QLabel*>("headerText")->text(), verifyHeaderText());
  EXPECT_EQ(view.rows().state(), State::idle);
  EXPECT_TRUE(view.findChild<QWidget*>("idlePanel"));
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(fixture.gate->waiting(), 0u);

  auto* button = view.findChild<QPushButton*>("verifyButton");
  button->click();
  ASSERT_TRUE(fixture.settle());
  // The streamed message is evaluated only when the assertion fails, so failure() is not
  // dereferenced after a success.
  ASSERT_EQ(view.rows().state(), State::loaded) << view.rows().failure()->toStdString();
  const PriceVerifyTableModel& model = view.tableModel();
  EXPECT_THAT(products(model), ElementsAre("com.tidepool.quillnote.lifetime", "com.tidepool.quillnote.monthly",
                                           "com.tidepool.quillnote.yearly"));
  // The expected text comes from the same formatter, so the test holds in whatever locale it runs.
  EXPECT_EQ(model.index(1, PriceVerifyTableModel::usPrice).data().toString(), usPriceCellText(2.99));
  // With isVisibleTo() the answer does not depend on the view itself being on the screen.
  EXPECT_TRUE(view.findChild<QTableView*>("resultsTable")->isVisibleTo(&view));

  // A second press shows progress until its result replaces the first.
  fixture.gate->close();
  // The closed gate holds this run back, so the loading state can be examined before settle().
  button->click();
  EXPECT_EQ(view.rows().state(), State::loading);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(view.findChild<QTableView*>("resultsTable")->isVisibleTo(&view));
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(view.rows().state(), State::loaded);
  EXPECT_TRUE(button->isEnabled());
}

TEST(PriceVerifyView, FailuresReplaceTheResult) {
  {
    testing::PricingFixture fixture(false);
    auto& view = fixture.open<PriceVerifyView>(kQuillnote);
    view.verify();
    // No settle() is needed: without an account verify() fails before it starts a worker.
    ASSERT_EQ(view.rows().state(), State::failed);
    EXPECT_EQ(*view.rows().failure(), "No App Store Connect account; add one in Settings");
  }
  {
    testing::PricingFixture fixture;
    auto& view = fixture.open<PriceVerifyView>(kQuillnote);
    view.verify();
    ASSERT_TRUE(fixture.settle());
    // The first run must succeed, so that the table has been shown and the later failure has
    // something to hide.
    ASSERT_EQ(view.rows().state(), State::loaded);
    fixture.gate->fail("/territories", 404);
    view.verify();
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(view.rows().state(), State::failed);
    auto* panel = view.findChild<EmptyStateView*>("failedPanel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->findChild<QLabel*>("emptyStateTitle")->text(), "Could not verify");
    EXPECT_FALSE(view.findChild<QTableView*>("resultsTable")->isVisibleTo(&view));
  }
}

}  // namespace
}  // namespace cvn::app
