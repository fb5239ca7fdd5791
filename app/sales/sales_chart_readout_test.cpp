// The day readout stays readable: inside the chart, off the day labels and beside the hovered
// day's bars, on every day of the period.
#include <gtest/gtest.h>

#include <QTest>

#include "app/sales/sales_chart.h"
#include "app/testing/qt_printers.h"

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

}  // namespace
}  // namespace cvn::app
