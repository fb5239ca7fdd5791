#pragma once
// MetricView: a small card of one figure under its caption, as the plan sheet shows a plan's facts
// and the pricing screen an item's summary figures. The caption and the tooltip are shown
// character for character as given (never looked up for translation, never read as rich text); the
// figure keeps the caller's formatting and only gets the card's font. GUI thread only.

#include <QString>
#include <QWidget>

class QLabel;

namespace cvn::app {

class MetricView : public QWidget {
  Q_OBJECT
 public:
  // Takes `value` as the figure (reparented to the card). An empty `help` sets no tooltip.
  // objectNames: "metricLabel", "metricValue".
  MetricView(const QString& label, QLabel* value, const QString& help = {}, QWidget* parent = nullptr);
  // The figure as plain text.
  MetricView(const QString& label, const QString& value, const QString& help = {}, QWidget* parent = nullptr);
};

// `text` as a tooltip that shows exactly that text: escaped, so markup from outside stays text.
QString plainToolTip(const QString& text);

}  // namespace cvn::app
