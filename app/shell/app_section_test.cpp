/*
 * Checks the section strings against a table written out by hand, so that a changed stored form
 * fails here instead of turning saved sections into pricing. The same table pins the order of
 * allAppSections.
 */
#include "app/shell/app_section.h"

#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

TEST(AppSection, RawValuesTitlesAndStoredValues) {
  struct Case {
    AppSection section;
    const char* raw;
    const char* title;
  };
  const Case cases[] = {{AppSection::pricing, "pricing", "Pricing"},
                        {AppSection::localization, "localization", "Localization"},
                        {AppSection::products, "products", "Products"},
                        {AppSection::reviews, "reviews", "Reviews"},
                        {AppSection::release, "release", "Release"},
                        {AppSection::sales, "sales", "Sales"}};
  // Stops the test on a mismatch, since the loop below uses one index for both arrays.
  ASSERT_EQ(std::size(cases), allAppSections.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(allAppSections[i], cases[i].section);  // declaration order is the picker's order
    EXPECT_EQ(rawValue(cases[i].section), QString::fromLatin1(cases[i].raw));
    EXPECT_EQ(title(cases[i].section), QString::fromLatin1(cases[i].title));
    // Reading the raw string back must give the section it came from.
    EXPECT_EQ(appSectionFromRawValue(QString::fromLatin1(cases[i].raw)), cases[i].section);
  }
  // Stored values are matched exactly; anything else reads as pricing.
  for (const char* stored : {"", "Sales", "sales ", "settings"}) {
    // The inputs cover an empty string, a wrong case, a trailing space and an unknown word; the
    // strict lookup finds none and the other falls back.
    EXPECT_EQ(appSectionFromRawValue(QString::fromLatin1(stored)), std::nullopt) << stored;
    EXPECT_EQ(appSectionOrDefault(QString::fromLatin1(stored)), AppSection::pricing) << stored;
  }
  EXPECT_EQ(appSectionOrDefault(u"localization"), AppSection::localization);
}

}  // namespace
}  // namespace cvn::app
