// Adding locales end to end on the demo account: planned against the in-process demo server,
// applied by the real applier and read back through the listing snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/ai/testing/fake_model_backend.h"
#include "core/api/app_records.h"
#include "core/client/endpoint.h"
#include "core/localization/locale_add.h"
#include "core/localization/testing/demo_listing.h"
#include "testing/temporary_folder.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Tidewatch: 1.8 live, 1.9 being prepared with en-US only, a subscription on sale.
using demo::testing::kTidewatch;

// Plans against the demo server, applies the plan with the base fixture's apply, then reads the
// listing back, so the expectations rest on what the server stored and not on what the plan
// promised. The cache folder, the fake backend and the translator are shared by all plans of one
// test.
class LocaleAddApplyTest : public testing::DemoListingTest {
 protected:
  LocalizationPlan plan(std::vector<std::string> locales) {
    // The footer source lives for one call, as a run's source does, while the cache folder it is
    // given outlasts it and serves the next plan too.
    LegalFooterSource footer(backend, cache.path());
    return LocaleAdd::plan(*demo.client, keyID(), std::string(kTidewatch), api::Platform::iOS,
                           {.locales = std::move(locales), .translator = translator, .legalFooter = footer},
                           demo::testing::fixedNow, {});
  }

  // The version localization of `locale` on the version being prepared, read back.
  std::optional<api::AppStoreVersionLocalizationAttributes> versionLocalization(const std::string& locale) {
    // Loads a new snapshot on each call, so a value read after apply is the stored one.
    const LocalizationSnapshot snapshot = LocalizationSnapshot::load(*demo.client, kTidewatch, api::Platform::iOS, {});
    for (const auto& localization : snapshot.targets) {
      if (localization.attributes && localization.attributes->locale == locale) return *localization.attributes;
    }
    return std::nullopt;
  }
  // The names of the app-info localizations of the app info being prepared, by locale.
  std::map<std::string, std::string> appInfoNames() {
    const auto infos = demo.client->list<api::AppInfoAttributes>(client::Endpoint::appInfos(kTidewatch), {}).data;
    const auto info = api::AppInfoAttributes::workingInfo(infos);
    std::map<std::string, std::string> names;
    for (const auto& localization :
         demo.client->list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), {})
             .data) {
      // A localization without a locale is filed under "?", so it would break the comparison of
      // the whole map instead of going unnoticed.
      names[localization.attributes->locale.value_or("?")] = localization.attributes->name.value_or("");
    }
    return names;
  }

  cvn::testing::TemporaryFolder cache;
  std::shared_ptr<ai::testing::FakeModelBackend> backend =
      std::make_shared<ai::testing::FakeModelBackend>([](const ai::ModelCall& call) {
        // The answers depend on the field alone, so a test can tell model text from copied text:
        // "ES whatsNew" can only come from here. Keywords get a comma-separated list instead.
        return ai::testing::batchReply(call, [](const std::string&, const std::string& field) {
          return field == "keywords" ? std::string("mareas,surf") : "ES " + field;
        });
      });
  // Must stay declared after backend: members are initialized in declaration order and the
  // translator is built from it.
  ai::Translator translator{backend, 8, 4, false};
};

TEST_F(LocaleAddApplyTest, NewLocalesAreCreatedWithTheirTextsAndAreThereAfterwards) {
  // One locale of each sort: es-MX needs a translation, en-GB copies the English texts and en-US
  // is already on the version.
  const LocalizationPlan planned = plan({"es-MX", "en-GB", "en-US"});
  ASSERT_TRUE(planned.changeSet);
  EXPECT_THAT(planned.skipped, ElementsAre(Pair("en-US", "already on v1.9")));
  // Two new locales with two items each, the app-info localization and the version localization;
  // the skipped en-US adds none.
  ASSERT_EQ(planned.changeSet->items.size(), 4u);
  EXPECT_THAT(planned.notes, ElementsAre("es-MX: legal footer added (missing eula+privacy+terms)",
                                         "en-GB: legal footer added (missing eula+privacy+terms)"));

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 4u);

  const auto spanish = versionLocalization("es-MX");
  ASSERT_TRUE(spanish);
  EXPECT_EQ(spanish->keywords, "mareas,surf");
  EXPECT_EQ(spanish->promotionalText, "ES promotionalText");
  EXPECT_EQ(spanish->whatsNew, "ES whatsNew");  // 1.8 is live
  EXPECT_EQ(spanish->supportUrl, versionLocalization("en-US")->supportUrl);
  // The translated text comes first, then a blank line and the Spanish footer, whose privacy line
  // carries the app's own URL.
  EXPECT_THAT(spanish->description.value_or(""),
              AllOf(StartsWith("ES description\n\nEl pago se cargará a tu Apple ID"),
                    HasSubstr("Términos de Uso: https://www.apple.com/legal/internet-services/itunes/dev/stdeula/\n"
                              "Política de Privacidad: https://tidepool.example/tidewatch/privacy")));
  const auto british = versionLocalization("en-GB");
  ASSERT_TRUE(british);
  // An English locale takes over the en-US description as it is and gets the English footer.
  EXPECT_THAT(british->description.value_or(""),
              AllOf(StartsWith("Tidewatch shows the tide times"), HasSubstr("\n\nPayment will be charged")));
  EXPECT_EQ(british->keywords, versionLocalization("en-US")->keywords);
  // The app name is copied and not translated: es-MX has the English name too, although the
  // backend would have answered "ES name".
  EXPECT_EQ(appInfoNames(), (std::map<std::string, std::string>{{"en-GB", "Tidewatch: Tide Times"},
                                                                 {"en-US", "Tidewatch: Tide Times"},
                                                                 {"es-MX", "Tidewatch: Tide Times"}}));

  // Planned again, every locale is there.
  const LocalizationPlan again = plan({"es-MX", "en-GB"});
  // The second plan reads the listing the first one changed, so both locales are now present and
  // there is no change set at all.
  EXPECT_EQ(again.nothingToDo, "Nothing to add");
  EXPECT_EQ(again.changeSet, std::nullopt);
}

TEST_F(LocaleAddApplyTest, ALocaleCreatedAfterPlanningCountsAsApplied) {
  const LocalizationPlan planned = plan({"en-GB"});
  ASSERT_TRUE(planned.changeSet);
  ASSERT_EQ(planned.changeSet->items.size(), 2u);
  // Taken from the plan, so that the request by hand hits the very version the plan is about to
  // change.
  const std::string versionID = *planned.changeSet->versionID;

  // Someone adds en-GB by hand between planning and applying.
  client::HTTPRequest byHand;
  byHand.method = "POST";
  byHand.url = "https://" + std::string(client::Endpoint::host) + "/v1/appStoreVersionLocalizations";
  byHand.body = JSONValue::object({{"data", JSONValue::object({{"type", "appStoreVersionLocalizations"},
                                                                {"attributes", JSONValue::object({{"locale", "en-GB"},
                                                                                                  {"description", "By hand"}})},
                                                                {"relationships", JSONValue::parse(
                                                                     R"({"appStoreVersion":{"data":{"type":"appStoreVersions","id":")" +
                                                                     versionID + R"("}}})")}})}})
                    .serialized();
  // Goes straight to the server, past the client. The 201 matters: without the localization in
  // place the rest would only test a plain apply.
  ASSERT_EQ(demo.server->route(byHand).status, 201);

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  // The verify read found it: no second en-GB localization was created.
  const LocalizationSnapshot snapshot = LocalizationSnapshot::load(*demo.client, kTidewatch, api::Platform::iOS, {});
  EXPECT_EQ(std::count_if(snapshot.targets.begin(), snapshot.targets.end(),
                          [](const auto& localization) { return localization.attributes->locale == "en-GB"; }),
            1);
  // The text written by hand stays; the planned copy of the en-US description does not replace it.
  EXPECT_EQ(versionLocalization("en-GB")->description, "By hand");
  // The request by hand made no app-info localization, so this name shows that the plan's other
  // item was still carried out.
  EXPECT_EQ(appInfoNames().at("en-GB"), "Tidewatch: Tide Times");
}

}  // namespace
}  // namespace cvn::localization
