#include "app/sales/territory_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>

#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/text_size.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;

const SalesFormat english("en_US");

std::vector<std::string> shownCodes(const TerritoryTableModel& model) {
  std::vector<std::string> codes;
  for (int row = 0; row < model.rowCount(); ++row) codes.push_back(model.row(row).id);
  return codes;
}

// Åland sorts with the A's by the user's collation, not after Z by code units; "QX" has no name.
const std::vector<sales::SalesHistory::Territory> territories = {
    {"US", 30, 9.0}, {"BE", 30, 10.0}, {"AX", 5, 100.0}, {"QX", 1, 0.5}};

TEST(TerritoryTableTest, RowsNameTheRegionWithItsCodeOrShowTheBareCode) {
  const std::vector<TerritoryRow> rows = territoryRows(territories, english);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "United States (US)");
  EXPECT_EQ(rows[2].name, "Åland Islands (AX)");
  EXPECT_EQ(rows[3].name, "QX");
  EXPECT_EQ(rows[1].proceeds, 10.0);
}

TEST(TerritoryTableTest, SortsByValuesWithTiesGoingToTheEarlierKeys) {
  TerritoryTableModel model(territoryRows(territories, english), defaultTerritoryOrder(), english);
  QSignalSpy orders(&model, &TerritoryTableModel::orderChanged);
  // Most downloads first; US and BE tie and keep the summary's order.
  EXPECT_THAT(shownCodes(model), ElementsAre("US", "BE", "AX", "QX"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), "30");
  EXPECT_EQ(model.data(model.index(2, 2)).toString(), "$100.00");

  // By the dollar amounts, not their texts ("$9.00" would sort after "$10.00").
  model.sort(2, Qt::AscendingOrder);
  EXPECT_THAT(shownCodes(model), ElementsAre("QX", "US", "BE", "AX"));
  // Names in the user's collation; the bare code sorts by itself.
  model.sort(0, Qt::AscendingOrder);
  EXPECT_THAT(shownCodes(model), ElementsAre("AX", "BE", "QX", "US"));
  // Downloads again: the tie of US and BE now goes to the name key behind it.
  model.sort(1, Qt::DescendingOrder);
  EXPECT_THAT(shownCodes(model), ElementsAre("BE", "US", "AX", "QX"));
  EXPECT_EQ(model.order(), (TerritoryOrder{{TerritoryColumn::downloads, Qt::DescendingOrder},
                                           {TerritoryColumn::name, Qt::AscendingOrder},
                                           {TerritoryColumn::proceeds, Qt::AscendingOrder}}));
  EXPECT_EQ(orders.count(), 3);
}

TEST(TerritoryTableTest, TheTableOpensOnTheOrderItIsGivenAndReportsHeaderClicks) {
  sales::SalesHistory::Summary summary;
  TerritoryTable empty(summary, defaultTerritoryOrder(), english);
  EXPECT_EQ(empty.model()->rowCount(), 0);
  EXPECT_EQ(empty.model()->headerData(0, Qt::Horizontal).toString(), "Territory");
  EXPECT_EQ(empty.horizontalHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(empty.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  summary.territories = territories;
  TerritoryTable table(summary, {{TerritoryColumn::proceeds, Qt::DescendingOrder}}, english);
  EXPECT_THAT(shownCodes(table.rows()), ElementsAre("AX", "BE", "US", "QX"));
  QSignalSpy orders(&table.rows(), &TerritoryTableModel::orderChanged);
  table.sortByColumn(2, Qt::AscendingOrder);  // what a second click on the header does
  ASSERT_EQ(orders.count(), 1);
  EXPECT_EQ(table.rows().order().front(), (TerritorySortKey{TerritoryColumn::proceeds, Qt::AscendingOrder}));
}

// At 125% text "Downloads" lost its first and last letters in its 100-point section. Tables made
// at the text size and the one of a running program whose text size changes alike.
TEST(TerritoryTableTest, EachHeaderFitsItsSectionAtAnyTextSize) {
  sales::SalesHistory::Summary summary;
  summary.territories = territories;
  TerritoryTable running(summary, defaultTerritoryOrder(), english);
  running.resize(420, 300);
  running.show();
  for (const double scale : {1.0, 1.25, 1.5}) {
    const testing::ScopedTextSize textSize(scale);
    TerritoryTable made(summary, defaultTerritoryOrder(), english);
    made.resize(420, 300);
    made.show();
    for (const TerritoryTable* table : {&made, &running}) {
      const QHeaderView* header = table->horizontalHeader();
      for (int column = 0; column < 3; ++column) {
        // The hint holds the text, the margins and the sort indicator, which any column may show.
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << scale << (table == &running ? " running " : " made ")
            << table->model()->headerData(column, Qt::Horizontal).toString().toStdString();
      }
    }
    if (scale == 1.25) testing::saveScreenshot(made, "territory-table-125");
  }
}

}  // namespace
}  // namespace cvn::app
