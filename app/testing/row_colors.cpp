/*
 * Reads back how the text in an item view's row widget was really drawn, so tests can check
 * selection colours. drawnLines grabs the area of each text label from the viewport and reduces
 * its pixels to a background and an ink colour. drawnSelected and drawnUnselected compare these
 * with the label's palette role and the viewport's palette, and report the first line that does
 * not fit. A row that yields no lines fails both checks.
 */
#include "app/testing/row_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/widgets/semantic_colors.h"

namespace cvn::app::testing {
namespace {

// Within a few steps per channel: a glyph's fully covered pixels are the text colour itself.
bool near(const QColor& a, const QColor& b) {
  // The bound is inclusive and per channel: 255 against 215 passes, 255 against 214 does not.
  constexpr int tolerance = 40;
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const DrawnLine& line) {
  return QStringLiteral("\"%1\": role %2, ink %3 on %4")
      .arg(line.text, line.role.name(), line.ink.name(), line.background.name());
}

}  // namespace

void clickRow(QAbstractItemView& view, const QModelIndex& index) {
  // Scrolling comes first because visualRect depends on the current scroll position; a row out of
  // view would put the click outside the viewport.
  view.scrollTo(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(index).center());
}

std::vector<DrawnLine> drawnLines(QAbstractItemView& view, const QModelIndex& index) {
  std::vector<DrawnLine> lines;
  QWidget* row = view.indexWidget(index);
  if (row == nullptr) return lines;
  // Pending layout and palette changes must reach the labels before their geometry and pixels are
  // read.
  QApplication::processEvents();
  QWidget* viewport = view.viewport();
  for (QLabel* label : row->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull() || label->text().isEmpty() || !label->isVisibleTo(row)) continue;
    DrawnLine line;
    line.text = label->text();
    line.role = label->palette().color(label->foregroundRole());
    const QRect area(label->mapTo(viewport, QPoint(0, 0)), label->size());
    // Grabbing the viewport rather than the label brings in what the view paints beneath the row
    // widget, such as the highlight. RGB32 keeps alpha opaque, so equal colours share one key in
    // the counts.
    const QImage image = viewport->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    // A label of zero size has no pixels, and max_element would then return end(), which must not
    // be dereferenced.
    if (counts.empty()) continue;
    line.background = QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                             })->first);
    line.ink = line.background;
    for (const auto& [pixel, count] : counts) {
      if (contrastRatio(QColor(pixel), line.background) > contrastRatio(line.ink, line.background)) line.ink = QColor(pixel);
    }
    lines.push_back(line);
  }
  return lines;
}

::testing::AssertionResult drawnSelected(QAbstractItemView& view, const QModelIndex& index) {
  const std::vector<DrawnLine> lines = drawnLines(view, index);
  if (lines.empty()) return ::testing::AssertionFailure() << "no text lines in the row";
  const QPalette palette = view.viewport()->palette();
  for (const DrawnLine& line : lines) {
    // Either highlight is accepted, since the active or the inactive group applies depending on
    // window focus.
    const bool onHighlight = near(line.background, palette.color(QPalette::Active, QPalette::Highlight)) ||
                             near(line.background, palette.color(QPalette::Inactive, QPalette::Highlight));
    if (line.role != palette.color(QPalette::HighlightedText) || !near(line.ink, line.role) || !onHighlight) {
      return ::testing::AssertionFailure() << "selected row, " << describe(line).toStdString() << "; expected "
                                           << palette.color(QPalette::HighlightedText).name().toStdString() << " on "
                                           << palette.color(QPalette::Highlight).name().toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult drawnUnselected(QAbstractItemView& view, const QModelIndex& index) {
  const std::vector<DrawnLine> lines = drawnLines(view, index);
  if (lines.empty()) return ::testing::AssertionFailure() << "no text lines in the row";
  const QPalette palette = view.viewport()->palette();
  for (const DrawnLine& line : lines) {
    // The contrast floor matters even when the colours match: a role close to Base would pass both
    // near() calls and still be unreadable.
    if (line.role == palette.color(QPalette::HighlightedText) || !near(line.ink, line.role) ||
        !near(line.background, palette.color(QPalette::Base)) || contrastRatio(line.ink, line.background) < 3) {
      return ::testing::AssertionFailure() << "unselected row, " << describe(line).toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace cvn::app::testing
