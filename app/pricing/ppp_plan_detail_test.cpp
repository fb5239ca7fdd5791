// The purchasing-power plan detail: a plan with changes shows the change table, one without
// shows an empty state, and the table, kept for its sort order, goes with the view.
#include "app/pricing/ppp_plan_detail.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

// One Indian cut whose percentage is written by hand to agree with its prices: (199 - 499) / 499
// is about -60.1%.
pricing::PPP::ItemPlan planWithChanges() {
  pricing::PPP::ItemPlan plan;
  plan.usaPrice = 4.99;
  pricing::PPP::Change change;
  change.territory = "IND";
  change.currency = "INR";
  change.from = 499;
  change.to = 199;
  change.level = 0.3;
  change.percentChange = -60.1;
  plan.changes = {change};
  return plan;
}

TEST(PlanDetail, TheKeptChangeTableIsShownAgainAndGoesWithTheView) {
  pricing::PPP::ItemPlan empty;
  empty.usaPrice = 4.99;
  pricing::PPP::ItemPlan failed;
  failed.error = "No price schedule";
  // Both ways of having nothing to list, a plan without changes and one that failed, must treat
  // the table alike.
  for (const pricing::PPP::ItemPlan& without : {empty, failed}) {
    auto detail = std::make_unique<PlanDetail>();
    detail->show();
    detail->setPlan(planWithChanges(), 0.6);
    // A QPointer becomes null when the table is destroyed, so the checks below can tell a hidden
    // table from a deleted one.
    QPointer<QTableView> table = detail->findChild<QTableView*>("changeTable");
    ASSERT_FALSE(table.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->isVisible(); }, 5'000));

    detail->setPlan(without, 0.6);
    ASSERT_FALSE(table.isNull());
    EXPECT_FALSE(table->isVisible());
    detail->setPlan(planWithChanges(), 0.6);
    // The same widget has to come back, because a new one would start with the default sort order.
    EXPECT_EQ(detail->findChild<QTableView*>("changeTable"), table.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->isVisible(); }, 5'000));

    // The view is destroyed while its table is hidden; a widget left without a parent at that
    // moment would not be deleted with it.
    detail->setPlan(without, 0.6);
    detail.reset();
    EXPECT_TRUE(table.isNull()) << "the hidden table must not outlive its view";
  }
}

// "-75.0%" lost its minus sign in a 48-point slot; at 125% text the numbers were cut too.
TEST(PlanDetail, NumbersAndTheChangeFitTheirColumnsAtAnyTextSize) {
  pricing::PPP::ItemPlan plan = planWithChanges();
  plan.changes[0].from = 12345.67;
  plan.changes[0].to = 3086.42;
  plan.changes[0].usdEquivalent = 37.04;
  plan.changes[0].percentChange = -75.0;
  // 12.5 points is 125% of 10.
  for (const double points : {10.0, 12.5}) {
    PlanDetail detail;
    QFont font = detail.font();
    font.setPointSizeF(points);
    detail.setFont(font);
    detail.resize(1000, 400);
    detail.show();
    detail.setPlan(plan, 0.6);
    auto* table = detail.findChild<QTableView*>("changeTable");
    ASSERT_NE(table, nullptr);
    // Lets pending layout and resize events run, so that the column widths are final before they
    // are measured.
    QCoreApplication::processEvents();
    using Column = PPPChangeTableModel::Column;
    for (const Column column : {Column::from, Column::to, Column::inUSD, Column::change}) {
      const QModelIndex cell = detail.tableModel().index(0, column);
      const QVariant cellFont = cell.data(Qt::FontRole);
      // Measures with the font the model gives the cell, if there is one, since the table's own
      // font could give a different width.
      const QFontMetrics metrics(cellFont.isValid() ? cellFont.value<QFont>() : table->font());
      // The Change column also holds the 8-point gap and the 60-point track, so its text needs 68
      // more than its own width.
      const int bar = column == Column::change ? 8 + 60 : 0;
      EXPECT_GE(table->columnWidth(column), metrics.horizontalAdvance(cell.data().toString()) + bar + 6)
          << points << " " << column;
    }
  }
}

}  // namespace
}  // namespace cvn::app
