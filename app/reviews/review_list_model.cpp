/*
 * Presents reviews as a one-column table and draws each as a wrapped card with clickable text
 * links. The model serves plain text for display and accessibility, while the delegate reads the
 * review rows directly. One function, layout(), computes all rectangles: sizeHint() takes the
 * height from it, paint() draws into its rectangles and editorEvent() tests clicks against them. A
 * change to the geometry therefore belongs in layout(), or the drawn links and their click areas
 * drift apart. Heights are cached in the delegate between size requests.
 */
#include "app/reviews/review_list_model.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/reviews/review_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

namespace {

constexpr int verticalPadding = 4;
constexpr int horizontalPadding = 8;
constexpr int itemSpacing = 6;
constexpr int replyPadding = 8;
constexpr int replySpacing = 2;
constexpr int linkSpacing = 16;
constexpr int lineSpacing = 8;  // between the parts of the first line

QString text(const std::string& value) { return QString::fromStdString(value); }

// Measures against a rectangle so tall (1 << 24) that only the width limits the text. Empty text
// takes no height, and the width is kept at 1 or more for very narrow views.
int wrappedHeight(const QFontMetrics& metrics, int width, const QString& value) {
  if (value.isEmpty()) return 0;
  return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 24), Qt::TextWordWrap, value).height();
}

}  // namespace

ReviewListModel::ReviewListModel(std::vector<reviews::ReviewRow> rows, bool showApp, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), showApp_(showApp) {}

int ReviewListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent reports none, as Qt expects of a table model.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReviewListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant ReviewListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const reviews::ReviewRow& review = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      // The complete multi-line text of the review. The delegate does not draw it for this model;
      // it paints from row() instead.
      return reviewCopyText(review, showApp_);
    case Qt::AccessibleTextRole: {
      // Joined with ". " so that the stars, title, optional app name and body are separate
      // sentences when read aloud.
      QString spoken = starsAccessibleName(review.rating) + QStringLiteral(". ") + text(review.title);
      if (showApp_ && review.appName) spoken += QStringLiteral(". ") + text(*review.appName);
      return spoken + QStringLiteral(". ") + text(review.body);
    }
    default:
      return {};
  }
}

// Builds three parts, or five with a reply, joined by line breaks. An empty body still leaves its
// blank line, and a body with breaks of its own adds more lines.
QString reviewCopyText(const reviews::ReviewRow& row, bool showApp) {
  QStringList lines;
  QString first = starsText(row.rating) + QLatin1Char(' ') + text(row.title);
  if (showApp && row.appName) first += QStringLiteral(" — ") + text(*row.appName);
  lines << first << reviewMetaLine(row) << text(row.body);
  if (row.response) lines << replyStateLine(*row.response) << text(row.response->body);
  return lines.join(QLatin1Char('\n'));
}

// Works downwards with y as the top of the next part, and all rectangles are offset by origin.
// With an 18 px first line, a 32 px body, 16 px links and no reply, the height is 4 + 18 + 6 + 32
// + 6 + 16 + 4 = 86. Parts that do not apply keep their default rectangle, which callers test with
// isNull().
ReviewRowLayout ReviewRowDelegate::layout(const reviews::ReviewRow& row, bool showApp, const QFont& font,
                                          QPoint origin, int width) {
  ReviewRowLayout l;
  const QFontMetrics body(font);
  const QFontMetrics headline(styledFont(TextStyle::headline, font));
  const QFontMetrics caption(styledFont(TextStyle::caption, font));
  const int left = origin.x() + horizontalPadding;
  const int inner = std::max(width - 2 * horizontalPadding, 1);
  int y = origin.y() + verticalPadding;

  // The first line: stars, title, then app name and territory · day on the right.
  const int lineHeight = std::max(body.height(), headline.height());
  const int starsWidth = body.horizontalAdvance(starsText(row.rating)) + 1;
  l.stars = QRect(left, y, starsWidth, lineHeight);
  // Exclusive right edge of the space still free on the first line. It moves left as the meta text
  // and app name are placed, and the title gets the rest. At width 400 it starts at 392; a 100 px
  // meta text moves it to 292 - 8 = 284.
  int right = left + inner;
  const int metaWidth = body.horizontalAdvance(reviewMetaLine(row)) + 1;
  l.meta = QRect(right - metaWidth, y, metaWidth, lineHeight);
  right = l.meta.left() - lineSpacing;
  if (showApp && row.appName) {
    // A long app name may take at most a third of the inner width, 128 of 384 px, so that room
    // remains for the title; paint() elides the rest.
    const int appWidth = std::min(body.horizontalAdvance(text(*row.appName)) + 1, inner / 3);
    l.app = QRect(right - appWidth, y, appWidth, lineHeight);
    right = l.app.left() - lineSpacing;
  }
  // QRect::right() is the last pixel inside the rectangle, hence the + 1. Stars at 8 with width 71
  // end at 78, so the title starts at 87.
  const int titleLeft = l.stars.right() + 1 + lineSpacing;
  // On a narrow row the fixed parts can use up the line; the title then gets width 0 instead of a
  // negative one.
  l.title = QRect(titleLeft, y, std::max(right - titleLeft, 0), lineHeight);
  y += lineHeight + itemSpacing;

  const int bodyHeight = wrappedHeight(body, inner, text(row.body));
  l.body = QRect(left, y, inner, bodyHeight);
  y += bodyHeight + itemSpacing;

  if (row.response) {
    // The reply wraps inside the box padding, so it is measured at a smaller width than the body:
    // 368 px where the body has 384.
    const int replyInner = std::max(inner - 2 * replyPadding, 1);
    const int stateHeight = caption.height();
    const int replyBodyHeight = wrappedHeight(body, replyInner, text(row.response->body));
    l.replyState = QRect(left + replyPadding, y + replyPadding, replyInner, stateHeight);
    l.replyBody = QRect(left + replyPadding, l.replyState.bottom() + 1 + replySpacing, replyInner, replyBodyHeight);
    // Must add up the same parts as the two rectangles above. A 13 px state line and a 16 px reply
    // give 16 + 13 + 2 + 16 = 47.
    const int boxHeight = 2 * replyPadding + stateHeight + replySpacing + replyBodyHeight;
    l.replyBox = QRect(left, y, inner, boxHeight);
    y += boxHeight + itemSpacing;
  }

  l.replyLink = QRect(left, y, body.horizontalAdvance(replyButtonTitle(row)), body.height());
  if (row.response) {
    l.deleteLink = QRect(l.replyLink.right() + 1 + linkSpacing, y,
                         body.horizontalAdvance(QStringLiteral("Delete Reply…")), body.height());
  }
  y += body.height() + verticalPadding;
  // Relative to origin, so sizeHint() can pass a zero origin and get the same height that paint()
  // uses further down the list.
  l.height = y - origin.y();
  return l;
}

void ReviewRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ReviewListModel*>(index.model());
  // An index from another model, such as a proxy placed in between, gets the standard drawing.
  if (model == nullptr) return QStyledItemDelegate::paint(painter, option, index);
  const reviews::ReviewRow& row = model->row(index.row());
  const ReviewRowLayout l = layout(row, model->showApp(), option.font, option.rect.topLeft(), option.rect.width());
  const QPalette& palette = option.palette;

  // Font, pen and render hint change below; restore() at the end returns the shared painter to the
  // view as it was.
  painter->save();
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(option.rect, palette.color(QPalette::Highlight).lighter(170));
  }
  const QColor primary = palette.color(QPalette::Text);
  const QColor secondary = semanticColor(SemanticColor::secondary, palette);
  const int oneLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

  painter->setFont(option.font);
  painter->setPen(semanticColor(SemanticColor::orange, palette));
  painter->drawText(l.stars, oneLine, starsText(row.rating));

  const QFont headline = styledFont(TextStyle::headline, option.font);
  painter->setFont(headline);
  painter->setPen(primary);
  // Elided with the headline metrics, the font it is drawn in; the body font's metrics would cut
  // at the wrong place.
  painter->drawText(l.title, oneLine, QFontMetrics(headline).elidedText(text(row.title), Qt::ElideRight, l.title.width()));

  painter->setFont(option.font);
  painter->setPen(secondary);
  // layout() sets this rectangle only when the row has an app name, which is why appName can be
  // dereferenced here.
  if (!l.app.isNull()) {
    painter->drawText(l.app, oneLine,
                      QFontMetrics(option.font).elidedText(text(*row.appName), Qt::ElideRight, l.app.width()));
  }
  painter->drawText(l.meta, oneLine, reviewMetaLine(row));

  painter->setPen(primary);
  painter->drawText(l.body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text(row.body));

  if (row.response) {
    QPainterPath box;
    box.addRoundedRect(l.replyBox, 6, 6);
    QColor fill = palette.color(QPalette::Text);
    // A faint tint of the text colour, so the box stands out on light and dark palettes alike.
    fill.setAlphaF(0.06);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(box, fill);
    painter->setFont(styledFont(TextStyle::caption, option.font));
    painter->setPen(secondary);
    painter->drawText(l.replyState, oneLine, replyStateLine(*row.response));
    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(l.replyBody, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text(row.response->body));
  }

  // The style's link colour, lightened where a dark palette keeps it dark.
  QColor link = palette.color(QPalette::Link);
  // Lightness runs from 0 to 255. On a base of 30, a link of 100 is raised to 180 with its hue and
  // saturation kept, while one of 150 stays as it is.
  if (palette.color(QPalette::Base).lightness() < 128 && link.lightness() < 128) {
    link = QColor::fromHsl(link.hslHue(), link.hslSaturation(), 180);
  }
  painter->setPen(link);
  painter->drawText(l.replyLink, oneLine, replyButtonTitle(row));
  if (!l.deleteLink.isNull()) painter->drawText(l.deleteLink, oneLine, QStringLiteral("Delete Reply…"));
  painter->restore();
}

QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ReviewListModel*>(index.model());
  if (model == nullptr) return QStyledItemDelegate::sizeHint(option, index);
  // The list's width, not the item's: rows wrap to the viewport.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
  // Wrapping depends on the width, so a new width discards all cached heights. A changed row count
  // does too, which also keeps the index below within the vector.
  if (width != heightsWidth_ || heights_.size() != model->rows().size()) {
    heights_.assign(model->rows().size(), 0);
    heightsWidth_ = width;
  }
  int& height = heights_[static_cast<std::size_t>(index.row())];
  // 0 means not measured yet. A real height is never 0 because the paddings alone add up to more,
  // so each row is laid out once per cache.
  if (height == 0) height = layout(model->row(index.row()), model->showApp(), option.font, {}, width).height;
  return {width, height};
}

// Turns a left-button release on a link into a signal carrying the row number. Returning true
// tells the view that the event is used up; a release elsewhere in the row returns false.
bool ReviewRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const auto* reviews = qobject_cast<const ReviewListModel*>(model);
  if (reviews == nullptr || event->type() != QEvent::MouseButtonRelease) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const reviews::ReviewRow& row = reviews->row(index.row());
  // Recomputed with the same font, position and width that paint() takes from its option, so the
  // click areas match the drawn links.
  const ReviewRowLayout l = layout(row, reviews->showApp(), option.font, option.rect.topLeft(), option.rect.width());
  const QPoint at = mouse->position().toPoint();
  if (l.replyLink.contains(at)) {
    emit replyClicked(index.row());
    return true;
  }
  // Without a reply there is no delete link, and its rectangle stays null.
  if (!l.deleteLink.isNull() && l.deleteLink.contains(at)) {
    emit deleteReplyClicked(index.row());
    return true;
  }
  return false;
}

}  // namespace cvn::app
