// Where main windows open: the default size within the screen, the placement the user left, and
// the fall-back when that placement is off every screen or unreadable.
#include "app/shell/window_geometry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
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

TEST(WindowGeometry, InitialPlacement) {
  const WindowPlacement kept{QRect(2200, 100, 1500, 900), false};
  struct Case {
    const char* name;
    std::optional<WindowPlacement> kept;
    QList<QRect> screens;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {"first start, centred", std::nullopt, {wide}, {QRect(320, 125, 1280, 800), false}},
      {"the default within a smaller screen", std::nullopt, {laptop}, {QRect(43, 0, 1280, 740), false}},
      {"never below the minimum", std::nullopt, {small}, {QRect(0, 0, 900, 600), false}},
      {"the default on the primary screen", std::nullopt, {right, wide}, {QRect(2560, 300, 1280, 800), false}},
      {"kept, on the second screen", kept, {wide, right}, kept},
      {"kept partly off its screen", WindowPlacement{QRect(-1000, -200, 1200, 700), true}, {wide},
       {QRect(-1000, -200, 1200, 700), true}},
      {"kept on a screen no longer attached", kept, {wide}, {QRect(320, 125, 1280, 800), false}},
      {"kept maximised there: maximised on this one", WindowPlacement{kept.geometry, true}, {wide},
       {QRect(320, 125, 1280, 800), true}},
      {"only a sliver on a screen", WindowPlacement{QRect(1900, 1030, 1000, 600), false}, {wide},
       {QRect(320, 125, 1280, 800), false}},
      {"no screens", std::nullopt, {}, {QRect(0, 0, 1280, 800), false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initialPlacement(c.kept, c.screens, minimum), c.expected) << c.name;
  }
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
  EXPECT_EQ(first.geometry(), QRect(320, 125, 1280, 800));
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
