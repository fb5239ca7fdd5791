// Locale sync end to end on the demo account: planned against the in-process demo server, applied
// by the real applier and read back through the listing snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/localization/smart_update.h"
#include "core/localization/testing/demo_listing.h"
#include "core/localization/testing/echo_translation.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Quillnote: 2.4.1 live, 2.5 being prepared with six locales that all have What's New, subscriptions
// on sale. Fernly: 1.2 live, 1.3 being prepared with four locales, no subscription.
using demo::testing::kQuillnote;
using demo::testing::kFernly;

class SmartUpdateApplyTest : public testing::DemoListingTest {
 protected:
  LocalizationPlan plan(std::string_view appID) {
    return SmartUpdate::plan(*demo.client, keyID(), std::string(appID), api::Platform::iOS,
                             {.translator = echo.translator, .legalFooter = echo.footer}, demo::testing::fixedNow,
                             {});
  }

  testing::EchoTranslation echo;
};

TEST_F(SmartUpdateApplyTest, TranslateModeAddsTheLegalFooterToEveryDescriptionAndTranslatesWhatsNew) {
  // Each locale has the What's New of 2.5, except de-DE, which is to be translated.
  patch(targets(kQuillnote).at("de-DE"), {{"whatsNew", " "}});
  const LocalizationPlan planned = plan(kQuillnote);
  EXPECT_EQ(planned.mode, "TRANSLATE");
  EXPECT_EQ(planned.version, "2.5");
  EXPECT_THAT(planned.kept, ElementsAre("es-ES", "fr-FR", "ja", "pt-BR"));
  EXPECT_THAT(planned.failed, IsEmpty());
  ASSERT_TRUE(planned.changeSet);
  EXPECT_EQ(planned.changeSet->command, "sync-locales");
  // de-DE: What's New and the description with the footer; the others their description.
  EXPECT_EQ(planned.changeSet->items.size(), 7u);

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 7u);

  const auto after = targets(kQuillnote);
  EXPECT_EQ(after.at("de-DE").attributes->whatsNew, "de-DE whatsNew");
  EXPECT_THAT(after.at("de-DE").attributes->description.value_or(""),
              AllOf(StartsWith("Quillnote macht das Tagebuchschreiben"), HasSubstr("\n\nDie Zahlung wird"),
                    EndsWith("Datenschutzrichtlinie: https://tidepool.example/quillnote/privacy")));
  EXPECT_THAT(after.at("en-US").attributes->description.value_or(""), HasSubstr("\n\nPayment will be charged"));

  // Read back: the listing is in sync now, so a new plan changes nothing.
  const LocalizationPlan again = plan(kQuillnote);
  ASSERT_TRUE(again.changeSet);
  EXPECT_THAT(again.changeSet->items, IsEmpty());
  EXPECT_THAT(again.kept, ElementsAre("de-DE", "es-ES", "fr-FR", "ja", "pt-BR"));
}

TEST_F(SmartUpdateApplyTest, CopyModeTakesTheLiveTextsAndRecreatesAMissingLocale) {
  const LocalizationSnapshot before = snapshot(kFernly);
  // The English What's New of 1.3 is still empty, and pt-BR is gone from 1.3.
  auto prepared = targets(kFernly);
  patch(prepared.at("en-US"), {{"whatsNew", ""}});
  demo.client->del(client::Endpoint("/v1/appStoreVersionLocalizations/" + prepared.at("pt-BR").id), std::nullopt, 30,
                   {});

  const LocalizationPlan planned = plan(kFernly);
  EXPECT_EQ(planned.mode, "COPY");
  EXPECT_EQ(echo.backend->callCount(), 0u);
  ASSERT_TRUE(planned.changeSet);
  std::vector<std::string> lines;
  for (const changes::ChangeItem& item : planned.changeSet->items) {
    lines.push_back(item.field + " " + item.locale.value_or("-"));
  }
  // Every locale's own What's New of 1.2 (1.3 has another); pt-BR created.
  EXPECT_THAT(lines, ElementsAre("whatsNew en-US", "whatsNew es-MX", "whatsNew fr-FR", "create pt-BR"));
  EXPECT_THAT(planned.warnings, IsEmpty());

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());

  const auto after = targets(kFernly);
  ASSERT_EQ(after.size(), 4u);
  for (const auto& [locale, localization] : after) {
    SCOPED_TRACE(locale);
    const api::AppStoreVersionLocalizationAttributes& live = before.shipped.at(locale);
    EXPECT_EQ(localization.attributes->whatsNew, live.whatsNew);
    EXPECT_EQ(localization.attributes->description, live.description);
    EXPECT_EQ(localization.attributes->supportUrl, live.supportUrl);
  }
  EXPECT_EQ(after.at("pt-BR").attributes->keywords, before.shipped.at("pt-BR").keywords);
  EXPECT_EQ(after.at("pt-BR").attributes->promotionalText, before.shipped.at("pt-BR").promotionalText);

  const LocalizationPlan again = plan(kFernly);
  ASSERT_TRUE(again.changeSet);
  EXPECT_THAT(again.changeSet->items, IsEmpty());
}

}  // namespace
}  // namespace cvn::localization
