/*
 * Checks that the semantic colours are lighter on a dark window than on a light one, and that a
 * label's text follows both its window's palette and a change of role.
 */
#include "app/semantic_colors.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

namespace cvn::app {
namespace {

QPalette withWindow(QColor window) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  return palette;
}

TEST(SemanticColors, FollowThePaletteAroundTheWidget) {
  const QPalette light = withWindow(Qt::white), dark = withWindow(QColor(30, 30, 32));
  for (SemanticColor role : {SemanticColor::red, SemanticColor::orange, SemanticColor::green}) {
    EXPECT_GT(semanticColor(role, dark).lightness(), semanticColor(role, light).lightness()) << "lighter on dark";
  }

  QWidget window;
  window.setPalette(light);
  auto* label = new QLabel("Plan expired; plan it again", &window);
  setTextColor(*label, SemanticColor::red);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::red, light));

  // Nothing calls setTextColor here: the palette change reaching the label has to trigger the
  // keeper by itself.
  window.setPalette(dark);  // a dark desktop, or the dark screenshot
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::red, dark));

  setTextColor(*label, SemanticColor::secondary);  // a second call changes the role, not the keeper
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::secondary, dark));
  // The keeper is the label's only child, so a second one would make the count 2.
  EXPECT_EQ(label->children().size(), 1);
}

}  // namespace
}  // namespace cvn::app
