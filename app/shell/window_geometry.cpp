#include "app/shell/window_geometry.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace cvn::app {

namespace {

constexpr char kKey[] = "mainWindow";

// How much of a kept window must lie on a screen: less is a window the user could not find or
// take hold of to move it back.
constexpr int kVisibleWidth = 100;
constexpr int kVisibleHeight = 50;

bool visibleOn(const QRect& window, const QRect& screen) {
  const QRect shared = window.intersected(screen);
  return shared.width() >= std::min(kVisibleWidth, window.width()) &&
         shared.height() >= std::min(kVisibleHeight, window.height());
}

QList<QRect> applicationScreens() {
  QList<QRect> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) areas.push_back(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) areas.push_back(screen->availableGeometry());
  }
  return areas;
}

}  // namespace

WindowPlacement initialPlacement(const std::optional<WindowPlacement>& kept, const QList<QRect>& screens,
                                 QMargins frame, QSize minimum) {
  const bool maximized = kept && kept->maximized;
  if (screens.isEmpty()) return {QRect(QPoint(0, 0), kDefaultMainWindowSize.expandedTo(minimum)), maximized};
  // The kept place when enough of it is on a screen, on the screen that holds most of it; else
  // the default size, centred on the primary screen.
  const QRect* screen = nullptr;
  qint64 shown = 0;
  if (kept && kept->geometry.isValid()) {
    for (const QRect& candidate : screens) {
      if (!visibleOn(kept->geometry, candidate)) continue;
      const QRect shared = kept->geometry.intersected(candidate);
      const qint64 area = qint64(shared.width()) * shared.height();
      if (screen == nullptr || area > shown) {
        screen = &candidate;
        shown = area;
      }
    }
  }
  const bool keep = screen != nullptr;
  if (!keep) screen = &screens.front();

  // The inside no larger than the screen leaves room for, but never below the minimum.
  const QSize room = screen->size().shrunkBy(frame);
  const QSize size = (keep ? kept->geometry.size() : kDefaultMainWindowSize).boundedTo(room).expandedTo(minimum);
  const QSize outer = size.grownBy(frame);
  QPoint corner;  // of the frame
  if (keep) {
    corner = kept->geometry.topLeft() - QPoint(frame.left(), frame.top());
  } else {
    corner = QPoint(screen->x() + (screen->width() - outer.width()) / 2,
                    screen->y() + (screen->height() - outer.height()) / 2);
  }
  // The whole frame on the screen; one larger than the screen starts at its top left corner, so
  // the title bar stays on it.
  corner.setX(std::max(screen->left(), std::min(corner.x(), screen->x() + screen->width() - outer.width())));
  corner.setY(std::max(screen->top(), std::min(corner.y(), screen->y() + screen->height() - outer.height())));
  return {QRect(corner + QPoint(frame.left(), frame.top()), size), maximized};
}

QMargins windowFrame(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  const QMargins given(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  if (!given.isNull()) return given;
  // Not shown yet, or shown without a frame manager: room for a title bar.
  return QMargins(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 0, 0);
}

WindowGeometry::WindowGeometry(platform::Preferences preferences, Screens screens)
    : preferences_(std::move(preferences)), screens_(screens ? std::move(screens) : Screens(&applicationScreens)) {}

std::optional<WindowPlacement> WindowGeometry::kept() const {
  std::optional<std::string> text;
  try {
    text = preferences_.getJSON(kKey);
  } catch (const std::exception&) {
    return std::nullopt;  // a broken preferences file must not keep the window from opening
  }
  if (!text) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
  const QJsonObject object = document.object();
  for (const char* member : {"x", "y", "width", "height"}) {
    if (!object.value(QLatin1String(member)).isDouble()) return std::nullopt;
  }
  const QRect geometry(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
                       object.value(QLatin1String("width")).toInt(), object.value(QLatin1String("height")).toInt());
  if (!geometry.isValid()) return std::nullopt;
  return WindowPlacement{geometry, object.value(QLatin1String("maximized")).toBool(false)};
}

void WindowGeometry::restore(QWidget& window) const {
  const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
  const WindowPlacement placement = initialPlacement(kept(), screens_(), windowFrame(window), minimum);
  window.setGeometry(placement.geometry);
  if (placement.maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void WindowGeometry::save(const QWidget& window) {
  // A maximised or minimised window keeps the geometry it returns to.
  const QRect geometry = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
  const QJsonObject object{{"x", geometry.x()},
                           {"y", geometry.y()},
                           {"width", geometry.width()},
                           {"height", geometry.height()},
                           {"maximized", window.isMaximized()}};
  try {
    preferences_.setJSON(kKey, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
  } catch (const std::exception&) {
    // The next start opens at the default size.
  }
}

}  // namespace cvn::app
