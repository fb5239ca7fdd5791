// Adding locales end to end: planned against the stateful fake App Store Connect, applied by the
// real applier and read back through the same planner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/ai/testing/fake_model_backend.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/localization/locale_add.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

class LocaleAddApplyTest : public ::testing::Test {
 protected:
  // App A1: 1.0 live, 2.0 being prepared with en-US and de-DE, the app info being edited with the
  // en-US name and privacy URL, and a subscription on sale.
  void SetUp() override {
    addVersion("V1", "READY_FOR_SALE", "2024-01-01T00:00:00Z", "1.0");
    addVersion("V2", "PREPARE_FOR_SUBMISSION", "2024-03-01T00:00:00Z", "2.0");
    addTo("/v1/appStoreVersions/V1/appStoreVersionLocalizations", "appStoreVersionLocalizations", "S-en",
          {{"locale", "en-US"}, {"whatsNew", "Shipped"}});
    addTo("/v1/appStoreVersions/V2/appStoreVersionLocalizations", "appStoreVersionLocalizations", "L-en",
          {{"locale", "en-US"},
           {"description", "A calm card game."},
           {"keywords", "cards,calm"},
           {"whatsNew", "Faster shuffles."},
           {"supportUrl", "https://cvn.example/help"}});
    addTo("/v1/appStoreVersions/V2/appStoreVersionLocalizations", "appStoreVersionLocalizations", "L-de",
          {{"locale", "de-DE"}, {"description", "Ein ruhiges Kartenspiel."}});
    addTo("/v1/apps/A1/appInfos", "appInfos", "I2", {{"state", "PREPARE_FOR_SUBMISSION"}});
    addTo("/v1/appInfos/I2/appInfoLocalizations", "appInfoLocalizations", "N-en",
          {{"locale", "en-US"}, {"name", "Calm Cards"}, {"privacyPolicyUrl", "https://cvn.example/privacy"}});
    addTo("/v1/apps/A1/inAppPurchasesV2", "inAppPurchases", "P1", {{"name", "Hints"}});
    addTo("/v1/apps/A1/subscriptionGroups", "subscriptionGroups", "G1", {});
    addTo("/v1/subscriptionGroups/G1/subscriptions", "subscriptions", "S1", {{"state", "APPROVED"}});
  }
  void addVersion(const std::string& id, const std::string& state, const std::string& created,
                  const std::string& versionString) {
    addTo("/v1/apps/A1/appStoreVersions", "appStoreVersions", id,
          {{"appStoreState", JSONValue(state)},
           {"createdDate", JSONValue(created)},
           {"versionString", JSONValue(versionString)},
           {"platform", "IOS"}});
  }
  void addTo(const std::string& list, const std::string& type, const std::string& id, JSONValue::Object attributes) {
    fake->addToList(list, fake->putResource(type, id, std::move(attributes)));
  }

  LocalizationPlan plan(std::vector<std::string> locales) {
    LegalFooterSource footer(backend, cache.path());
    return LocaleAdd::plan(*client, "KEY1", "A1", api::Platform::iOS,
                           {.locales = std::move(locales), .translator = translator, .legalFooter = footer}, now, {});
  }
  changes::ApplyReport apply(const changes::ChangeSet& set) {
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, "KEY1", *client, now, sleep.function(), {});
  }
  // The attributes of the localization of `locale` in the list at `path`, read back through the API.
  std::optional<JSONValue> readBack(const std::string& path, const std::string& locale) {
    client::HTTPRequest request;
    request.method = "GET";
    request.url = "https://api.appstoreconnect.apple.com" + path;
    const JSONValue list = JSONValue::parse(fake->send(request, {}).body);
    for (const JSONValue& resource : *list.find("data")->ifArray()) {
      const JSONValue* attributes = resource.find("attributes");
      if (attributes && attributes->find("locale") && *attributes->find("locale") == JSONValue(locale)) {
        return *attributes;
      }
    }
    return std::nullopt;
  }

  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(fake, "KEY1");
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
  cvn::testing::TemporaryFolder cache;
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  std::shared_ptr<ai::testing::FakeModelBackend> backend =
      std::make_shared<ai::testing::FakeModelBackend>([](const ai::ModelCall& call) {
        return ai::testing::batchReply(call, [](const std::string&, const std::string& field) {
          return field == "keywords" ? std::string("cartes,calme") : "FR " + field;
        });
      });
  ai::Translator translator{backend, 8, 4, false};
};

TEST_F(LocaleAddApplyTest, NewLocalesAreCreatedWithTheirTextsAndAreThereAfterwards) {
  const LocalizationPlan planned = plan({"fr-FR", "en-GB", "de-DE"});
  ASSERT_TRUE(planned.changeSet);
  ASSERT_EQ(planned.changeSet->items.size(), 4u);

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 4u);

  const std::string versionList = "/v1/appStoreVersions/V2/appStoreVersionLocalizations";
  const std::optional<JSONValue> french = readBack(versionList, "fr-FR");
  ASSERT_TRUE(french);
  EXPECT_EQ(*french->find("keywords"), JSONValue("cartes,calme"));
  EXPECT_EQ(*french->find("whatsNew"), JSONValue("FR whatsNew"));
  EXPECT_EQ(*french->find("supportUrl"), JSONValue("https://cvn.example/help"));
  EXPECT_THAT(*french->find("description")->ifString(),
              AllOf(StartsWith("FR description\n\nLe paiement sera débité"),
                    HasSubstr("Politique de confidentialité: https://cvn.example/privacy")));
  const std::optional<JSONValue> british = readBack(versionList, "en-GB");
  ASSERT_TRUE(british);
  EXPECT_THAT(*british->find("description")->ifString(), StartsWith("A calm card game.\n\nPayment will be charged"));
  EXPECT_EQ(readBack(versionList, "de-DE")->find("description")->ifString()->rfind("Ein ruhiges", 0), 0u);
  EXPECT_EQ(readBack("/v1/appInfos/I2/appInfoLocalizations", "fr-FR"),
            JSONValue::object({{"locale", "fr-FR"}, {"name", "Calm Cards"}}));
  EXPECT_EQ(readBack("/v1/appInfos/I2/appInfoLocalizations", "en-GB"),
            JSONValue::object({{"locale", "en-GB"}, {"name", "Calm Cards"}}));

  // Planned again, every locale is there.
  const LocalizationPlan again = plan({"fr-FR", "en-GB", "de-DE"});
  EXPECT_EQ(again.nothingToDo, "Nothing to add");
  EXPECT_THAT(again.skipped, ElementsAre(Pair("de-DE", "already on v2.0"), Pair("en-GB", "already on v2.0"),
                                         Pair("fr-FR", "already on v2.0")));
}

TEST_F(LocaleAddApplyTest, ALocaleCreatedAfterPlanningCountsAsApplied) {
  const LocalizationPlan planned = plan({"en-GB"});
  ASSERT_TRUE(planned.changeSet);
  ASSERT_EQ(planned.changeSet->items.size(), 2u);
  // Someone adds en-GB by hand between planning and applying.
  addTo("/v1/appStoreVersions/V2/appStoreVersionLocalizations", "appStoreVersionLocalizations", "L-gb",
        {{"locale", "en-GB"}, {"description", "By hand"}});
  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(*readBack("/v1/appStoreVersions/V2/appStoreVersionLocalizations", "en-GB")->find("description"),
            JSONValue("By hand"));
  std::vector<std::string> posted;
  for (const client::HTTPRequest& request : fake->writes()) posted.push_back(cvn::testing::FakeASC::lineOf(request));
  EXPECT_THAT(posted, ElementsAre("POST /v1/appInfoLocalizations"));
}

}  // namespace
}  // namespace cvn::localization
