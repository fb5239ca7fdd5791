/*
 * Checks the display-name functions against tables of input and expected text. Locales are passed
 * in explicitly, so the results do not depend on the language of the machine running the tests.
 */
#include "app/widgets/display_names.h"

#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

TEST(DisplayNames, PlatformsByTheirMarketingNamesAndAnythingElseUnchanged) {
  // "ios" and "Mac_OS" show that matching is case-sensitive, and the empty string that it passes
  // through too.
  const std::pair<const char*, const char*> cases[] = {
      {"IOS", "iOS"},   {"MAC_OS", "macOS"}, {"TV_OS", "tvOS"}, {"VISION_OS", "visionOS"},
      {"ios", "ios"},   {"Mac_OS", "Mac_OS"}, {"WATCH_OS", "WATCH_OS"}, {"", ""},
  };
  for (const auto& [platform, name] : cases) EXPECT_EQ(platformDisplayName(platform), QString(name)) << platform;
}

TEST(DisplayNames, LocalesInTheGivenLanguage) {
  EXPECT_EQ(localeDisplayName("fr-FR", "en_US"), QString("French (France)"));
  // A code with no known name comes back as it was given.
  EXPECT_EQ(localeDisplayName("xx-YY", "en_US"), QString("xx-YY"));
}

TEST(HumanizedState, StateWordsAndFieldNamesReadAsCapitalisedWords) {
  const QLocale english(QStringLiteral("en_US"));
  // "marketingUrl" splits between g and U, is lower-cased to "marketing url", then gets its
  // capitals; "FIRST RELEASE" needs no split.
  const std::pair<QString, QString> cases[] = {
      {"whatsNew", "What's New"},
      {"PENDING_DEVELOPER_RELEASE", "Pending Developer Release"},
      {"IN_REVIEW", "In Review"},
      {"promotionalText", "Promotional Text"},
      {"marketingUrl", "Marketing Url"},
      {"first_release", "First Release"},
      {"FIRST RELEASE", "First Release"},
      {"whats_new", "Whats New"},  // only the one word is special
      {"?", "?"},
      {"", ""},
  };
  for (const auto& [word, words] : cases) EXPECT_EQ(humanizedState(word, english), words) << word.toStdString();
  // The user's locale decides the capital letters.
  EXPECT_EQ(humanizedState("IN_REVIEW", QLocale(QStringLiteral("tr_TR"))), QStringLiteral("\u0130n Review"));
}

}  // namespace
}  // namespace cvn::app
