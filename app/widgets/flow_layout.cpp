/*
 * Wraps items into lines with a single routine, arrange, which both measures and places.
 * heightForWidth runs it without moving anything and setGeometry runs it for real, so the height
 * promised and the places given follow the same rules. Empty items, such as hidden widgets, are
 * skipped throughout.
 */
#include "app/widgets/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace cvn::app {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing) {}

// The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// The zero height is harmless, as arrange never reads the height of its rectangle.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    width += (width > 0 ? horizontalSpacing_ : 0) + size.width();
    height = std::max(height, size.height());
  }
  const QMargins margins = contentsMargins();
  return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  bool lineEmpty = true;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // The minimum is applied last, so it wins over a smaller maximum.
    const QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
    // With side margins of 5, spacing 20 and widths 100, 150 and 60, the last item ends at 355: it
    // fits a width of 360 exactly and wraps at 359. The lineEmpty test lets an item wider than the
    // area stand alone on its line.
    if (!lineEmpty && x + horizontalSpacing_ + size.width() > area.x() + area.width()) {
      x = area.x();
      y += lineHeight + verticalSpacing_;
      lineHeight = 0;
      lineEmpty = true;
    }
    if (!lineEmpty) x += horizontalSpacing_;
    if (apply) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width();
    lineHeight = std::max(lineHeight, size.height());
    lineEmpty = false;
  }
  // y already includes the top margin, so only the bottom one is added.
  return y + lineHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace cvn::app
