// Forced retranslation end to end on the demo account: planned against the in-process demo server,
// applied by the real applier and read back through the listing metadata reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/localization/force_update.h"
#include "core/localization/metadata.h"
#include "core/localization/testing/demo_listing.h"
#include "core/localization/testing/echo_translation.h"

namespace cvn::localization {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// Quillnote: 2.4.1 live, 2.5 being prepared with en-US, de-DE, es-ES, fr-FR, ja and pt-BR,
// subscriptions on sale.
using demo::testing::kQuillnote;

class ForceUpdateApplyTest : public testing::DemoListingTest {
 protected:
  LocalizationPlan plan() {
    return ForceUpdate::plan(*demo.client, keyID(), std::string(kQuillnote), api::Platform::iOS,
                             {.translator = echo.translator, .legalFooter = echo.footer}, demo::testing::fixedNow, {});
  }
  std::map<std::string, MetadataReport> listing() {
    std::map<std::string, MetadataReport> found;
    for (MetadataReport& report : Metadata::reports(*demo.client, kQuillnote, api::Platform::iOS, {})) {
      found.emplace(report.locale, std::move(report));
    }
    return found;
  }

  testing::EchoTranslation echo{1};  // one locale a call, so a refusal names one locale
};

TEST_F(ForceUpdateApplyTest, EveryOtherLanguageIsRetranslatedAndReadsBackSo) {
  echo.refused = {"ja"};
  patch(targets(kQuillnote).at("fr-FR"), {{"supportUrl", ""}});
  const std::map<std::string, MetadataReport> before = listing();

  const LocalizationPlan planned = plan();
  EXPECT_EQ(planned.mode, "FORCE");
  EXPECT_THAT(planned.failed, ElementsAre(Pair("ja", HasSubstr("not this one"))));
  ASSERT_TRUE(planned.changeSet);
  // de-DE, es-ES and pt-BR: keywords, What's New, description; fr-FR also its support URL.
  EXPECT_EQ(planned.changeSet->items.size(), 13u);

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());

  const std::map<std::string, MetadataReport> after = listing();
  for (const std::string locale : {"de-DE", "es-ES", "fr-FR", "pt-BR"}) {
    SCOPED_TRACE(locale);
    const MetadataReport& now = after.at(locale);
    EXPECT_EQ(now.keywords, locale + " keywords");
    EXPECT_EQ(now.whatsNew, locale + " whatsNew");
    EXPECT_THAT(now.description.value_or(""),
                AllOf(StartsWith(locale + " description\n\n"), EndsWith("https://tidepool.example/quillnote/privacy")));
    EXPECT_EQ(now.promotionalText, before.at(locale).promotionalText);
    EXPECT_EQ(now.name, before.at(locale).name);
  }
  EXPECT_EQ(after.at("fr-FR").supportURL, before.at("en-US").supportURL);
  EXPECT_EQ(after.at("ja"), before.at("ja"));
  EXPECT_EQ(after.at("en-US"), before.at("en-US"));

  // Planned again with the same translations, nothing is left to write.
  echo.refused.clear();
  const LocalizationPlan again = plan();
  ASSERT_TRUE(again.changeSet);
  std::vector<std::string> locales;
  for (const changes::ChangeItem& item : again.changeSet->items) locales.push_back(*item.locale);
  EXPECT_THAT(locales, ElementsAre("ja", "ja", "ja"));
}

}  // namespace
}  // namespace cvn::localization
