/*
 * Tests of the ICU-backed text functions, mostly as tables of an input and the exact text expected
 * for it. The formatting calls name their locale, so the process default plays no part. Relative
 * times are tested twice: first the wording for a given distance, then the wait until that wording
 * changes. The two functions choose the unit separately from one table, and the last test holds
 * them to each other.
 */
#include "core/platform/locale_text.h"

#include <gtest/gtest.h>

namespace cvn::platform {
namespace {

TEST(LocaleText, DisplayNamesFallBackToTheIdentifierWhenICUHasNone) {
  struct Case {
    const char* code;
    const char* inLocale;
    const char* name;
  };
  const Case cases[] = {
      {"fr-FR", "en_US", "French (France)"},
      {"de-DE", "de", "Deutsch (Deutschland)"},
      {"zh-Hans", "en_US", "Chinese (Simplified)"},
      {"pt_BR", "en_US", "Portuguese (Brazil)"},
      {"ja", "en_US", "Japanese"},
      {"xx-YY", "en_US", "xx-YY"},  // ICU itself would say "xx (YY)"
      {"en-QQ", "en_US", "en-QQ"},  // an unknown region
      {"not a locale!", "en_US", "not a locale!"},
      {"", "en_US", ""},
  };
  // The empty code and "not a locale!" come back before any name is looked up; "en-QQ" has a known
  // language and falls back on its region.
  for (const Case& c : cases) EXPECT_EQ(localeDisplayName(c.code, c.inLocale), c.name) << c.code;
}

TEST(LocaleText, NumbersAreWrittenAsTheLocaleWritesThem) {
  EXPECT_EQ(decimalText(1200, 2, "en_US"), "1,200.00");
  EXPECT_EQ(decimalText(1200, 2, "de"), "1.200,00");
  EXPECT_EQ(decimalText(0.5, 2, "en_US"), "0.50");
  EXPECT_EQ(decimalText(-1234567.891, 2, "en_US"), "-1,234,567.89");
  EXPECT_EQ(percentText(12.5, 1, "en_US"), "12.5%");
  EXPECT_EQ(percentText(-3, 1, "en_US"), "-3.0%");
  EXPECT_EQ(percentText(0, 1, "en_US"), "0.0%");
  // German puts a no-break space before the sign; an ordinary space would not compare equal.
  EXPECT_EQ(percentText(12.5, 1, "de"), "12,5\u00a0%");
}

TEST(LocaleText, CapitalizesEveryWhitespaceSeparatedWord) {
  struct Case {
    const char* text;
    const char* capitalized;
  };
  const Case cases[] = {
      {"app Store Version Localizations", "App Store Version Localizations"},
      {"APP_INFO localizations", "App_info Localizations"},
      {"  two\tspaced  words ", "  Two\tSpaced  Words "},
      {"élan vital", "Élan Vital"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalizedWords(c.text, "en_US"), c.capitalized) << c.text;
  EXPECT_EQ(capitalizedWords("istanbul", "tr"), "\u0130stanbul") << "the locale's own case rules";
}

TEST(LocaleText, RelativeTimesUseTheLargestWholeUnitAndNamedPhrases) {
  using namespace std::chrono;
  const system_clock::time_point now = sys_days{2026y / 3 / 10} + 12h;
  // Subtracted from `now`, so a negative value lies in the future.
  const struct {
    system_clock::duration ago;
    const char* text;
  } cases[] = {
      {0s, "now"},
      {45s, "45 seconds ago"},
      {5min + 30s, "5 minutes ago"},
      {1h, "1 hour ago"},
      {26h, "yesterday"},
      {3 * 24h, "3 days ago"},
      {15 * 24h, "2 weeks ago"},
      {400 * 24h, "last year"},
      {-2h, "in 2 hours"},
  };
  // Amounts are cut to whole units: 26 hours hold 1 day, 15 days hold 2 weeks. Zero fits no unit
  // and stays at 0 seconds, which reads "now".
  for (const auto& c : cases) EXPECT_EQ(relativeTimeText(now - c.ago, now, "en_US"), c.text);
}

// A text shown with relativeTimeText stays right when it is written again after the time that
// relativeTimeTextChangesIn gives: it reads the same until just before then, and differs from then on.
TEST(LocaleText, ARelativeTimeChangesAtItsNextWholeUnitOrLargerUnit) {
  using namespace std::chrono;
  const system_clock::time_point now = sys_days{2026y / 3 / 10} + 12h;
  // Going by, 26 h is 1 day and the next whole day is at 48 h, so 22 h remain. Coming closer, 90 s
  // is "in 1 minute" until less than 60 s are left: 30000 ms, plus the 1 ms that takes it below
  // the minute.
  const struct {
    system_clock::duration ago;
    milliseconds changesIn;
  } cases[] = {
      {0s, 1s},
      {6s, 1s},
      {5999ms, 1ms},
      {61s, 59s},
      {59min + 30s, 30s},  // "1 hour ago" comes before "60 minutes ago" would
      {26h, 22h},
      {29 * 24h + 23h, 1h},  // "1 month ago" before "5 weeks ago"
      {400 * 24h, 330 * 24h},
      {-90s, 30001ms},  // "in 1 minute" until it is less than a minute away
  };
  for (const auto& c : cases) {
    const system_clock::time_point then = now - c.ago;
    SCOPED_TRACE(relativeTimeText(then, now, "en_US"));
    const milliseconds wait = relativeTimeTextChangesIn(then, now);
    EXPECT_EQ(wait, c.changesIn);
    // One millisecond early must still give the old text, so a wait that is too long fails here
    // and one that is too short fails on the next check.
    EXPECT_EQ(relativeTimeText(then, now + wait - 1ms, "en_US"), relativeTimeText(then, now, "en_US"));
    EXPECT_NE(relativeTimeText(then, now + wait, "en_US"), relativeTimeText(then, now, "en_US"));
  }
}

}  // namespace
}  // namespace cvn::platform
