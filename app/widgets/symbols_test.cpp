// Every symbol the screens name draws something: the table knows each name, and each name gives
// an icon (the theme's, a standard one or one drawn here) on any desktop.
#include "app/widgets/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QIcon>
#include <QImage>
#include <QRect>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

// The symbol names the screens use.
constexpr std::string_view kUsed[] = {
    "app",
    "app.dashed",
    "arrow.clockwise",
    "arrow.up.forward.app",
    "cart",
    "character.bubble",
    "checkmark.circle",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "checkmark.shield",
    "ellipsis.circle",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "eye",
    "flag",
    "gearshape",
    "gift",
    "globe",
    "globe.americas",
    "hand.raised",
    "hourglass",
    "info.circle",
    "laptopcomputer.and.iphone",
    "line.3.horizontal.decrease.circle",
    "line.3.horizontal.decrease.circle.fill",
    "list.bullet",
    "lock",
    "lock.shield",
    "lock.trianglebadge.exclamationmark",
    "number",
    "pencil.circle.fill",
    "person.crop.circle",
    "questionmark.circle",
    "shippingbox",
    "sparkles",
    "tag",
    "terminal",
    "tray",
    "xmark.circle.fill",
    "xmark.octagon.fill",
};

bool hasInk(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) return true;
    }
  }
  return false;
}

TEST(Symbols, EveryNameTheScreensUseDrawsSomething) {
  const std::vector<std::string_view> known = Symbols::names();
  for (std::string_view name : kUsed) {
    EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
    EXPECT_FALSE(Symbols::icon(name).isNull()) << name;
    EXPECT_TRUE(hasInk(Symbols::tintedPixmap(name, Qt::red, 16, 1))) << name;
  }
  EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
}

// The symbols of the large pictures (empty states, the welcome page) fill a large slot: without an
// icon theme they are drawn here at any size, not a small standard picture centred in the slot.
TEST(Symbols, SymbolsWithoutAThemeIconFillALargeSlot) {
  if (!QIcon::fromTheme("applications-internet").isNull()) GTEST_SKIP() << "the desktop's icon theme draws them";
  constexpr int slot = 48;
  for (std::string_view name : {"gift", "globe", "globe.americas"}) {
    const QImage image = Symbols::icon(name).pixmap(slot, slot).toImage().convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
      }
    }
    EXPECT_GE(ink.width(), slot * 3 / 4) << name;
    EXPECT_GE(ink.height(), slot * 3 / 4) << name;
  }
  // The welcome page and the sales chart's markers show the same globe as the empty states.
  EXPECT_EQ(Symbols::icon("globe").pixmap(slot, slot).toImage(), Symbols::icon("globe.americas").pixmap(slot, slot).toImage());
}

}  // namespace
}  // namespace cvn::app
