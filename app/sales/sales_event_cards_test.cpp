/*
 * Shows real EventStrip windows and checks what the user would see: the card texts, the highlight,
 * the scroll position and that no text is cut. Both tests build their events by hand, wait until
 * the window is exposed because sizes and scroll range depend on the layout, and then read the
 * strip through cards() and the labels' object names.
 */
#include "app/sales/sales_event_cards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/text_size.h"

namespace cvn::app {
namespace {

using sales::SalesHistory::Event;

TEST(EventStripTest, BordersTheHighlightedCardAndScrollsOnlyWhenTheHighlightMovesToADay) {
  // Per day the first change goes from 140 / 14 = 10 to 154 / 14 = 11 downloads, the +10% below.
  // The second has no days before, so its card has no change label at all.
  const std::vector<Event> events = {
      {"2025-06-01", "pricing", "ppp-prices", {14, 140, 14}, {14, 154, 14}},
      {"2025-06-08", "locales", "add", {0, 0, 0}, {3, 30, 3}},
      {"2025-06-20", "pricing", "equalize-prices", {14, 28, 0}, {0, 0, 0}},
  };
  EventStrip strip(events, SalesFormat("en_US"));
  // Little more than one 280-wide card fits in 320, so the third card starts out of view and the
  // strip has somewhere to scroll.
  strip.resize(320, strip.height());
  strip.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
  ASSERT_EQ(strip.cards().size(), 3u);
  EventCardView& first = *strip.cards()[0];
  EXPECT_EQ(first.findChild<QLabel*>("cardTitle")->text(), "Prices changed");
  EXPECT_EQ(first.findChild<QLabel*>("cardDownloadsChange")->text(), "+10%");
  EXPECT_EQ(strip.cards()[1]->findChild<QLabel*>("cardTitle")->text(), "Languages added");
  EXPECT_EQ(strip.cards()[1]->findChild<QLabel*>("cardDownloadsChange"), nullptr);
  EXPECT_EQ(strip.cards()[1]->findChild<QLabel*>("cardFooter")->text(), "3 of 14 days after so far");

  QScrollBar& scroll = *strip.horizontalScrollBar();
  EXPECT_EQ(scroll.value(), 0);
  strip.setHighlighted("2025-06-20");
  EXPECT_TRUE(strip.cards()[2]->highlighted());
  EXPECT_FALSE(first.highlighted());
  // The offset depends on the layout, so it is kept for the comparison below instead of being
  // written out as a number.
  const int scrolled = scroll.value();
  EXPECT_GT(scrolled, 0);
  // The pointer leaves the chart: no border, and the strip stays where it was.
  strip.setHighlighted(std::nullopt);
  EXPECT_FALSE(strip.cards()[2]->highlighted());
  EXPECT_EQ(scroll.value(), scrolled);
  strip.setHighlighted("2025-06-01");
  EXPECT_EQ(scroll.value(), 0);
  testing::saveScreenshot(*strip.cards()[1], "sales-event-card-languages");  // its globe
}

// A card is 280 wide at the standard text and grows with larger text, so that every label and
// figure of it shows whole: the longer title and the four-digit averages, with and without a change.
TEST(EventStripTest, EveryTextOfACardIsWholeAtAnyTextSize) {
  const std::vector<Event> events = {
      {"2025-11-20", "locales", "add", {14, 2115, 3647.42}, {14, 2352, 4200}},  // 151.1 to 168.0, $260.53 to $300.00
      {"2025-12-01", "pricing", "ppp-prices", {0, 0, 0}, {9, 9999, 99999.99}},
  };
  for (const double points : {10.0, 12.5}) {
    SCOPED_TRACE(points);
    // Dividing by the application font's own size gives the wanted points whatever the machine's
    // default; this has to be in place before the strip builds its cards.
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    EventStrip strip(events, SalesFormat("en_US"));
    strip.resize(1000, strip.height());
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    for (EventCardView* card : strip.cards()) {
      if (points == 10.0) {
        EXPECT_EQ(card->width(), 280);
      } else {
        EXPECT_GT(card->width(), 280);
      }
      for (const QLabel* label : card->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the symbol
        EXPECT_TRUE(testing::showsWholeText(*label)) << "\"" << label->text().toStdString() << "\" is cut";
      }
    }
    if (points > 10) testing::saveScreenshot(strip, "sales-event-cards-125");
  }
}

}  // namespace
}  // namespace cvn::app
