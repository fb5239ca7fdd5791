/*
 * Checks SalesChart through its public getters and the Qt Charts objects beneath it, on made-up
 * summaries whose sums can be worked out by hand. One builder gives six days with a gap and a
 * price change, the other a longer run of days in one country. The tests feed these through
 * setData, then compare bar values and colours, axis texts, hover state and signals, and label
 * positions. Those that need real layout or the pointer show the chart and wait for it to be
 * exposed first.
 */
#include "app/sales/sales_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTest>

#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/text_size.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using sales::SalesHistory::Summary;

// Fixed to one locale, so that expected texts such as "$20" and "Jun 5, 2025" do not depend on the
// machine running the tests.
const SalesFormat english("en_US");

// Six days, 06-03 without a report; seven countries so that Others is needed; one price change
// on 06-04.
Summary sixDays() {
  Summary summary;
  summary.from = "2025-06-01";
  summary.to = "2025-06-06";
  // Five days are listed although from and to span six: the chart has to take its slots from the
  // period, not from these entries.
  for (const char* day : {"2025-06-01", "2025-06-02", "2025-06-04", "2025-06-05", "2025-06-06"}) {
    summary.daily.push_back({day, 0, 0});
  }
  const char* countries[] = {"US", "DE", "FR", "JP", "GB", "CH", "AT"};
  for (const char* day : {"2025-06-01", "2025-06-02", "2025-06-04", "2025-06-05", "2025-06-06"}) {
    // Each reported day counts 70, 60, 50, 40, 30, 20 and 10, which is 280 in all, and at a
    // quarter each gives proceeds of 70. The two smallest, CH and AT, are the ones that end up in
    // Others.
    std::int64_t downloads = 70;
    for (const char* country : countries) {
      summary.countryDaily.push_back({day, country, downloads, static_cast<double>(downloads) / 4});
      downloads -= 10;
    }
  }
  // The totals agree with the daily rows: five reported days times 70 is 350 for US, and each
  // following country has 50 less, down to 50 for AT.
  std::int64_t total = 350;
  for (const char* country : countries) {
    summary.territories.push_back({country, total, static_cast<double>(total) / 4});
    total -= 50;
  }
  summary.events.push_back({"2025-06-04", "pricing", "ppp-prices", {14, 140, 10}, {2, 40, 4}});
  return summary;
}

// The cast is unchecked, so the stacked bar series has to be the chart's first one. Its sets serve
// the legend and hold no values; those are read through barValue.
QStackedBarSeries& barsOf(SalesChart& chart) {
  return *static_cast<QStackedBarSeries*>(chart.chart()->series().at(0));
}

TEST(SalesChartTest, StacksEveryDayOfThePeriodAndColoursOnlyWhenSplit) {
  SalesChart chart(english);
  chart.resize(800, 220);
  chart.setData(sixDays(), SalesMetric::downloads, false);
  EXPECT_EQ(chart.daySlots(), 6);  // 06-03 has a slot, with no bar
  ASSERT_EQ(chart.series().labels.size(), 6u);  // five countries and Others
  EXPECT_EQ(chart.series().labels[5], "Others");
  EXPECT_EQ(chart.barValue(0, 0), 70);
  // Slot 2 is 06-03, the day without a report. It reads as zero, and the later days keep their own
  // slots.
  EXPECT_EQ(chart.barValue(0, 2), 0);
  EXPECT_EQ(chart.barValue(5, 3), 30);  // CH 20, AT 10
  EXPECT_EQ(chart.barColours(), std::vector<QColor>(6, seriesColor(0, chart.palette())));
  EXPECT_FALSE(chart.chart()->legend()->isVisible());
  EXPECT_EQ(chart.accessibleName(), "Downloads per day by country");
  // Kept for the comparison below: splitting may change the colours and the legend, but not the
  // labels or their order.
  const std::vector<QString> labels = chart.series().labels;

  chart.setData(sixDays(), SalesMetric::downloads, true);
  for (std::size_t label = 0; label < 6; ++label) {
    EXPECT_EQ(chart.barColours()[label], seriesColor(label, chart.palette()));
    // The legend's entries carry the same colours.
    EXPECT_EQ(barsOf(chart).barSets().at(static_cast<qsizetype>(label))->color(), chart.barColours()[label]);
  }
  EXPECT_TRUE(chart.chart()->legend()->isVisible());
  EXPECT_EQ(chart.series().labels, labels);
  EXPECT_TRUE(chart.toolTip().startsWith("Downloads per day, stacked by country"));

  // A dark palette draws the dark values.
  QPalette dark = chart.palette();
  // Changing just the window colour has to be enough for the chart to count as dark. setPalette
  // delivers the change event before it returns, so the new colours can be checked at once.
  dark.setColor(QPalette::Window, QColor(28, 28, 30));
  chart.setPalette(dark);
  EXPECT_EQ(chart.barColours()[0], seriesColor(0, true));
}

TEST(SalesChartTest, TheValueAxisIsLabelledInTheUsersLocaleWithoutFractions) {
  SalesChart chart(english);
  chart.setData(sixDays(), SalesMetric::proceeds, false);  // the largest day is $70
  QCategoryAxis* values = nullptr;
  // The loop keeps the last vertical axis, and the cast gives null if that is not a QCategoryAxis,
  // which the assertion below catches.
  for (QAbstractAxis* axis : chart.chart()->axes(Qt::Vertical)) values = qobject_cast<QCategoryAxis*>(axis);
  ASSERT_NE(values, nullptr);
  EXPECT_THAT(values->categoriesLabels(), ElementsAre("$0", "$20", "$40", "$60", "$80"));
  chart.setData(sixDays(), SalesMetric::downloads, false);  // 280 a day
  for (QAbstractAxis* axis : chart.chart()->axes(Qt::Vertical)) values = qobject_cast<QCategoryAxis*>(axis);
  // Changing the metric has to replace the old labels outright: no dollar signs are left, and the
  // top is 300, the first hundred above 280.
  EXPECT_THAT(values->categoriesLabels(), ElementsAre("0", "100", "200", "300"));
}

TEST(SalesChartTest, HoveringADayShowsItsReadoutAndHighlightsTheChangeNearby) {
  SalesChart chart(english);
  chart.resize(800, 220);
  chart.show();
  chart.setData(sixDays(), SalesMetric::downloads, true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));

  // An hour past midnight, because any time within a day must pick that day. The change on 06-04
  // is one day away and gets highlighted, as it does from 06-03; from 06-01, three days away, it
  // does not.
  chart.setHovered(QDate(2025, 6, 5).startOfDay().addSecs(3600));
  EXPECT_EQ(chart.highlightedEventDay(), "2025-06-04");
  const std::optional<DayReadoutTexts> readout = chart.readout();
  ASSERT_TRUE(readout.has_value());
  EXPECT_EQ(readout->date, "Jun 5, 2025");
  ASSERT_EQ(readout->rows.size(), 6u);
  EXPECT_EQ(readout->rows[0].value, "70");
  EXPECT_EQ(readout->rows[5].value, "30");
  EXPECT_EQ(readout->total, "280");
  testing::saveScreenshot(chart, "sales-chart-hovered");

  // A day of the period without a report: no readout, the highlight still follows.
  chart.setHovered(QDate(2025, 6, 3).startOfDay());
  EXPECT_FALSE(chart.readout().has_value());
  EXPECT_EQ(chart.highlightedEventDay(), "2025-06-04");
  chart.setHovered(QDate(2025, 6, 1).startOfDay());
  EXPECT_EQ(chart.highlightedEventDay(), std::nullopt);
  chart.setHovered(std::nullopt);
  EXPECT_FALSE(chart.readout().has_value());

  // The pointer over a day's bar reports that day; off the chart, none.
  QSignalSpy hovered(&chart, &SalesChart::hoveredChanged);
  // The spy was made after the setHovered calls, so it counts only what the pointer causes. Slots
  // count from zero, so slot 4 is 06-05, and the signal carries the start of that day.
  QTest::mouseMove(chart.viewport(), chart.slotCenter(4));
  ASSERT_EQ(hovered.count(), 1);
  EXPECT_EQ(hovered.at(0).at(0).value<std::optional<QDateTime>>(), QDate(2025, 6, 5).startOfDay());
  // sendEvent returns after the chart has handled the event, so the second signal can be counted
  // straight away.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&chart, &leave);
  ASSERT_EQ(hovered.count(), 2);
  EXPECT_EQ(hovered.at(1).at(0).value<std::optional<QDateTime>>(), std::nullopt);
}

// `days` days up to 2025-12-10, with downloads in one country each day.
Summary daysUpToDecember10(int days) {
  Summary summary;
  const QDate last(2025, 12, 10);
  // Both ends belong to the period, hence 1 - days: 30 days run from 2025-11-11 to 2025-12-10.
  summary.from = salesDayKey(last.addDays(1 - days).startOfDay());
  summary.to = salesDayKey(last.startOfDay());
  // Day 0 is the last day, so the rows are added newest first. Downloads go from 10 to 16 and
  // start over after seven days.
  for (int day = 0; day < days; ++day) {
    const std::string key = salesDayKey(last.addDays(-day).startOfDay());
    summary.daily.push_back({key, 0, 0});
    summary.countryDaily.push_back({key, "US", 10 + day % 7, 1});
  }
  summary.territories.push_back({"US", 1000, 100});
  return summary;
}

// Every date label of the day axis, the last day's at the right end included, shows its whole
// text inside the chart: at the standard and at 12.5 pt text, in a chart as wide as the sales
// screen's in a 1024 and in a 1280 wide window, over 30 and 90 days.
TEST(SalesChartTest, TheDayLabelsStayWholeInsideTheChart) {
  for (const double points : {10.0, 12.5}) {
    // Declared outside the inner loops so that it outlives the charts built under it. The factor
    // is relative to the application's font: 12.5 over a 10 pt font gives 1.25.
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    for (const int width : {740, 1000}) {
      for (const int days : {30, 90}) {
        SCOPED_TRACE(::testing::Message() << points << " pt, " << width << " wide, " << days << " days");
        SalesChart chart(english);
        chart.resize(width, 220);
        chart.setData(daysUpToDecember10(days), SalesMetric::downloads, false);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        // Handles what is still queued, so that the labels are measured after any pending layout.
        QCoreApplication::processEvents();
        const QStringList expected = chart.chart()->axes(Qt::Horizontal).value(0)->property("categoriesLabels").toStringList();
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(expected.back(), "Dec 10");
        QStringList shown;
        // Axis labels are text items on the scene, mixed with others such as the legend's, so they
        // are recognised by their text. A label that is hidden or shortened with an ellipsis is
        // passed over here.
        for (const QGraphicsItem* item : chart.scene()->items()) {
          const auto* label = dynamic_cast<const QGraphicsTextItem*>(item);
          if (label == nullptr || !label->isVisible() || !expected.contains(label->toPlainText())) continue;
          shown.push_back(label->toPlainText());
          const QRectF inView = chart.mapFromScene(label->sceneBoundingRect()).boundingRect().toRectF();
          EXPECT_TRUE(QRectF(chart.rect()).contains(inView)) << label->toPlainText().toStdString() << " is cut";
        }
        // The loop says nothing about labels it skipped, so the last day's label, the one nearest
        // the right edge, must be among those seen whole.
        EXPECT_TRUE(shown.contains("Dec 10")) << shown.join(", ").toStdString();
        if (points > 10 && width == 740 && days == 90) testing::saveScreenshot(chart, "sales-chart-90-days-125");
      }
    }
  }
}

}  // namespace
}  // namespace cvn::app
