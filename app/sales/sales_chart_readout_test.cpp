// The day readout stays readable: inside the chart, off the day labels and beside the hovered
// day's bars, on every day of the period.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

#include "app/sales/sales_chart.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/text_size.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {
namespace {

// Six days with seven countries each, so that the readout has all its rows (five and Others).
sales::SalesHistory::Summary sixFullDays() {
  sales::SalesHistory::Summary summary;
  summary.from = "2025-06-01";
  summary.to = "2025-06-06";
  for (const char* day : {"2025-06-01", "2025-06-02", "2025-06-03", "2025-06-04", "2025-06-05", "2025-06-06"}) {
    summary.daily.push_back({day, 0, 0});
    std::int64_t downloads = 70;
    for (const char* country : {"US", "DE", "FR", "JP", "GB", "CH", "AT"}) {
      summary.countryDaily.push_back({day, country, downloads, static_cast<double>(downloads) / 4});
      downloads -= 10;
    }
  }
  return summary;
}

TEST(SalesChartReadout, StaysInsideTheChartAboveTheDayLabelsAndBesideTheHoveredDay) {
  for (const int width : {800, 420}) {
    SalesChart chart(SalesFormat("en_US"));
    chart.resize(width, 220);
    chart.show();
    chart.setData(sixFullDays(), SalesMetric::downloads, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    for (int day = 1; day <= 6; ++day) {
      chart.setHovered(QDate(2025, 6, day).startOfDay());
      ASSERT_TRUE(chart.readout().has_value()) << day;
      const QRectF readout = chart.readoutGeometry();
      const QRectF plot = chart.plotGeometry();
      const qreal rule = chart.slotCenter(day - 1).x();
      EXPECT_TRUE(QRectF(chart.rect()).contains(readout)) << width << " " << day;
      EXPECT_LE(readout.bottom(), plot.bottom() + 1) << width << " " << day;
      EXPECT_TRUE(readout.right() < rule || readout.left() > rule) << width << " " << day;
    }
  }
}

// At the standard and at 12.5 pt text, the readout is wide enough for every row's label and value
// side by side (none elided), for the date and for the total: here with the longer country names
// and proceeds in four digits.
TEST(SalesChartReadout, IsWideEnoughForItsTextsAtAnyTextSize) {
  sales::SalesHistory::Summary summary;
  summary.from = summary.to = "2025-06-01";
  summary.daily.push_back({"2025-06-01", 0, 0});
  double proceeds = 4321.09;
  for (const char* country : {"US", "GB", "KR", "DE", "JP", "FR", "IT"}) {
    summary.countryDaily.push_back({"2025-06-01", country, 10, proceeds});
    summary.territories.push_back({country, 10, proceeds});
    proceeds /= 2;
  }
  for (const double points : {10.0, 12.5}) {
    SCOPED_TRACE(points);
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    SalesChart chart(SalesFormat("en_US"));
    chart.resize(760, 220);
    chart.show();
    chart.setData(summary, SalesMetric::proceeds, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.setHovered(QDate(2025, 6, 1).startOfDay());
    const std::optional<DayReadoutTexts> readout = chart.readout();
    ASSERT_TRUE(readout.has_value());
    ASSERT_EQ(readout->rows.size(), 6u);
    const qreal width = chart.readoutGeometry().width();
    if (points == 10.0) {
      EXPECT_NEAR(width, 200, 1);
    }
    // Inside margins of 8, a swatch of 8 and 6 before the label, at least 12 before the value.
    QFont caption = styledFont(TextStyle::caption, chart.font());
    const QFontMetricsF metrics(caption);
    for (const DayReadoutTexts::Row& row : readout->rows) {
      EXPECT_LE(8 + 8 + 6 + metrics.horizontalAdvance(row.label) + 12 + metrics.horizontalAdvance(row.value) + 8, width)
          << row.label.toStdString() << " " << row.value.toStdString();
    }
    caption.setBold(true);
    const QFontMetricsF bold(caption);
    EXPECT_LE(8 + bold.horizontalAdvance(readout->date) + 8, width) << readout->date.toStdString();
    EXPECT_LE(8 + bold.horizontalAdvance("Total") + 12 + bold.horizontalAdvance(readout->total) + 8, width)
        << readout->total.toStdString();
    if (points > 10) testing::saveScreenshot(chart, "sales-chart-readout-125");
  }
}

}  // namespace
}  // namespace cvn::app
