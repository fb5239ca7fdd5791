/*
 * Checks that text colours follow the surrounding palette, that secondary text keeps its contrast,
 * and that list rows change colour with the selection. The tests set palettes or select rows and
 * then read the WindowText colour from the label's own palette, which is where the colour code
 * writes its choice. Palette and selection changes are not followed by another colouring call, so
 * they also prove that the event filter and the selection connection work.
 */
#include "app/widgets/semantic_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

namespace cvn::app {
namespace {

// Sets the window colour alone, which is what semanticColor judges light or dark by; other roles
// keep the application's defaults.
QPalette withWindow(QColor window) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  return palette;
}

TEST(SemanticColors, FollowThePaletteAroundTheWidget) {
  // The lightness of these windows is 255 and 31, on either side of the threshold of 128.
  const QPalette light = withWindow(Qt::white), dark = withWindow(QColor(30, 30, 32));
  for (SemanticColor role : {SemanticColor::red, SemanticColor::orange, SemanticColor::green}) {
    EXPECT_GT(semanticColor(role, dark).lightness(), semanticColor(role, light).lightness()) << "lighter on dark";
  }

  QWidget window;
  window.setPalette(light);
  auto* label = new QLabel("Plan expired; plan it again", &window);
  setTextColor(*label, SemanticColor::red);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::red, light));

  // Nothing recolours the label here by hand: the new palette reaches it as a PaletteChange event,
  // on which its keeper picks the colour again.
  window.setPalette(dark);  // a dark desktop, or the dark screenshot
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::red, dark));

  setTextColor(*label, SemanticColor::secondary);  // a second call changes the role, not the keeper
  EXPECT_EQ(label->palette().color(QPalette::WindowText), semanticColor(SemanticColor::secondary, dark));
  // The keeper is the label's one child; a second would mean two filters setting competing
  // colours.
  EXPECT_EQ(label->children().size(), 1);
}

// Secondary text stays readable (4.5:1) on the window of a theme whose placeholder grey is too dim,
// and is still dimmer than the primary text.
TEST(SemanticColors, SecondaryTextIsReadableOnLightAndDarkWindows) {
  // The ratio is worked out here instead of calling contrastRatio, so an error there cannot cancel
  // itself out. Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
  auto contrast = [](const QColor& a, const QColor& b) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const QColor& c) {
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  struct Case {
    QColor window, text, placeholder;
  } cases[] = {
      {QColor(45, 45, 48), QColor(230, 230, 230), QColor(130, 130, 130)},  // dark, dim grey
      {QColor(239, 239, 239), Qt::black, QColor(0, 0, 0, 128)},            // light, translucent black
      {Qt::white, Qt::black, QColor(90, 90, 90)},                          // already readable: kept
  };
  for (const Case& c : cases) {
    QPalette palette = withWindow(c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::PlaceholderText, c.placeholder);
    // In the second case the half-transparent black on 239 blends to a grey of about 119, a
    // contrast of 3.9. One tenth toward black gives about 107 and 4.6, so the search stops there,
    // still short of black.
    const QColor secondary = semanticColor(SemanticColor::secondary, palette);
    EXPECT_GE(contrast(secondary, c.window), 4.5) << secondary.name().toStdString();
    EXPECT_LT(contrast(secondary, c.window), contrast(c.text, c.window)) << "dimmer than primary";
  }
  QPalette readable = withWindow(Qt::white);
  readable.setColor(QPalette::PlaceholderText, QColor(90, 90, 90));
  // This grey has a contrast of about 6.9 on white, so step zero of the search passes and returns
  // it unchanged.
  EXPECT_EQ(semanticColor(SemanticColor::secondary, readable), QColor(90, 90, 90));
}

}  // namespace
}  // namespace cvn::app

namespace cvn::app {
namespace {

// Two-line rows drawn by widgets: both lines take the highlight's text colour on the selected
// row and return to their own (primary; secondary or orange) elsewhere, marks keep theirs.
TEST(SemanticColors, ListRowLinesFollowTheSelection) {
  QListWidget list;
  struct Row {
    QLabel* title;
    QLabel* detail;
    QLabel* mark;
  };
  std::vector<Row> rows;
  for (SemanticColor detailColor : {SemanticColor::secondary, SemanticColor::orange}) {
    auto* item = new QListWidgetItem(&list);
    auto* cell = new QWidget;
    auto* lines = new QVBoxLayout(cell);
    Row row{new QLabel("Title", cell), new QLabel("Detail", cell), new QLabel(cell)};
    // The title gets no colour of its own; followSelection gives it the primary one.
    setTextColor(*row.detail, detailColor);
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    // The pixmap is what marks this label as a symbol, so the recolouring skips it and its
    // highlight property stays unset.
    row.mark->setPixmap(pixmap);
    lines->addWidget(row.title);
    lines->addWidget(row.detail);
    lines->addWidget(row.mark);
    list.setItemWidget(item, cell);
    rows.push_back(row);
  }
  // Called after the rows are in, since it walks the item widgets that exist at that moment.
  followSelection(list);
  list.show();
  const QPalette palette = list.palette();
  auto text = [](QLabel* label) { return label->palette().color(QPalette::WindowText); };
  const QColor highlighted = palette.color(QPalette::HighlightedText);

  list.setCurrentRow(1);
  EXPECT_EQ(text(rows[1].title), highlighted);
  EXPECT_EQ(text(rows[1].detail), highlighted);
  // The expected colour comes from the cell's palette, because a label's keeper reads its parent's
  // palette and not the list's.
  EXPECT_EQ(text(rows[0].detail), semanticColor(SemanticColor::secondary, rows[0].detail->parentWidget()->palette()));
  EXPECT_NE(text(rows[0].title), highlighted);
  EXPECT_FALSE(rows[1].mark->property("cvnOnHighlight").toBool());

  // Moving the selection away must bring back orange: the highlight is a separate property, so the
  // keeper still holds the role.
  list.setCurrentRow(0);
  EXPECT_EQ(text(rows[0].title), highlighted);
  EXPECT_EQ(text(rows[0].detail), highlighted);
  EXPECT_EQ(text(rows[1].detail), semanticColor(SemanticColor::orange, rows[1].detail->parentWidget()->palette()));
}

}  // namespace
}  // namespace cvn::app
