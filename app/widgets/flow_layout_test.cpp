// The flow layout: items at their own sizes, a new line where the next one would not fit, the
// height that follows the width, and hidden items taking no place.
#include "app/widgets/flow_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include <QWidget>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

TEST(FlowLayout, WrapsItemsOntoNewLinesAsTheWidthShrinks) {
  QWidget host;
  auto* layout = new FlowLayout(&host, 20, 8);
  layout->setContentsMargins(5, 10, 5, 10);
  std::vector<QWidget*> cards;
  for (const int width : {100, 150, 60}) {
    auto* card = new QWidget(&host);
    card->setFixedSize(width, 40 + width / 10);  // 50, 55, 46 high
    layout->addWidget(card);
    cards.push_back(card);
  }
  EXPECT_EQ(layout->sizeHint(), QSize(5 + 100 + 20 + 150 + 20 + 60 + 5, 10 + 55 + 10));
  EXPECT_EQ(layout->minimumSize(), QSize(5 + 150 + 5, 10 + 55 + 10));

  struct Case {
    int width;
    std::vector<QPoint> places;
    int height;
  };
  const Case cases[] = {
      {400, {{5, 10}, {125, 10}, {295, 10}}, 75},                 // one line
      {360, {{5, 10}, {125, 10}, {295, 10}}, 75},                 // exactly enough
      {359, {{5, 10}, {125, 10}, {5, 73}}, 10 + 55 + 8 + 46 + 10},  // the last one wraps
      {200, {{5, 10}, {5, 68}, {5, 131}}, 10 + 50 + 8 + 55 + 8 + 46 + 10},
      {100, {{5, 10}, {5, 68}, {5, 131}}, 10 + 50 + 8 + 55 + 8 + 46 + 10},  // too narrow: one each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout->heightForWidth(c.width), c.height) << c.width;
    layout->setGeometry(QRect(0, 0, c.width, c.height));
    for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->pos(), c.places[i]) << c.width << " " << i;
  }

  cards[0]->hide();  // hidden: no place, no spacing
  layout->setGeometry(QRect(0, 0, 400, 75));
  EXPECT_EQ(cards[1]->pos(), QPoint(5, 10));
  EXPECT_EQ(cards[2]->pos(), QPoint(175, 10));
}

}  // namespace
}  // namespace cvn::app
