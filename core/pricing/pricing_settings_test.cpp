/*
 * Tests the pricing settings against a real preferences file in a temporary folder: defaults,
 * saving one key at a time, stored values that cannot be used, and a malformed file. The parser is
 * tested on its own, without a file.
 */
#include "core/pricing/pricing_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using Key = PricingSettings::Key;

// The folder is declared first because the preferences take their path from it; it is also
// destroyed last.
struct PricingSettingsTest : ::testing::Test {
  cvn::testing::TemporaryFolder folder;
  platform::Preferences preferences{folder.path() / "preferences.json"};
};

TEST_F(PricingSettingsTest, NothingStoredGivesTheDefaults) {
  const PricingSettings settings = PricingSettings::load(preferences);
  // The defaults are spelled out as numbers, so a changed default in PPP::Options fails here.
  EXPECT_EQ(settings, (PricingSettings{0.25, 0.6, true}));
  EXPECT_EQ(settings.options(), (PPP::Options{0.25, 0.6}));
}

TEST_F(PricingSettingsTest, EachSettingIsSavedUnderItsKeyAloneAndReadBack) {
  PricingSettings mine{0.35, 0.85, false};
  mine.save(preferences, Key::floor);
  // Another tool changes the level meanwhile; saving the floor again keeps its change.
  preferences.setJSON("ppp.maxLevel", "0.4");
  mine.save(preferences, Key::floor);
  EXPECT_EQ(preferences.getJSON("ppp.floor"), "0.35");
  // Each value has another source: 0.35 was saved from `mine`, 0.4 came from the other tool, and
  // true is the default, as the false in `mine` is not saved yet.
  EXPECT_EQ(PricingSettings::load(preferences), (PricingSettings{0.35, 0.4, true}));

  mine.save(preferences, Key::maxLevel);
  mine.save(preferences, Key::includeSubscriptions);
  EXPECT_EQ(preferences.getBool("ppp.includeSubscriptions"), false);
  EXPECT_EQ(PricingSettings::load(preferences), mine);
}

TEST_F(PricingSettingsTest, AStoredValueNoToolWritesReadsAsTheDefault) {
  struct Case {
    const char* floor;
    const char* maxLevel;
    const char* include;
    PricingSettings expected;
  };
  const Case cases[] = {
      {"0", "0.2", "false", {0, 0.2, false}},          // the bounds are allowed
      {"0.9", "1.2", "true", {0.9, 1.2, true}},
      {"1e-1", "6e-1", "true", {0.1, 0.6, true}},      // any JSON number
      {"0.95", "1.25", "1", {0.25, 0.6, true}},        // outside the ranges; a number is no flag
      {"-0.1", "0.1", "null", {0.25, 0.6, true}},
      {"\"0.3\"", "[0.5]", "\"false\"", {0.25, 0.6, true}},  // a text, a list: not numbers
  };
  // Every case overwrites all three keys, so nothing stored by the case before shows through.
  for (const Case& c : cases) {
    preferences.setJSON("ppp.floor", c.floor);
    preferences.setJSON("ppp.maxLevel", c.maxLevel);
    preferences.setJSON("ppp.includeSubscriptions", c.include);
    EXPECT_EQ(PricingSettings::load(preferences), c.expected) << c.floor << " " << c.maxLevel << " " << c.include;
  }
}

TEST_F(PricingSettingsTest, AMalformedFileIsReportedNotReadAsDefaults) {
  // Well-formed JSON, but a list where the preferences expect named values: load must throw
  // instead of falling back as it does for a single bad value.
  platform::writeFileAtomically(preferences.file(), "[1, 2]");
  EXPECT_THROW(PricingSettings::load(preferences), platform::PreferencesError);
}

TEST(PricingSettingsParse, TakesTheWholeTextAsANumberWithinTheRange) {
  const PricingSettings::Range range = PricingSettings::kFloorRange;
  EXPECT_EQ(PricingSettings::parseNumber("0.3", range), 0.3);
  EXPECT_EQ(PricingSettings::parseNumber("0", range), 0.0);
  EXPECT_EQ(PricingSettings::parseNumber("0.9", range), 0.9);
  // 0.91 and -0.1 are numbers just outside the range; the other texts fail on their form, such as
  // a leading plus or space, a trailing letter or a decimal comma, or are not finite numbers.
  for (const char* text : {"", "0.91", "-0.1", "+0.3", "0.3x", " 0.3", "0,3", "nan", "inf", "abc"}) {
    EXPECT_EQ(PricingSettings::parseNumber(text, range), std::nullopt) << text;
  }
  EXPECT_EQ(PricingSettings::parseNumber("1.2", PricingSettings::kMaxLevelRange), 1.2);
  // 0.19 would pass as a floor but is below the level's 0.2, which shows that the range passed in
  // decides.
  EXPECT_EQ(PricingSettings::parseNumber("0.19", PricingSettings::kMaxLevelRange), std::nullopt);
  // Both comparisons with NaN are false, so it lies in no range.
  EXPECT_FALSE(range.contains(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace cvn::pricing
