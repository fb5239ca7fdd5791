/*
 * Pins the store's locale table and checks the lookups built on it. The table tests fix its size,
 * order and seven non-standard codes. The later ones feed trimmed, miscased, aliased and unknown
 * codes through canonical(), languageCode(), isEnglish() and language(), then check which locales
 * resolveList() still offers. Expected counts there follow from the table, so a locale added or
 * removed changes them too.
 */
#include "core/api/locales.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cvn::api {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies codes in table order, so the result can be compared directly with what resolveList()
// returns.
std::vector<std::string> codesOf(bool standardOnly) {
  std::vector<std::string> codes;
  for (const auto& entry : Locales::all()) {
    if (!standardOnly || entry.standard) codes.push_back(entry.code);
  }
  return codes;
}

TEST(LocalesTable, HoldsTheFiftyStoreLocalesInCodeOrder) {
  const auto all = Locales::all();
  // An assertion that ends the test, because the fixed indexes below would read past the end of a
  // shorter table.
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all.front(), (Locales::Entry{"ar-SA", "Arabic", true}));
  EXPECT_EQ(all[11], (Locales::Entry{"es-ES", "Spanish (Spain)", true}));
  EXPECT_EQ(all[34], (Locales::Entry{"pt-BR", "Brazilian Portuguese", true}));
  EXPECT_EQ(all.back(), (Locales::Entry{"zh-Hant", "Traditional Chinese", false}));
  std::vector<std::string> nonStandard;
  for (const auto& entry : all) {
    if (!entry.standard) nonStandard.push_back(entry.code);
  }
  EXPECT_THAT(nonStandard, ElementsAre("en-AU", "en-CA", "en-GB", "es-MX", "fr-CA", "pt-PT", "zh-Hant"));
  // A set drops repeats, so 50 distinct codes out of 50 entries means no code occurs twice.
  const auto codes = codesOf(false);
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 50u);
}

TEST(LocalesTable, EveryEntryIsItsOwnCanonicalCodeAndNamesItself) {
  for (const auto& entry : Locales::all()) {
    EXPECT_EQ(Locales::canonical(entry.code), entry.code);
    EXPECT_EQ(Locales::language(entry.code), entry.language);
  }
}

TEST(LocalesCanonical, TrimsMatchesIgnoringCaseAndResolvesAliases) {
  struct Case {
    std::string input;
    std::string canonical;
    std::string languageKey;
  };
  // The key comes from the canonical code, so "zh" gives "zh-Hans" rather than "zh". Empty pieces
  // are skipped: "-Ab-c" gives "ab", while "-" has no piece at all and comes back whole.
  const Case cases[] = {
      {" EN-us\t", "en-US", "en"},
      {"zh", "zh-Hans", "zh-Hans"},
      {"ZH", "zh-Hans", "zh-Hans"},
      {"nb-no", "no", "no"},
      {"nb", "no", "no"},
      {"vi-VI", "vi", "vi"},
      {"vi-vn", "vi", "vi"},
      {"pt", "pt-BR", "pt"},
      {"de", "de-DE", "de"},
      {"ZH-HANT", "zh-Hant", "zh-Hant"},
      {"en-US\n", "en-US\n", "en"},     // line breaks are not trimmed
      {"xx-YY", "xx-YY", "xx"},
      {"zh-TW", "zh-TW", "zh-TW"},
      {"ZH-TW", "ZH-TW", "zh"},         // the "zh-" test is case-sensitive
      {"EN", "EN", "en"},               // no entry or alias for bare English
      {"en", "en", "en"},
      {"", "", ""},
      {"-", "-", "-"},
      {"-Ab-c", "-Ab-c", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Locales::canonical(c.input), c.canonical);
    EXPECT_EQ(Locales::languageCode(c.input), c.languageKey);
  }
}

TEST(LocalesEnglish, GoesByLanguageKey) {
  // canonical() leaves "EN" in capitals, so this holds only because the language key is
  // lowercased.
  EXPECT_TRUE(Locales::isEnglish("EN"));
  EXPECT_TRUE(Locales::isEnglish("en-AU"));
  EXPECT_TRUE(Locales::isEnglish(" en-gb "));
  EXPECT_FALSE(Locales::isEnglish("es-ES"));
  EXPECT_FALSE(Locales::isEnglish(""));
}

TEST(LocalesLanguage, NamesKnownLocalesAndReturnsUnknownOnesAsPassed) {
  EXPECT_EQ(Locales::language(" fr "), "French");
  EXPECT_EQ(Locales::language("nb-NO"), "Norwegian");
  EXPECT_EQ(Locales::language("zh"), "Simplified Chinese");
  // The spaces survive: an unknown code is returned as passed, not in the trimmed form canonical()
  // gives.
  EXPECT_EQ(Locales::language(" xx-YY "), " xx-YY ");
  EXPECT_EQ(Locales::language(""), "");
}

TEST(LocalesResolveList, OffersStandardLocalesWhoseLanguageIsMissing) {
  EXPECT_EQ(Locales::resolveList({}), codesOf(true));
  // 50 locales less the seven non-standard ones.
  EXPECT_EQ(codesOf(true).size(), 43u);
  EXPECT_THAT(Locales::resolveList(codesOf(true)), IsEmpty());
  EXPECT_THAT(Locales::resolveList(codesOf(false)), IsEmpty());

  const auto rest = Locales::resolveList({"en-GB", "pt-PT", "zh-Hant"});
  // 43 less en-US and pt-BR. A regional variant covers its whole language, but zh-Hant has a key
  // of its own and so leaves zh-Hans on offer.
  EXPECT_EQ(rest.size(), 41u);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "en-US"), 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "pt-BR"), 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "zh-Hans"), 1);

  // Aliases and odd spellings of present codes count for their language.
  const auto fromAliases = Locales::resolveList({"nb", " ES-mx", "DE"});
  // 43 less one standard locale for each of Norwegian, Spanish and German.
  EXPECT_EQ(fromAliases.size(), 40u);
  for (const char* gone : {"no", "es-ES", "de-DE"}) {
    EXPECT_EQ(std::count(fromAliases.begin(), fromAliases.end(), gone), 0) << gone;
  }
  auto sorted = fromAliases;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, fromAliases);  // table order, no repeats
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace cvn::api
