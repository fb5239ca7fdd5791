#pragma once
// Test helpers for item views whose rows are widgets (a QListWidget's or QTreeWidget's item
// widgets): a click on a row as the user makes it, and how each text line of a row is drawn, read
// from the label's palette and from the view's own rendering of the row (the selection highlight
// included). GUI thread only.

#include <gtest/gtest.h>

#include <vector>

#include <QColor>
#include <QModelIndex>
#include <QString>

class QAbstractItemView;

namespace cvn::app::testing {

// Clicks the middle of the row at `index` in `view`'s viewport, as the user does.
void clickRow(QAbstractItemView& view, const QModelIndex& index);

// One text line (a label without a pixmap) of a row widget as drawn.
struct DrawnLine {
  QString text;
  QColor role;        // the colour of the palette role the label draws its text with
  QColor ink;         // the drawn pixel that stands out most from the background
  QColor background;  // the colour most of the label's area is drawn in
};

// The text lines of the row widget at `index`, in their widget order; none without a row widget.
std::vector<DrawnLine> drawnLines(QAbstractItemView& view, const QModelIndex& index);

// Every text line of the row at `index` is drawn in the highlighted text colour on the selection's
// highlight.
::testing::AssertionResult drawnSelected(QAbstractItemView& view, const QModelIndex& index);
// Every text line of the row at `index` is drawn in its own colour (not the highlighted text
// colour), readable on the view's background.
::testing::AssertionResult drawnUnselected(QAbstractItemView& view, const QModelIndex& index);

}  // namespace cvn::app::testing
