#pragma once
// The change-event cards of the sales section: each compares the per-day averages of downloads and
// proceeds over the days before and after a change applied from this computer (EventCardView),
// in a row that scrolls sideways without scroll bars (EventStrip). The card of the event the
// chart's hover highlights gets an orange border, and the strip scrolls to it when the highlight
// moves to a day (not when it goes away). GUI thread only.

#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QScrollArea>

#include "app/sales/sales_format_rules.h"
#include "core/sales/sales_summary.h"

class QLabel;

namespace cvn::app {

class EventCardView final : public QFrame {
  Q_OBJECT
 public:
  // objectNames of its texts: "cardTitle", "cardDate", "cardDownloads", "cardDownloadsChange",
  // "cardProceeds", "cardProceedsChange", "cardFooter" (the changes only with an average before).
  EventCardView(const sales::SalesHistory::Event& event, const SalesFormat& format, QWidget* parent = nullptr);

  const std::string& day() const { return day_; }
  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The kind's symbol in orange for the current palette.
  void tintSymbol();
  // The card's width for its text size.
  void fitToText();

  std::string day_;
  bool pricing_ = false;
  QLabel* symbol_ = nullptr;
  bool highlighted_ = false;
};

class EventStrip final : public QScrollArea {
  Q_OBJECT
 public:
  EventStrip(const std::vector<sales::SalesHistory::Event>& events, const SalesFormat& format,
             QWidget* parent = nullptr);

  // Borders the card of `day` (none: no card) and, when `day` is a new day, scrolls to its card.
  void setHighlighted(const std::optional<std::string>& day);

  const std::vector<EventCardView*>& cards() const { return cards_; }

 private:
  std::vector<EventCardView*> cards_;
  std::optional<std::string> highlighted_;
};

}  // namespace cvn::app
