// The sales chart at its largest: 365 days of an app sold in 175 countries (63,875 country rows,
// one change event), which must redraw within one frame (16 ms), in rows that run side by side:
//   SalesCountrySeries    CountrySeries of the summary: ranking, the top five's names, "Others",
//                         the per-day values and the bar segments;
//   SalesChartRedraw      what a change of metric costs: SalesChart::setData (the series, the bars
//                         of 365 slots x 6 labels, both axes, the rules) and painting the chart
//                         1000 x 220 into an image;
//   SalesChartPaint       painting the chart of that summary again, nothing changed: the floor
//                         of the two rows around it;
//   SalesChartHover       moving the hover to another day: the highlight, the rule and the readout
//                         laid out, and the chart painted again;
//   PaintRectangles       the baseline: QPainter filling as many rectangles (365 x 6) into an image
//                         of the same size.
// Run: cvn_bench --benchmark_filter='Sales(CountrySeries|Chart)|PaintRectangles'

#include <string>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/sales/country_series.h"
#include "app/sales/sales_chart.h"
#include "app/sales/sales_format_rules.h"
#include "bench/offscreen_application.h"

namespace {

using namespace cvn;

constexpr int dayCount = 365;
constexpr int countryCount = 175;
const QSize chartSize(1000, 220);

sales::SalesHistory::Summary largestSummary() {
  sales::SalesHistory::Summary summary;
  const QDate first(2025, 1, 1);
  std::vector<std::string> countries;
  for (char a = 'A'; countries.size() < countryCount; ++a) {
    for (char b = 'A'; b <= 'Z' && countries.size() < countryCount; ++b) countries.push_back({a, b});
  }
  for (int country = 0; country < countryCount; ++country) {
    summary.territories.push_back({countries[static_cast<std::size_t>(country)],
                                   static_cast<std::int64_t>((countryCount - country) * dayCount),
                                   (countryCount - country) * dayCount * 0.7});
  }
  for (int day = 0; day < dayCount; ++day) {
    const std::string key = first.addDays(day).toString(Qt::ISODate).toStdString();
    summary.daily.push_back({key, 0, 0});
    for (int country = 0; country < countryCount; ++country) {
      const std::int64_t downloads = countryCount - country + day % 7;
      summary.countryDaily.push_back({key, countries[static_cast<std::size_t>(country)], downloads, downloads * 0.7});
    }
  }
  summary.from = summary.daily.front().date;
  summary.to = summary.daily.back().date;
  summary.events.push_back({first.addDays(200).toString(Qt::ISODate).toStdString(), "pricing", "ppp-prices", {}, {}});
  return summary;
}

// A chart of the largest summary at its size, with an image to paint it into.
struct ChartOfAYear {
  ChartOfAYear() {
    chart.resize(chartSize);
    chart.setData(summary, app::SalesMetric::downloads, true);
  }
  void paint() {
    QPainter painter(&image);
    chart.render(&painter);
  }

  const bool application = (bench::ensureApplication(), true);  // before the first widget
  const sales::SalesHistory::Summary summary = largestSummary();
  app::SalesChart chart{app::SalesFormat("en_US")};
  QImage image{chartSize, QImage::Format_ARGB32_Premultiplied};
};

void BM_SalesCountrySeries(benchmark::State& state) {
  const sales::SalesHistory::Summary summary = largestSummary();
  const app::SalesFormat format("en_US");
  for (auto _ : state) {
    app::CountrySeries series(summary, app::SalesMetric::proceeds, format);
    benchmark::DoNotOptimize(series.points.data());
  }
  state.counters["rows"] = static_cast<double>(summary.countryDaily.size());
}
BENCHMARK(BM_SalesCountrySeries)->Unit(benchmark::kMillisecond);

void BM_SalesChartRedraw(benchmark::State& state) {
  ChartOfAYear year;
  bool proceeds = false;
  for (auto _ : state) {
    proceeds = !proceeds;
    year.chart.setData(year.summary, proceeds ? app::SalesMetric::proceeds : app::SalesMetric::downloads, true);
    year.paint();
  }
}
BENCHMARK(BM_SalesChartRedraw)->Unit(benchmark::kMillisecond);

void BM_SalesChartPaint(benchmark::State& state) {
  ChartOfAYear year;
  for (auto _ : state) year.paint();
}
BENCHMARK(BM_SalesChartPaint)->Unit(benchmark::kMillisecond);

void BM_SalesChartHover(benchmark::State& state) {
  ChartOfAYear year;
  int day = 0;
  for (auto _ : state) {
    day = (day + 1) % dayCount;
    year.chart.setHovered(QDate(2025, 1, 1).addDays(day).startOfDay());
    year.paint();
  }
}
BENCHMARK(BM_SalesChartHover)->Unit(benchmark::kMillisecond);

void BM_PaintRectangles(benchmark::State& state) {
  bench::ensureApplication();
  QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
  const qreal width = static_cast<qreal>(chartSize.width()) / dayCount;
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), Qt::white);
    for (int day = 0; day < dayCount; ++day) {
      for (int segment = 0; segment < 6; ++segment) {
        painter.fillRect(QRectF(day * width, 200 - segment * 30, width * 0.8, 30), app::seriesColor(segment, false));
      }
    }
  }
}
BENCHMARK(BM_PaintRectangles)->Unit(benchmark::kMillisecond);

}  // namespace
