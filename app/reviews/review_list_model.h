#pragma once
// ReviewListModel and ReviewRowDelegate: the rows of the review list as a table model over the
// core's review values and the one delegate that lays out and paints a row (stars, title, app name,
// territory and day, body, the reply box and the row's link buttons), so a list of thousands of
// reviews costs no widget per row. The delegate reports a click on a row's "Reply…" / "Edit
// Reply…" or "Delete Reply…" link through its signals. Texts from outside are drawn as plain text.
// GUI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include "core/reviews/review_rows.h"

namespace cvn::app {

class ReviewListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  ReviewListModel(std::vector<reviews::ReviewRow> rows, bool showApp, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the row as copied text; AccessibleTextRole: the spoken row, its stars first
  // ("4 out of 5 stars"); ToolTipRole: none.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const reviews::ReviewRow& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
  const std::vector<reviews::ReviewRow>& rows() const { return rows_; }
  bool showApp() const { return showApp_; }

 private:
  std::vector<reviews::ReviewRow> rows_;
  bool showApp_;
};

// The copied form of a row: stars, title, app, territory and day, body and the reply, one per line.
QString reviewCopyText(const reviews::ReviewRow& row, bool showApp);

// Where the parts of one row go inside the row's rectangle.
struct ReviewRowLayout {
  QRect stars, title, app, meta, body, replyBox, replyState, replyBody, replyLink, deleteLink;
  int height = 0;
};

class ReviewRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The layout of `row` in a row rectangle of `width` starting at `origin`, in `font`.
  static ReviewRowLayout layout(const reviews::ReviewRow& row, bool showApp, const QFont& font, QPoint origin,
                                int width);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Forgets the measured heights (after the rows or the width changed).
  void clearHeights() { heights_.clear(); }

 signals:
  void replyClicked(int row);
  void deleteReplyClicked(int row);

 private:
  // Row heights for the width they were measured at: long lists are laid out once per width.
  mutable std::vector<int> heights_;
  mutable int heightsWidth_ = -1;
};

}  // namespace cvn::app
