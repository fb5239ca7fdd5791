/*
 * Resolves a symbol name to an icon, or to a pixmap in one colour, through one constant table.
 * icon() takes the first entry with the name and returns the first source that has a picture: the
 * theme, the entry's own drawing, then the style's standard icon. tintedPixmap() builds on icon()
 * and keeps only the shape of what it returns. Icons are not cached here, so an icon drawn by this
 * code keeps the palette's text colour of the moment it was asked for. Calls that make icons need
 * a running QApplication.
 */
#include "app/widgets/symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyle>

namespace cvn::app::Symbols {

namespace {

// A symbol drawn where no icon theme names one: `draw` paints it on a 64 px square with the text
// colour's 4 px pen, as a symbol is drawn.
QIcon drawnSymbol(void (*draw)(QPainter&)) {
  QPixmap pixmap(64, 64);
  // A new pixmap holds undefined pixels, so it is cleared before the first stroke.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  draw(painter);
  // Painting has to end before the icon takes its copy of the pixmap, as a pixmap should not be
  // shared while a painter is still active on it.
  painter.end();
  return QIcon(pixmap);
}

// A wrapped gift (no icon theme names one).
QIcon giftIcon() {
  // The lambda must stay without captures, since only then does it convert to the plain function
  // pointer that drawnSymbol takes.
  return drawnSymbol([](QPainter& painter) {
    painter.drawRect(QRectF(10, 28, 44, 30));            // the box
    painter.drawRect(QRectF(6, 18, 52, 10));             // the lid
    painter.drawLine(QPointF(32, 18), QPointF(32, 58));  // the ribbon
    // The two loops meet at x = 32, where the ribbon runs, and rest on the lid's top edge at y =
    // 18. With half the 4 px pen outside the shapes, the ink spans 4 to 60 in both directions.
    painter.drawEllipse(QRectF(18, 6, 14, 12));          // the bow
    painter.drawEllipse(QRectF(32, 6, 14, 12));
  });
}

// A globe (where the icon theme has none): its outline, two meridians and two parallels.
QIcon globeIcon() {
  return drawnSymbol([](QPainter& painter) {
    painter.drawEllipse(QRectF(6, 6, 52, 52));   // the outline
    painter.drawEllipse(QRectF(20, 6, 24, 52));  // the meridians
    painter.drawLine(QPointF(32, 6), QPointF(32, 58));
    painter.drawLine(QPointF(6, 32), QPointF(58, 32));  // the equator and two parallels
    // The parallels lie 13 px above and below the equator. There the outline, of radius 26, is
    // about 22.5 px wide to each side, from 9.5 to 54.5, so lines from 11 to 53 with round caps
    // just reach it.
    painter.drawLine(QPointF(11, 19), QPointF(53, 19));
    painter.drawLine(QPointF(11, 45), QPointF(53, 45));
  });
}

// One row of the symbol table. `name` views a string literal, so the views that names() hands out
// stay valid for the whole program. Rows are filled by position, and `drawn` comes last with a
// default so that rows without a drawing can leave it out.
struct Entry {
  std::string_view name;
  const char* themeName;  // freedesktop icon naming
  QStyle::StandardPixmap fallback;
  QIcon (*drawn)() = nullptr;  // the symbol drawn here where the theme has none, before a standard icon
};

// Add a line when a screen needs another symbol.
constexpr Entry entries[] = {
    {"app.dashed", "application-x-executable", QStyle::SP_FileIcon},
    {"tray", "mail-folder-inbox", QStyle::SP_DirHomeIcon},
    {"lock.trianglebadge.exclamationmark", "dialog-password", QStyle::SP_MessageBoxCritical},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"hourglass", "content-loading", QStyle::SP_BrowserReload},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogListView},
    {"line.3.horizontal.decrease.circle.fill", "view-filter", QStyle::SP_FileDialogContentsView},
    {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"questionmark.circle", "dialog-question", QStyle::SP_MessageBoxQuestion},
    {"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"person.crop.circle", "system-users", QStyle::SP_DirHomeIcon},
    {"character.bubble", "preferences-desktop-locale", QStyle::SP_FileDialogInfoView},
    {"pencil.circle.fill", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"exclamationmark.circle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"ellipsis.circle", "view-more", QStyle::SP_ToolBarHorizontalExtensionButton},
    {"lock", "object-locked", QStyle::SP_MessageBoxInformation},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"hand.raised", "security-high", QStyle::SP_MessageBoxInformation},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"key", "dialog-password", QStyle::SP_DialogOpenButton},
    {"checkmark.seal.fill", "emblem-default", QStyle::SP_DialogApplyButton},
    {"xmark.octagon.fill", "process-stop", QStyle::SP_BrowserStop},
    {"xmark.circle", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"shippingbox", "package-x-generic", QStyle::SP_DriveHDIcon},
    {"cart", "shopping-cart", QStyle::SP_DirIcon},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"globe", "applications-internet", QStyle::SP_DriveNetIcon, globeIcon},
    {"tag", "tag", QStyle::SP_FileDialogInfoView},
    {"chart.bar", "office-chart-bar", QStyle::SP_FileDialogDetailedView},
    {"lock.shield", "security-high", QStyle::SP_MessageBoxInformation},
    {"eye", "view-visible", QStyle::SP_FileDialogContentsView},
    {"sparkles", "tools-check-spelling", QStyle::SP_FileDialogInfoView},
    {"arrow.up.forward.app", "internet-web-browser", QStyle::SP_ArrowUp},
    {"app", "application-x-executable", QStyle::SP_FileIcon},
    {"number", "format-list-ordered", QStyle::SP_FileDialogDetailedView},
    {"flag", "flag", QStyle::SP_FileDialogInfoView},
    {"laptopcomputer.and.iphone", "computer", QStyle::SP_ComputerIcon},
    {"list.bullet", "view-list-details", QStyle::SP_FileDialogListView},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"checkmark.shield", "security-high", QStyle::SP_DialogApplyButton},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"repeat.circle", "media-playlist-repeat", QStyle::SP_BrowserReload},
    {"globe.americas", "applications-internet", QStyle::SP_DriveNetIcon, globeIcon},
    {"gift", "", QStyle::SP_FileIcon, giftIcon},
};

}  // namespace

std::vector<std::string_view> names() {
  std::vector<std::string_view> all;
  for (const Entry& entry : entries) all.push_back(entry.name);
  return all;
}

// Names are matched exactly, case included, by a linear scan. If two rows had the same name, the
// first would win.
QIcon icon(std::string_view name) {
  for (const Entry& entry : entries) {
    if (entry.name != name) continue;
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry.themeName));
    if (!themed.isNull()) return themed;
    // The drawing is made only after the theme lookup has failed: "globe" calls globeIcon() only
    // where the theme has no "applications-internet".
    if (entry.drawn != nullptr) return entry.drawn();
    return QApplication::style()->standardIcon(entry.fallback);
  }
  // The view is passed with its length because a string_view need not end in a null character.
  return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QPixmap tintedPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
  // The pixmap is made in physical pixels: size 16 at a ratio of 1.5 gives 24.
  const int pixels = qRound(size * devicePixelRatio);
  QPixmap tinted(pixels, pixels);
  tinted.fill(Qt::transparent);
  const QIcon symbol = icon(name);
  if (!symbol.isNull()) {
    QPainter painter(&tinted);
    // The icon may return a pixmap of another size than asked, as QIcon does not enlarge a pixmap
    // it was built from. Drawing into the whole rectangle scales it to fit.
    painter.drawPixmap(tinted.rect(), symbol.pixmap(QSize(pixels, pixels)));
    // SourceIn replaces the colour and multiplies its alpha by the alpha already there, so soft
    // edges stay soft and clear pixels stay clear. This needs the transparent fill above.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
  }
  // The ratio is set after painting because the rectangles above count physical pixels. Set
  // earlier, the painter would scale them again, and 24 px at 1.5 would cover 36 and be cut off.
  tinted.setDevicePixelRatio(devicePixelRatio);
  return tinted;
}

}  // namespace cvn::app::Symbols
