#include "app/sales/sales_chart.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QEvent>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QHash>
#include <QLegend>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStackedBarSeries>
#include <QToolTip>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

namespace {

constexpr qreal readoutGap = 6;  // between the hover rule and the readout
constexpr int minimumRightMargin = 8;  // of the chart, beside the plot

// A round step of about `rough`: 1, 2 or 5 times a power of ten.
double niceStep(double rough) {
  if (!(rough > 0) || !std::isfinite(rough)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / power;
  const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return nice * power;
}

// The lowest and highest point the stacked bars reach, 0 included.
std::pair<double, double> stackedRange(const std::vector<QList<qreal>>& values) {
  double top = 0;
  double bottom = 0;
  const qsizetype slotCount = values.empty() ? 0 : values.front().size();
  for (qsizetype slot = 0; slot < slotCount; ++slot) {
    double up = 0;
    double down = 0;
    for (const QList<qreal>& label : values) (label.at(slot) > 0 ? up : down) += label.at(slot);
    top = std::max(top, up);
    bottom = std::min(bottom, down);
  }
  return {bottom, top};
}

// A symbol tinted `colour`, from a cache: looking it up in the icon theme reads the disk, and the
// rules' labels are drawn anew with every redraw.
QPixmap symbolPixmap(const char* name, const QColor& colour, int size, qreal ratio) {
  static QHash<QString, QPixmap> cache;
  const QString key = QString::fromLatin1(name) + QLatin1Char('|') + colour.name(QColor::HexArgb) + QLatin1Char('|') +
                      QString::number(size) + QLatin1Char('|') + QString::number(ratio);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.insert(key, Symbols::tintedPixmap(name, colour, size, ratio));
  return *found;
}

QColor secondaryColour(const QPalette& palette) { return semanticColor(SemanticColor::secondary, palette); }

// The label above a change rule: its symbol and "Prices" or "Languages", secondary or orange.
class RuleLabel final : public QGraphicsItem {
 public:
  RuleLabel(bool pricing, QFont font, QGraphicsItem* parent)
      : QGraphicsItem(parent), pricing_(pricing), font_(std::move(font)) {}

  void setColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
  }
  const QColor& colour() const { return colour_; }

  QRectF boundingRect() const override {
    const QFontMetricsF metrics(font_);
    const qreal symbol = metrics.height();
    return QRectF(0, 0, symbol + 3 + metrics.horizontalAdvance(text()), metrics.height());
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget) override {
    const QFontMetricsF metrics(font_);
    const int symbol = qRound(metrics.height());
    const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
    painter->drawPixmap(QRect(0, 0, symbol, symbol), symbolPixmap(pricing_ ? "tag" : "globe", colour_, symbol, ratio));
    painter->setFont(font_);
    painter->setPen(colour_);
    painter->drawText(QPointF(symbol + 3, metrics.ascent()), text());
  }

 private:
  QString text() const { return pricing_ ? QStringLiteral("Prices") : QStringLiteral("Languages"); }

  bool pricing_;
  QFont font_;
  QColor colour_;
};

}  // namespace

// The readout of the hovered day: its date, every series label with its swatch and value, a
// divider and the total, on a translucent panel `width` wide.
class DayReadoutItem final : public QGraphicsItem {
 public:
  DayReadoutItem(QFont font, qreal width, QGraphicsItem* parent)
      : QGraphicsItem(parent), font_(std::move(font)), width_(width) {
    setZValue(10);
  }

  void setTexts(DayReadoutTexts texts, const QPalette& palette) {
    prepareGeometryChange();
    texts_ = std::move(texts);
    palette_ = palette;
    update();
  }
  void setPalette(const QPalette& palette) {
    palette_ = palette;
    update();
  }
  const DayReadoutTexts& texts() const { return texts_; }

  QRectF boundingRect() const override {
    const qreal line = QFontMetricsF(font_).height();
    const qreal rows = static_cast<qreal>(texts_.rows.size());
    return QRectF(0, 0, width_, margin + line + rows * (line + gap) + gap + 1 + gap + line + margin);
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = boundingRect();
    QColor panel = palette_.color(QPalette::Window);
    panel.setAlphaF(0.92);
    painter->setPen(QPen(palette_.color(QPalette::Mid), 0.5));
    painter->setBrush(panel);
    painter->drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    QFont bold = font_;
    bold.setBold(true);
    const QFontMetricsF metrics(font_);
    const qreal line = metrics.height();
    const qreal right = bounds.width() - margin;
    painter->setPen(palette_.color(QPalette::WindowText));
    painter->setFont(bold);
    qreal y = margin;
    painter->drawText(QRectF(margin, y, right - margin, line), Qt::AlignLeft | Qt::AlignVCenter, texts_.date);
    y += line + gap;
    painter->setFont(font_);
    for (const DayReadoutTexts::Row& row : texts_.rows) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(seriesColor(row.colour, palette_));
      painter->drawRoundedRect(QRectF(margin, y + (line - 8) / 2, 8, 8), 2, 2);
      painter->setPen(palette_.color(QPalette::WindowText));
      const QRectF text(margin + 8 + 6, y, right - margin - 14, line);
      painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, row.value);
      const qreal valueWidth = metrics.horizontalAdvance(row.value);
      const qreal labelWidth = std::max<qreal>(0, text.width() - valueWidth - 12);
      painter->drawText(QRectF(text.left(), y, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(row.label, Qt::ElideRight, labelWidth));
      y += line + gap;
    }
    painter->setPen(QPen(palette_.color(QPalette::Mid), 1));
    painter->drawLine(QPointF(margin, y), QPointF(right, y));
    y += 1 + gap;
    painter->setPen(palette_.color(QPalette::WindowText));
    painter->setFont(bold);
    painter->drawText(QRectF(margin, y, right - margin, line), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Total"));
    painter->drawText(QRectF(margin, y, right - margin, line), Qt::AlignRight | Qt::AlignVCenter, texts_.total);
  }

  static constexpr qreal margin = 8;
  static constexpr qreal gap = 3;

 private:
  QFont font_;
  qreal width_;
  DayReadoutTexts texts_;
  QPalette palette_;
};

// The stacked bars, one per day slot: each label's value stacked in label order, positive values
// upward from 0 and negative ones (refunds) downward. Painted as plain rectangles in one item: a
// bar item per value, as the bar series makes them, costs more than a frame at a year of days.
class StackedBarsItem final : public QGraphicsItem {
 public:
  explicit StackedBarsItem(QGraphicsItem* parent) : QGraphicsItem(parent) { setZValue(4); }

  // values[label][slot]
  void setValues(std::vector<QList<qreal>> values) {
    values_ = std::move(values);
    update();
  }
  void setColours(std::vector<QColor> colours) {
    colours_ = std::move(colours);
    update();
  }
  // The plot and the value range it shows.
  void setGeometry(const QRectF& plot, qreal low, qreal high) {
    prepareGeometryChange();
    plot_ = plot;
    low_ = low;
    high_ = high;
    update();
  }
  qreal value(std::size_t label, qsizetype slot) const { return values_.at(label).at(slot); }
  const std::vector<QColor>& colours() const { return colours_; }

  QRectF boundingRect() const override { return plot_; }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (values_.empty() || plot_.isEmpty() || high_ <= low_) return;
    const qsizetype slotCount = values_.front().size();
    if (slotCount == 0) return;
    painter->setRenderHint(QPainter::Antialiasing, false);
    const qreal slotWidth = plot_.width() / static_cast<qreal>(slotCount);
    const qreal scale = plot_.height() / (high_ - low_);
    const auto y = [&](qreal value) { return plot_.bottom() - (value - low_) * scale; };
    for (qsizetype slot = 0; slot < slotCount; ++slot) {
      const qreal left = plot_.left() + (static_cast<qreal>(slot) + 0.1) * slotWidth;
      qreal up = 0;
      qreal down = 0;
      for (std::size_t label = 0; label < values_.size(); ++label) {
        const qreal value = values_[label].at(slot);
        if (value == 0) continue;
        qreal& base = value > 0 ? up : down;
        const qreal from = y(base);
        base += value;
        const qreal to = y(base);
        const QRectF bar(QPointF(left, std::min(from, to)), QPointF(left + slotWidth * 0.8, std::max(from, to)));
        painter->fillRect(bar, label < colours_.size() ? colours_[label] : QColor());
      }
    }
  }

 private:
  std::vector<QList<qreal>> values_;
  std::vector<QColor> colours_;
  QRectF plot_;
  qreal low_ = 0;
  qreal high_ = 1;
};

// The chart is the view's from its construction: a view made without one makes a default chart,
// and setChart would then release that one to nobody (it never deletes the chart it replaces).
SalesChart::SalesChart(SalesFormat format, QWidget* parent)
    : QChartView(new QChart, parent), format_(std::move(format)) {
  setObjectName(QStringLiteral("salesChart"));
  QChart* chart = this->chart();
  chart->setBackgroundRoundness(0);
  // Room above the plot for the change rules' labels.
  chart->setMargins(QMargins(4, 18, minimumRightMargin, 4));
  chart->legend()->setVisible(false);
  chart->legend()->setAlignment(Qt::AlignBottom);
  bars_ = new QStackedBarSeries;
  bars_->setBarWidth(0.8);
  chart->addSeries(bars_);
  dayAxis_ = new QCategoryAxis;
  dayAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  dayAxis_->setGridLineVisible(false);
  valueAxis_ = new QCategoryAxis;
  valueAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  chart->addAxis(dayAxis_, Qt::AlignBottom);
  chart->addAxis(valueAxis_, Qt::AlignLeft);
  bars_->attachAxis(dayAxis_);
  bars_->attachAxis(valueAxis_);
  setRenderHint(QPainter::Antialiasing);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setMinimumHeight(220);
  setMaximumHeight(220);

  const QFont caption = styledFont(TextStyle::caption, font());
  barsItem_ = new StackedBarsItem(chart);
  hoverRule_ = new QGraphicsLineItem(chart);
  hoverRule_->setZValue(5);
  hoverRule_->hide();
  // 200 wide at the standard text and wider in proportion to larger text, so that its labels and
  // values keep their room.
  readout_ = new DayReadoutItem(caption, 200 * std::max(1.0, textScale(font())), chart);
  readout_->hide();
  connect(chart, &QChart::plotAreaChanged, this, [this] { layoutOverlays(); });
  applyColours();
}

SalesChart::~SalesChart() = default;

int SalesChart::slotOf(const std::string& day) const {
  const QDate date = salesDay(day);
  if (!date.isValid() || !first_.isValid()) return -1;
  const qint64 slot = first_.daysTo(date);
  return slot >= 0 && slot < static_cast<qint64>(slots_) ? static_cast<int>(slot) : -1;
}

void SalesChart::setData(const sales::SalesHistory::Summary& summary, SalesMetric metric, bool byCountry) {
  events_ = summary.events;
  metric_ = metric;
  byCountry_ = byCountry;
  series_ = CountrySeries(summary, metric, format_);

  // Every day of the period has its slot, with a report or not.
  first_ = salesDay(summary.from);
  const QDate last = salesDay(summary.to);
  slots_ = first_.isValid() && last.isValid() && first_ <= last
               ? static_cast<std::size_t>(std::min<qint64>(first_.daysTo(last) + 1, maxSalesDays * 2))
               : 0;

  std::vector<QList<qreal>> values(series_.labels.size(), QList<qreal>(static_cast<qsizetype>(slots_), 0.0));
  for (const CountrySeries::Point& point : series_.points) {
    const int slot = slotOf(point.day);
    if (slot >= 0 && std::isfinite(point.value)) values[point.label][slot] = point.value;
  }
  // The series keeps one set per label without values: the legend's entries and the axes' domain.
  const QList<QBarSet*> sets = bars_->barSets();
  const bool sameLabels = std::equal(sets.begin(), sets.end(), series_.labels.begin(), series_.labels.end(),
                                     [](const QBarSet* set, const QString& label) { return set->label() == label; });
  if (!sameLabels) {
    bars_->clear();
    for (const QString& label : series_.labels) bars_->append(new QBarSet(label));
  }
  range_ = stackedRange(values);
  barsItem_->setValues(std::move(values));
  rebuildAxes();
  chart()->legend()->setVisible(byCountry && !series_.labels.empty());

  for (Rule& rule : rules_) {
    delete rule.line;
    delete rule.label;
  }
  rules_.clear();
  const QFont caption = styledFont(TextStyle::caption, font());
  for (const sales::SalesHistory::Event& event : summary.events) {
    const bool pricing = event.kind == "pricing";
    auto* line = new QGraphicsLineItem(chart());
    line->setZValue(5);
    rules_.push_back(Rule{event.day, pricing, line, new RuleLabel(pricing, caption, chart())});
  }

  setAccessibleName(title(metric) + QStringLiteral(" per day by country"));
  setToolTip(chartHelpText(metric, byCountry));
  applyColours();
  setHovered(hovered_);
}

namespace {

void clearCategories(QCategoryAxis& axis) {
  for (const QString& label : axis.categoriesLabels()) axis.remove(label);
}

}  // namespace

void SalesChart::rebuildAxes() {
  // Days: a label every few days, counted back from the last, at most about seven.
  clearCategories(*dayAxis_);
  dayAxis_->setStartValue(-0.5);
  dayAxis_->setRange(-0.5, std::max<qreal>(0.5, static_cast<qreal>(slots_) - 0.5));
  if (slots_ > 0) {
    const int step = std::max(1, static_cast<int>(std::ceil(static_cast<double>(slots_) / 7)));
    std::vector<int> marked;
    for (int slot = static_cast<int>(slots_) - 1; slot >= 0; slot -= step) marked.push_back(slot);
    std::reverse(marked.begin(), marked.end());
    for (int slot : marked) dayAxis_->append(format_.monthDay(first_.addDays(slot)), slot);
  }
  // The last day's label stands centred on the plot's last slot: room beside the plot for half
  // of it (at any text size), else its end is cut off at the chart's edge.
  const QStringList dayLabels = dayAxis_->categoriesLabels();
  const qreal overhang =
      dayLabels.isEmpty() ? 0 : QFontMetricsF(dayAxis_->labelsFont()).horizontalAdvance(dayLabels.back()) / 2 + 2;
  QMargins margins = chart()->margins();
  margins.setRight(std::max(minimumRightMargin, static_cast<int>(std::ceil(overhang))));
  chart()->setMargins(margins);

  // Values: round marks over the stacked extremes (negative days of refunds too), whole numbers
  // at least, labelled by SalesFormat rather than printf.
  double top = range_.second;
  double bottom = range_.first;
  if (top <= bottom) top = bottom + 1;
  const double step = std::max(1.0, niceStep((top - bottom) / 4));
  const double low = std::floor(bottom / step) * step;
  const double high = std::ceil(top / step) * step;
  clearCategories(*valueAxis_);
  valueAxis_->setStartValue(low - step);
  for (double mark = low; mark <= high + step / 2; mark += step) {
    valueAxis_->append(axisLabel(mark, metric_, format_), mark);
  }
  valueAxis_->setRange(low, high);
  shownRange_ = {low, high};
}

void SalesChart::applyColours() {
  const QPalette& colours = palette();
  chart()->setBackgroundBrush(colours.color(QPalette::Window));
  setBackgroundBrush(colours.color(QPalette::Window));
  chart()->legend()->setLabelColor(colours.color(QPalette::WindowText));
  QColor grid = colours.color(QPalette::Mid);
  grid.setAlphaF(0.5);
  for (QAbstractAxis* axis : chart()->axes()) {
    axis->setLabelsColor(colours.color(QPalette::WindowText));
    axis->setGridLineColor(grid);
    axis->setLinePenColor(colours.color(QPalette::Mid));
  }
  const QList<QBarSet*> sets = bars_->barSets();
  std::vector<QColor> barColours;
  for (qsizetype label = 0; label < sets.size(); ++label) {
    const QColor colour = seriesColor(byCountry_ ? static_cast<std::size_t>(label) : 0, colours);
    sets[label]->setColor(colour);
    sets[label]->setPen(Qt::NoPen);
    barColours.push_back(colour);
  }
  barsItem_->setColours(std::move(barColours));
  const QColor secondary = secondaryColour(colours);
  QPen dashed(secondary, 1.5);
  dashed.setDashPattern({4 / 1.5, 3 / 1.5});
  for (Rule& rule : rules_) rule.line->setPen(dashed);
  QColor faint = secondary;
  faint.setAlphaF(0.4);
  hoverRule_->setPen(QPen(faint, 1));
  readout_->setPalette(colours);
  layoutOverlays();
}

void SalesChart::setHovered(const std::optional<QDateTime>& hovered) {
  hovered_ = hovered;
  highlighted_ = app::highlightedEventDay(events_, hovered_);
  layoutOverlays();
}

std::optional<DayReadoutTexts> SalesChart::readout() const {
  if (!readout_->isVisible()) return std::nullopt;
  return readout_->texts();
}

void SalesChart::layoutOverlays() {
  const QRectF plot = chart()->plotArea();
  barsItem_->setGeometry(plot, shownRange_.first, shownRange_.second);
  const auto xOf = [this](int slot) { return chart()->mapToPosition(QPointF(slot, 0), bars_).x(); };
  const QColor secondary = secondaryColour(palette());
  const QColor orange = semanticColor(SemanticColor::orange, palette());
  for (Rule& rule : rules_) {
    const int slot = slotOf(rule.day);
    rule.line->setVisible(slot >= 0);
    rule.label->setVisible(slot >= 0);
    if (slot < 0) continue;
    const qreal x = xOf(slot);
    rule.line->setLine(x, plot.top(), x, plot.bottom());
    auto* label = static_cast<RuleLabel*>(rule.label);
    label->setColour(highlighted_ == rule.day ? orange : secondary);
    label->setPos(x + 2, plot.top() - label->boundingRect().height() - 1);
  }

  const std::string key = hovered_ ? salesDayKey(*hovered_) : std::string();
  const auto day = hovered_ ? series_.days.find(key) : series_.days.end();
  const int slot = day != series_.days.end() ? slotOf(key) : -1;
  hoverRule_->setVisible(slot >= 0);
  readout_->setVisible(slot >= 0);
  if (slot < 0) return;
  const qreal x = xOf(slot);
  hoverRule_->setLine(x, plot.top(), x, plot.bottom());
  readout_->setTexts(dayReadoutTexts(day->second, metric_, series_.labels, format_), palette());
  // Beside the rule, so that the hovered day's bars stay in view: to its right, or to its left
  // where the chart ends. From the plot's top down, raised where it would reach below the plot
  // (over the day labels), never above the chart.
  const QRectF area = chart()->rect();
  const QRectF size = readout_->boundingRect();
  // Clear of the hovered bar where there is room, else just clear of the rule.
  const qreal halfSlot = slots_ > 1 ? std::abs(xOf(1) - xOf(0)) / 2 : 0;
  qreal left = x + readoutGap;
  for (const qreal away : {std::max(halfSlot, readoutGap), readoutGap}) {
    if (x + away + size.width() <= area.right()) {
      left = x + away;
      break;
    }
    if (x - away - size.width() >= area.left()) {
      left = x - away - size.width();
      break;
    }
  }
  left = std::clamp(left, area.left(), std::max(area.left(), area.right() - size.width()));
  const qreal top = std::max(area.top(), std::min(plot.top(), plot.bottom() - size.height()));
  readout_->setPos(left, top);
}

QRectF SalesChart::readoutGeometry() const {
  if (!readout_->isVisible()) return {};
  return mapFromScene(readout_->mapToScene(readout_->boundingRect())).boundingRect().toRectF();
}

QRectF SalesChart::plotGeometry() const {
  return mapFromScene(chart()->mapToScene(chart()->plotArea())).boundingRect().toRectF();
}

bool SalesChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
    // Rich text wraps to a readable width; a plain tooltip would be one line across the screen.
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QStringLiteral("<p>") + toolTip().toHtmlEscaped() + QStringLiteral("</p>"),
                       this);
    return true;
  }
  return QChartView::event(event);
}

qreal SalesChart::barValue(std::size_t label, int slot) const { return barsItem_->value(label, slot); }

const std::vector<QColor>& SalesChart::barColours() const { return barsItem_->colours(); }

QPoint SalesChart::slotCenter(int index) const {
  const QPointF inChart = chart()->mapToPosition(QPointF(index, 0), bars_);
  const QPointF plotMiddle(inChart.x(), chart()->plotArea().center().y());
  return mapFromScene(chart()->mapToScene(plotMiddle));
}

void SalesChart::pointerAt(const QPoint& position) {
  std::optional<int> slot;
  if (bars_ != nullptr) {
    const QPointF inChart = chart()->mapFromScene(mapToScene(position));
    if (chart()->plotArea().contains(inChart)) {
      const int under = qRound(chart()->mapToValue(inChart, bars_).x());
      if (under >= 0 && under < static_cast<int>(slots_)) slot = under;
    }
  }
  if (slot == hoveredSlot_) return;
  hoveredSlot_ = slot;
  emit hoveredChanged(slot ? std::optional<QDateTime>(first_.addDays(*slot).startOfDay()) : std::nullopt);
}

void SalesChart::mouseMoveEvent(QMouseEvent* event) {
  QChartView::mouseMoveEvent(event);
  pointerAt(event->position().toPoint());
}

void SalesChart::leaveEvent(QEvent* event) {
  QChartView::leaveEvent(event);
  if (!hoveredSlot_) return;
  hoveredSlot_.reset();
  emit hoveredChanged(std::nullopt);
}

void SalesChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  layoutOverlays();
}

void SalesChart::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace cvn::app
