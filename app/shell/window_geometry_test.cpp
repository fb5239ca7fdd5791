// Where main windows open: the default size within the screen, the placement the user left, and
// the fall-back when that placement is off every screen or unreadable.
#include "app/shell/window_geometry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStyle>
#include <QTest>

#include "app/shell/main_window.h"
#include "app/testing/qt_printers.h"
#include "app/testing/shell_fixture.h"

namespace cvn::app {

void PrintTo(const WindowPlacement& placement, std::ostream* out) {
  PrintTo(placement.geometry, out);
  if (placement.maximized) *out << ", maximised";
}

namespace {

const QRect wide(0, 0, 1920, 1050);  // a 1920 x 1080 screen under a 30-point panel
const QRect laptop(0, 0, 1366, 740);
const QRect small(0, 0, 800, 600);
const QRect right(1920, 0, 2560, 1400);  // a second screen to the right of `wide`
const QSize minimum(900, 579);

struct PlacementCase {
  const char* name;
  std::optional<WindowPlacement> kept;
  QList<QRect> screens;
  WindowPlacement expected;
};

// Each case's placement for a window of `minimum` in `frame`.
void expectPlacements(std::initializer_list<PlacementCase> cases, QMargins frame) {
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(initialPlacement(c.kept, c.screens, frame, minimum), c.expected) << c.name;
  }
}

TEST(WindowGeometry, InitialPlacement) {
  const WindowPlacement kept{QRect(2200, 100, 1500, 900), false};
  expectPlacements({
      {"first start, centred", std::nullopt, {wide}, {QRect(320, 125, 1280, 800), false}},
      {"the default within a smaller screen", std::nullopt, {laptop}, {QRect(43, 0, 1280, 740), false}},
      {"never below the minimum", std::nullopt, {small}, {QRect(0, 0, 900, 600), false}},
      {"the default on the primary screen", std::nullopt, {right, wide}, {QRect(2560, 300, 1280, 800), false}},
      {"kept, on the second screen", kept, {wide, right}, kept},
      {"kept partly off its screen: back on it", WindowPlacement{QRect(-1000, -200, 1200, 700), true}, {wide},
       {QRect(0, 0, 1200, 700), true}},
      {"kept on a screen no longer attached", kept, {wide}, {QRect(320, 125, 1280, 800), false}},
      {"kept maximised there: maximised on this one", WindowPlacement{kept.geometry, true}, {wide},
       {QRect(320, 125, 1280, 800), true}},
      {"only a sliver on a screen", WindowPlacement{QRect(1900, 1030, 1000, 600), false}, {wide},
       {QRect(320, 125, 1280, 800), false}},
      {"no screens", std::nullopt, {}, {QRect(0, 0, 1280, 800), false}},
  }, QMargins());
}

// With the window manager's frame around it (a 28-pixel title bar, 1-pixel borders), the whole
// window, frame and all, opens on the screen: a kept or default size larger than the screen's
// area shrinks to it, and a window pushed off an edge comes back, its title bar on screen; only
// the minimum size is never given up.
TEST(WindowGeometry, TheWindowAndItsFrameOpenOnTheScreen) {
  const QMargins frame(1, 28, 1, 1);
  const QRect hd(0, 0, 1920, 1050);
  const QRect xga(0, 30, 1024, 738);  // 1024 x 768 under a 30-pixel panel at the top
  expectPlacements({
      {"kept on a large monitor, reopened on 1920 x 1080", WindowPlacement{QRect(100, 60, 3000, 2000), false}, {hd},
       {QRect(1, 28, 1918, 1021), false}},
      {"kept larger and maximised: its normal size shrinks too", WindowPlacement{QRect(0, 0, 3000, 2000), true}, {hd},
       {QRect(1, 28, 1918, 1021), true}},
      {"the default on 1024 x 768", std::nullopt, {xga}, {QRect(1, 58, 1022, 709), false}},
      {"the default on 1366 x 768", std::nullopt, {laptop}, {QRect(43, 28, 1280, 711), false}},
      {"the default on a large screen, centred with its frame", std::nullopt, {hd}, {QRect(320, 138, 1280, 800), false}},
      {"a screen smaller than the minimum and its frame", std::nullopt, {small}, {QRect(1, 28, 900, 579), false}},
      {"kept there too", WindowPlacement{QRect(-50, 100, 1000, 700), false}, {small}, {QRect(1, 28, 900, 579), false}},
      {"kept on a screen no longer attached", WindowPlacement{QRect(2200, 100, 1500, 900), false}, {hd},
       {QRect(320, 138, 1280, 800), false}},
      {"kept with its title bar above the screen", WindowPlacement{QRect(300, 10, 1200, 700), false}, {hd},
       {QRect(300, 28, 1200, 700), false}},
      {"kept past the right and bottom edges", WindowPlacement{QRect(1500, 700, 1000, 700), false}, {hd},
       {QRect(919, 349, 1000, 700), false}},
      {"kept where it fits", WindowPlacement{QRect(100, 80, 1100, 700), false}, {hd},
       {QRect(100, 80, 1100, 700), false}},
      {"kept across two screens: on the one holding most of it", WindowPlacement{QRect(1800, 100, 1500, 900), false},
       {hd, right}, {QRect(1921, 100, 1500, 900), false}},
  }, frame);
}

TEST(WindowGeometry, KeptPlacementsThatCannotBeReadAreNone) {
  testing::ModelFixture fixture;
  platform::Preferences preferences = fixture.preferences();
  WindowGeometry geometry(preferences, [] { return QList<QRect>{wide}; });
  EXPECT_FALSE(geometry.kept());
  for (const char* stored : {R"("1280x800")", R"({"x":0,"y":0,"width":1280})", R"({"x":0,"y":0,"width":"1280","height":800})",
                             R"({"x":0,"y":0,"width":0,"height":800})"}) {
    preferences.setJSON("mainWindow", stored);
    EXPECT_FALSE(geometry.kept()) << stored;
  }
  preferences.setJSON("mainWindow", R"({"x":10,"y":20,"width":1000,"height":700})");
  EXPECT_EQ(geometry.kept(), (WindowPlacement{QRect(10, 20, 1000, 700), false}));
}

// The first start opens at the default size within the screen; the next start opens where the
// user left the last window, maximised or not; a new window beside an open one takes its size.
TEST(WindowGeometry, TheNextStartOpensWhereTheUserLeftTheWindow) {
  testing::ShellFixture shell;
  shell.screens = [] { return QList<QRect>{wide}; };
  MainWindow& first = shell.window();
  // Centred with room for a title bar above it: the frame is not known before the first showing.
  const int titleBar = first.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &first);
  ASSERT_GT(titleBar, 0);
  EXPECT_EQ(first.geometry(), QRect(320, (1050 - 800 - titleBar) / 2 + titleBar, 1280, 800));
  EXPECT_FALSE(first.isMaximized());

  first.setGeometry(100, 80, 1100, 700);
  QCoreApplication::processEvents();
  first.close();
  shell.app.reset();
  MainWindow& second = shell.window();  // the next start, on the same preferences
  EXPECT_EQ(second.geometry(), QRect(100, 80, 1100, 700));

  // File > New Window beside it: the same size.
  second.resize(1000, 640);
  QCoreApplication::processEvents();
  MainWindow* beside = shell.app->newWindow();
  EXPECT_EQ(beside->size(), QSize(1000, 640));
  beside->close();

  second.showMaximized();
  QCoreApplication::processEvents();
  ASSERT_TRUE(second.isMaximized());
  shell.app.reset();  // the process stops with the window still open
  MainWindow& third = shell.window();
  EXPECT_TRUE(third.isMaximized());
  EXPECT_EQ(third.normalGeometry(), QRect(100, 80, 1000, 640));
  third.showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(third.geometry(), QRect(100, 80, 1000, 640));
}

}  // namespace
}  // namespace cvn::app
