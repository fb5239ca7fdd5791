/*
 * Keeps the sidebar's app rows and draws them. AppListModel answers a view by role from a vector
 * that setRows replaces as a whole; AppRowDelegate reads the name, subtitle and icon address back
 * through those roles. paint and sizeHint rely on the same fonts and spacings, so a layout change
 * in one has to be made in the other.
 */
#include "app/shell/app_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "app/widgets/app_icon_view.h"
#include "app/widgets/semantic_colors.h"

namespace cvn::app {

namespace {

constexpr int kSpacing = 8;     // between the icon and the texts
constexpr int kLineSpacing = 2;  // between the name and the subtitle
constexpr int kPadding = 4;

// Scales by point size: a 10 point base gives 8.5 points.
QFont captionFont(const QFont& base) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

}  // namespace

// A reset drops the current index and selection of a view on this model, so the caller has to set
// them again, as AppSidebar::refillApps does through showSelection.
void AppListModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int AppListModel::rowOf(const std::string& appID) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].app.id == appID) return static_cast<int>(i);
  }
  return -1;
}

int AppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(row.app.name);
    case Qt::AccessibleTextRole: return QString::fromStdString(row.app.name) + QStringLiteral(", ") + row.subtitle;
    // Tool tips can be read as rich text; escaping keeps a less-than sign in a subtitle a plain
    // character.
    case Qt::ToolTipRole: return row.subtitle.toHtmlEscaped();
    case subtitleRole: return row.subtitle;
    case appIDRole: return QString::fromStdString(row.app.id);
    case iconURLRole: return row.iconURL;
    default: return {};
  }
}

AppRowDelegate::AppRowDelegate(AppIconLoader& icons, QObject* parent) : QStyledItemDelegate(parent), icons_(icons) {}

void AppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // initStyleOption has filled in the display text; without clearing it the style would draw the
  // name a second time.
  base.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);  // background and selection

  const QRect area = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const int size = AppIconView::scaledSize(option.font);
  // QRect::center rounds down, which the + 1 makes up for: an area from 4 to 43 has its center at
  // 23, and a 40 pixel icon starts at 23 - 20 + 1 = 4.
  const QRect iconRect(area.left(), area.center().y() - size / 2 + 1, size, size);
  paintAppIcon(*painter, iconRect, icons_.image(index.data(AppListModel::iconURLRole).toString()));

  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette& palette = option.palette;
  const QFont nameFont = option.font;
  const QFont subtitleFont = captionFont(option.font);
  const QFontMetrics nameMetrics(nameFont), subtitleMetrics(subtitleFont);
  // right() is the last pixel inside: an icon at 4, 32 wide, ends at 35, so the texts start at 35
  // + 1 + 8 = 44.
  const int textLeft = iconRect.right() + 1 + kSpacing;
  const int textWidth = area.right() - textLeft;
  const int textHeight = nameMetrics.height() + kLineSpacing + subtitleMetrics.height();
  int top = area.center().y() - textHeight / 2 + 1;

  painter->save();
  painter->setFont(nameFont);
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
  top += nameMetrics.height() + kLineSpacing;
  painter->setFont(subtitleFont);
  painter->setPen(selected ? palette.color(QPalette::HighlightedText) : semanticColor(SemanticColor::secondary, palette));
  painter->drawText(QRect(textLeft, top, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    subtitleMetrics.elidedText(index.data(AppListModel::subtitleRole).toString(), Qt::ElideRight, textWidth));
  painter->restore();
}

QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Texts 17 and 14 high make 17 + 2 + 14 = 33; beside a 32 pixel icon the row is 33 + 8 = 41
  // high.
  const int text = QFontMetrics(option.font).height() + kLineSpacing + QFontMetrics(captionFont(option.font)).height();
  return {200, std::max(AppIconView::scaledSize(option.font), text) + 2 * kPadding};
}

}  // namespace cvn::app
