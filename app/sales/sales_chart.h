#pragma once
// SalesChart: the sales section's daily chart of one summary: a stacked bar per day of the period
// (split by country in the series' colours, or all in the first colour), dashed rules at the
// changes applied from this computer with their "Prices"/"Languages" labels, and, while the
// pointer rests on a day, a faint rule with the day's readout (every series label's value and the
// total). The value axis' labels are written by SalesFormat; colours follow the palette when it
// changes. Hovering reports the day through hoveredChanged; setHovered draws it. GUI thread only.

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <QChartView>
#include <QDate>
#include <QDateTime>

#include "app/sales/country_series.h"
#include "app/sales/sales_format_rules.h"
#include "app/sales/sales_rules.h"
#include "core/sales/sales_summary.h"

class QCategoryAxis;
class QGraphicsItem;
class QGraphicsLineItem;
class QStackedBarSeries;

namespace cvn::app {

class DayReadoutItem;
class StackedBarsItem;

class SalesChart final : public QChartView {
  Q_OBJECT
 public:
  explicit SalesChart(SalesFormat format, QWidget* parent = nullptr);
  ~SalesChart() override;

  // Draws `summary` under `metric`, split by country or not. The series is built afresh.
  void setData(const sales::SalesHistory::Summary& summary, SalesMetric metric, bool byCountry);
  // Draws the hover (none: no rule, no readout) and the change highlight it gives.
  void setHovered(const std::optional<QDateTime>& hovered);

  const CountrySeries& series() const { return series_; }
  // The change event the hover highlights.
  const std::optional<std::string>& highlightedEventDay() const { return highlighted_; }
  // The readout shown now; none without a hovered day that the summary holds.
  std::optional<DayReadoutTexts> readout() const;
  // Where the readout stands in the view; empty while none is shown.
  QRectF readoutGeometry() const;
  // The plot's rectangle in the view.
  QRectF plotGeometry() const;
  // The number of bar slots: every day of the period.
  int daySlots() const { return static_cast<int>(slots_); }
  // Where the middle of day slot `index` lies in the view.
  QPoint slotCenter(int index) const;
  // What the bars draw: a label's value in a day slot, and each label's colour now.
  qreal barValue(std::size_t label, int slot) const;
  const std::vector<QColor>& barColours() const;

 protected:
  // The chart's help text as a tooltip that wraps.
  bool event(QEvent* event) override;

 signals:
  // The pointer moved onto another day (its date), or off the plot (none).
  void hoveredChanged(const std::optional<QDateTime>& hovered);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The slot of a day key, or -1 outside the period.
  int slotOf(const std::string& day) const;
  void rebuildAxes();
  void applyColours();
  // Places the rules, their labels, the hover rule and the readout for the plot's current geometry.
  void layoutOverlays();
  void pointerAt(const QPoint& position);

  SalesFormat format_;
  std::vector<sales::SalesHistory::Event> events_;
  SalesMetric metric_ = SalesMetric::downloads;
  bool byCountry_ = false;
  CountrySeries series_;
  QDate first_;  // the period's first day
  std::size_t slots_ = 0;
  std::optional<QDateTime> hovered_;
  std::optional<std::string> highlighted_;
  std::optional<int> hoveredSlot_;  // the pointer's slot, so moves within a day say nothing

  // Made once and refilled: replacing series and axes leaves stale axis items on the scene. The
  // series' sets hold no values (the legend's entries); the bars are one item of their own.
  QStackedBarSeries* bars_ = nullptr;
  StackedBarsItem* barsItem_ = nullptr;
  std::pair<double, double> range_;       // the stacked bars' lowest and highest point
  std::pair<double, double> shownRange_{0, 1};  // the value axis' range
  QCategoryAxis* dayAxis_ = nullptr;
  QCategoryAxis* valueAxis_ = nullptr;
  struct Rule {
    std::string day;
    bool pricing;
    QGraphicsLineItem* line;
    QGraphicsItem* label;
  };
  std::vector<Rule> rules_;
  QGraphicsLineItem* hoverRule_ = nullptr;
  DayReadoutItem* readout_ = nullptr;
};

}  // namespace cvn::app
