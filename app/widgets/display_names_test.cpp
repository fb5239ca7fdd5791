#include "app/widgets/display_names.h"

#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

TEST(DisplayNames, PlatformsByTheirMarketingNamesAndAnythingElseUnchanged) {
  const std::pair<const char*, const char*> cases[] = {
      {"IOS", "iOS"},   {"MAC_OS", "macOS"}, {"TV_OS", "tvOS"}, {"VISION_OS", "visionOS"},
      {"ios", "ios"},   {"Mac_OS", "Mac_OS"}, {"WATCH_OS", "WATCH_OS"}, {"", ""},
  };
  for (const auto& [platform, name] : cases) EXPECT_EQ(platformDisplayName(platform), QString(name)) << platform;
}

TEST(DisplayNames, LocalesInTheGivenLanguage) {
  EXPECT_EQ(localeDisplayName("fr-FR", "en_US"), QString("French (France)"));
  EXPECT_EQ(localeDisplayName("xx-YY", "en_US"), QString("xx-YY"));
}

}  // namespace
}  // namespace cvn::app
