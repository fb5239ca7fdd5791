/*
 * Tests the price table model by itself, then the whole view on top of a pricing fixture. The two
 * helpers read the model row by row as a view would, so their results show the sorted order and
 * not the report's. In the view tests, settle must finish before a loaded result is checked, while
 * the fixture's gate can hold the requests back or make one fail, which lets a test act in the
 * middle of a load.
 */
#include "app/pricing/current_prices_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include "app/widgets/empty_state_view.h"
#include "app/pricing/pricing_rules.h"
#include "app/testing/pricing_fixture.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using demo::testing::kTidewatch;
using ::testing::ElementsAre;
using State = Loadable<pricing::PriceReport>::State;

// priceAt maps each visible row to its price, so the codes come out in the current sort order.
std::vector<std::string> territories(const CurrentPricesTableModel& model) {
  std::vector<std::string> codes;
  for (int row = 0; row < model.rowCount(); ++row) codes.push_back(model.priceAt(row).territory);
  return codes;
}

QStringList column(const CurrentPricesTableModel& model, int column) {
  QStringList cells;
  for (int row = 0; row < model.rowCount(); ++row) cells << model.index(row, column).data().toString();
  return cells;
}

// The four rows are built so that label, price and kind each give a different order, and so that
// ties show whether the sort is stable.
TEST(CurrentPricesTable, RowValuesAndStableSortsFromTheReportOrder) {
  using pricing::TerritoryPrice;
  CurrentPricesTableModel model;
  // Report order (by code); CHE and DEU both lack a readable price.
  model.setPrices({
      TerritoryPrice{"AUT", "EUR", "5.99", false, std::nullopt},
      TerritoryPrice{"CHE", "CHF", "nan", true, TerritoryPrice::Upcoming{std::nullopt, "2026-12-20"}},
      TerritoryPrice{"DEU", std::nullopt, std::nullopt, std::nullopt, TerritoryPrice::Upcoming{"4.99", "2026-12-18"}},
      TerritoryPrice{"USA", "USD", "4.99", true, std::nullopt},
  });
  // By label: "Switzerland (CHE)" after "Germany (DEU)", whatever the codes say.
  EXPECT_THAT(territories(model), ElementsAre("AUT", "DEU", "CHE", "USA"));
  EXPECT_EQ(column(model, CurrentPricesTableModel::currency), QStringList({"EUR", "", "CHF", "USD"}));
  // An unreadable price is shown as it came, an absent one as "unpriced", although both sort as
  // -1.
  EXPECT_EQ(column(model, CurrentPricesTableModel::price), QStringList({"5.99", "unpriced", "nan", "4.99"}));
  EXPECT_EQ(column(model, CurrentPricesTableModel::kind), QStringList({"Apple automatic", "", "Custom", "Custom"}));
  // A scheduled change without a price keeps its date and shows "?" for the amount.
  EXPECT_EQ(column(model, CurrentPricesTableModel::scheduled),
            QStringList({"", "4.99 from 2026-12-18", "? from 2026-12-20", ""}));

  // Both -1 prices first, in report order; then by number, not by text.
  model.sort(CurrentPricesTableModel::price, Qt::AscendingOrder);
  EXPECT_THAT(territories(model), ElementsAre("CHE", "DEU", "USA", "AUT"));
  model.sort(CurrentPricesTableModel::price, Qt::DescendingOrder);
  // Not the ascending list reversed: CHE and DEU tie at -1 and stay in report order in both
  // directions.
  EXPECT_THAT(territories(model), ElementsAre("AUT", "USA", "CHE", "DEU"));
  // The empty kind sorts first.
  model.sort(CurrentPricesTableModel::kind, Qt::AscendingOrder);
  // CHE and USA tie on "Custom", so report order decides between them.
  EXPECT_THAT(territories(model), ElementsAre("DEU", "AUT", "CHE", "USA"));

  // Another item keeps the order the user chose.
  model.setPrices({TerritoryPrice{"USA", "USD", "1", true, std::nullopt},
                   TerritoryPrice{"GBR", "GBP", "1", std::nullopt, std::nullopt}});
  EXPECT_EQ(model.sortColumn(), CurrentPricesTableModel::kind);
  // GBR is given second but has an empty kind, so it comes before the "Custom" of USA.
  EXPECT_THAT(territories(model), ElementsAre("GBR", "USA"));
}

TEST(CurrentPricesView, ShowsTheChosenItemsPricesPerTerritory) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<CurrentPricesView>(kTidewatch);
  ASSERT_TRUE(fixture.settle());
  ASSERT_EQ(view.report().state(), State::loaded) << view.report().failure()->toStdString();
  auto* picker = view.findChild<QComboBox*>("itemPicker");
  QStringList options;
  for (int i = 0; i < picker->count(); ++i) options << picker->itemText(i);
  EXPECT_EQ(options, QStringList({"App price", "Offshore Charts (com.tidepool.tidewatch.charts)",
                                  "Tidewatch Pro Yearly (com.tidepool.tidewatch.pro.yearly)"}));
  EXPECT_EQ(picker->currentIndex(), 0);
  auto* table = view.findChild<QTableView*>("pricesTable");
  EXPECT_TRUE(table->isVisibleTo(&view));
  const CurrentPricesTableModel& model = view.tableModel();
  // Each territory of the first item must give one row, since index 0 is chosen by default.
  EXPECT_EQ(static_cast<std::size_t>(model.rowCount()), view.report().value()->items[0].territories.size());
  EXPECT_GT(model.rowCount(), 100);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), CurrentPricesTableModel::territory);

  // Picking the subscription shows its prices; clicking "Price" sorts them by number.
  picker->setCurrentIndex(2);
  // Setting the index from code does not emit activated, so the test emits it to stand for the
  // user's pick.
  emit picker->activated(2);
  EXPECT_EQ(view.selected(), 2);
  table->sortByColumn(CurrentPricesTableModel::price, Qt::AscendingOrder);
  // Starts at the number that unpriced rows sort by, so the first comparison holds even for such a
  // row.
  double previous = -1;
  for (int row = 0; row < model.rowCount(); ++row) {
    const double number = priceNumber(model.priceAt(row).price);
    EXPECT_LE(previous, number) << row;
    previous = number;
  }

  // An index without an item shows the picker alone.
  view.setSelected(7);
  // isVisibleTo asks for visibility relative to the view, so it does not depend on the view being
  // on screen.
  EXPECT_FALSE(table->isVisibleTo(&view));
  EXPECT_EQ(picker->currentIndex(), -1);
}

TEST(CurrentPricesView, ALoadKeepsTheChoiceAndTheSortMadeWhileItRan) {
  testing::PricingFixture fixture;
  // Closed before the view opens, so the load cannot finish before the test has made its choices.
  fixture.gate->close();
  auto& view = fixture.open<CurrentPricesView>(kTidewatch);
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  EXPECT_EQ(view.report().state(), State::loading);
  EXPECT_TRUE(view.findChild<QWidget*>("loadingPanel"));
  // No items exist yet; the index is only remembered and is applied when the report arrives.
  view.setSelected(1);
  view.findChild<QTableView*>("pricesTable")->sortByColumn(CurrentPricesTableModel::currency, Qt::DescendingOrder);
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  ASSERT_EQ(view.report().state(), State::loaded);
  EXPECT_EQ(view.selected(), 1);
  EXPECT_EQ(view.findChild<QComboBox*>("itemPicker")->currentIndex(), 1);
  EXPECT_EQ(view.tableModel().sortColumn(), CurrentPricesTableModel::currency);
  EXPECT_EQ(view.tableModel().sortOrder(), Qt::DescendingOrder);
  // The row count proves that the table was filled from item 1, not just that the picker points at
  // it.
  EXPECT_EQ(static_cast<std::size_t>(view.tableModel().rowCount()), view.report().value()->items[1].territories.size());
}

TEST(CurrentPricesView, FailuresShowWhyNothingWasRead) {
  {
    testing::PricingFixture fixture(false);
    auto& view = fixture.open<CurrentPricesView>(kTidewatch);
    // No settle is needed: without an account, load fails before it starts any background work.
    ASSERT_EQ(view.report().state(), State::failed);
    auto* panel = view.findChild<EmptyStateView*>("failedPanel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->findChild<QLabel*>("emptyStateTitle")->text(), "Could not read prices");
    EXPECT_EQ(panel->findChild<QLabel*>("emptyStateDescription")->text(),
              "No App Store Connect account; add one in Settings");
  }
  {
    testing::PricingFixture fixture;
    // Set before the view opens, because opening it sends the requests.
    fixture.gate->fail("/appPriceSchedule", 404);
    auto& view = fixture.open<CurrentPricesView>(kTidewatch);
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(view.report().state(), State::failed);
    // The picker is hidden along with the content widget that holds it, though it still exists.
    EXPECT_FALSE(view.findChild<QComboBox*>("itemPicker")->isVisibleTo(&view));
  }
}

}  // namespace
}  // namespace cvn::app
