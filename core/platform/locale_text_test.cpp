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
  for (const auto& c : cases) EXPECT_EQ(relativeTimeText(now - c.ago, now, "en_US"), c.text);
}

}  // namespace
}  // namespace cvn::platform
