#pragma once
// Where a main window opens. The size, place and maximised state the user last left a main window
// in are kept in the shared preferences (key "mainWindow": {"x","y","width","height","maximized"},
// the rectangle being the window's normal, not maximised, one); a window opens there again unless
// that place lies off every screen now attached. Otherwise it opens at the default size, within
// the primary screen. Either way it opens whole on one screen, frame and title bar included. GUI
// thread only; never throws: preferences that cannot be read or written leave the default, or keep
// nothing.

#include <functional>
#include <optional>

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include "core/platform/preferences.h"

class QWidget;

namespace cvn::app {

struct WindowPlacement {
  QRect geometry;  // the normal geometry (of the client area)
  bool maximized = false;

  bool operator==(const WindowPlacement&) const = default;
};

// Wide enough for the widest screen (the purchasing-power table with its notes) at the standard
// text size.
inline constexpr QSize kDefaultMainWindowSize(1280, 800);

// Where a window of at least `minimum`, framed by the window manager with `frame`, opens: `kept`
// when it overlaps one of `screens` (their available areas, the primary first) enough to be seen
// and moved, on the screen that holds most of it; otherwise the default size centred on the
// primary screen (the kept maximised state stays). Either way the size is bounded so that the
// window with its frame fits that screen, but never below `minimum`, and the window is moved as
// little as brings its frame onto the screen; a frame larger than the screen starts at its top
// left corner, so the title bar is on it. No screens: the default size at the origin.
WindowPlacement initialPlacement(const std::optional<WindowPlacement>& kept, const QList<QRect>& screens,
                                 QMargins frame, QSize minimum);

// The frame the window manager puts around `window`: what it gave a window shown before, else
// room for a title bar (the style's title bar height) above it.
QMargins windowFrame(const QWidget& window);

class WindowGeometry {
 public:
  // The available areas of the screens attached, the primary first.
  using Screens = std::function<QList<QRect>()>;

  // `screens` unset: the application's screens.
  explicit WindowGeometry(platform::Preferences preferences, Screens screens = {});

  // The kept placement; none when missing, malformed or unreadable.
  std::optional<WindowPlacement> kept() const;
  // Places `window`, not yet shown, as initialPlacement says; show() keeps the maximised state.
  void restore(QWidget& window) const;
  // Keeps `window`'s placement for the windows of the next start.
  void save(const QWidget& window);

 private:
  platform::Preferences preferences_;
  Screens screens_;
};

}  // namespace cvn::app
