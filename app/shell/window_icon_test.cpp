// The window icon: every size found beside the program, or the theme's icon when there is none.
#include "app/shell/window_icon.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/testing/qt_printers.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowIcon, TakesEverySizeBesideTheProgramOrTheThemesIcon) {
  cvn::testing::TemporaryFolder root;
  const fs::path program = root.path() / "lib" / "corvane";
  fs::create_directories(program);
  const QString name = QStringLiteral("com.example.NoSuchThemeIcon");
  EXPECT_TRUE(windowIcon(program, name).availableSizes().isEmpty());

  // Two sizes, a size the program does not look for and another program's icon.
  const fs::path hicolor = root.path() / "share" / "icons" / "hicolor";
  for (const auto& [folder, file, edge] : {std::tuple("16x16", "com.example.NoSuchThemeIcon.png", 16),
                                           std::tuple("48x48", "com.example.NoSuchThemeIcon.png", 48),
                                           std::tuple("24x24", "com.example.NoSuchThemeIcon.png", 24),
                                           std::tuple("32x32", "com.example.Other.png", 32)}) {
    fs::create_directories(hicolor / folder / "apps");
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString((hicolor / folder / "apps" / file).string())));
  }
  const QIcon icon = windowIcon(program, name);
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {48, 48}}));
  EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::darkCyan));
}

}  // namespace
}  // namespace cvn::app
