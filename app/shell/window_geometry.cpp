#include "app/shell/window_geometry.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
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
                                 QSize minimum) {
  if (kept && kept->geometry.isValid() &&
      std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) { return visibleOn(kept->geometry, screen); })) {
    return *kept;
  }
  const bool maximized = kept && kept->maximized;
  if (screens.isEmpty()) return {QRect(QPoint(0, 0), kDefaultMainWindowSize.expandedTo(minimum)), maximized};
  const QRect screen = screens.front();
  const QSize size = kDefaultMainWindowSize.boundedTo(screen.size()).expandedTo(minimum);
  // Centred; a window larger than the screen starts at its top left corner.
  const QPoint origin(screen.x() + std::max(0, (screen.width() - size.width()) / 2),
                      screen.y() + std::max(0, (screen.height() - size.height()) / 2));
  return {QRect(origin, size), maximized};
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
  const WindowPlacement placement = initialPlacement(kept(), screens_(), minimum);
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
