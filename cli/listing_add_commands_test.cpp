// The translating listing commands (`cvn listing add`, `add-all`, `sync-locales`, `force-update`)
// and `cvn listing metadata` end to end on the demo account: planned against the demo server with the Anthropic backend answering through the
// same transport, saved, applied and read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/locales.h"
#include "core/api/json_value.h"
#include "core/client/endpoint.h"
#include "core/client/retry_policy.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/localization/localization_snapshot.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Tidewatch on the demo account: 1.9 being prepared with en-US only, 1.8 live, a subscription on sale.
class ListingAddTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = model;
  }
  void useAnthropic() {
    environment["CVN_AI_BACKEND"] = "anthropic";
    environment["ANTHROPIC_API_KEY"] = "sk-ant-test";
  }
  // The version localization of `locale` on the version being prepared, read back from the server.
  std::optional<api::AppStoreVersionLocalizationAttributes> localization(const std::string& locale,
                                                                         std::string_view appID = "6741000102") const {
    const auto snapshot = localization::LocalizationSnapshot::load(*demo.client, appID, api::Platform::iOS, {});
    for (const auto& found : snapshot.targets) {
      if (found.attributes && found.attributes->locale == locale) return *found.attributes;
    }
    return std::nullopt;
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<ModelAndStore> model = std::make_shared<ModelAndStore>(demo.server);
};

TEST_F(ListingAddTest, AddPlansTranslatedLocalesThatChangesApplies) {
  useAnthropic();
  ASSERT_EQ(run({"listing", "add", "Tidewatch", "fr-fr", "en-GB", "en-US"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 4 changes as ChangeSet"),
                         HasSubstr("1. request create appInfo (fr-FR) [POST /v1/appInfoLocalizations]: (none) -> "
                                   "\"Tidewatch: Tide Times\""),
                         HasSubstr("2. request create (fr-FR) [POST /v1/appStoreVersionLocalizations]: (none) -> "
                                   "\"keywords: fr-FR keywords\\npromotionalText: fr-FR promotionalText\\n"
                                   "whatsNew: fr-FR whatsNew\\ndescription: fr-FR description\\n\\nLe paiement"),
                         HasSubstr("Version 1.9, translated with anthropic "), HasSubstr("Skipped en-US: already on v1.9"),
                         HasSubstr("fr-FR: legal footer added (missing eula+privacy+terms)"),
                         HasSubstr("Apply:  cvn changes apply ")));
  const std::string id = out.substr(out.find("ChangeSet ") + 10, 36);
  EXPECT_EQ(localization("fr-FR"), std::nullopt);

  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("4 applied, 0 skipped, 0 failed, 0 not attempted."));
  const auto french = localization("fr-FR");
  ASSERT_TRUE(french);
  EXPECT_EQ(french->keywords, "fr-FR keywords");
  EXPECT_THAT(french->description.value_or(""),
              HasSubstr("Politique de confidentialité: https://tidepool.example/tidewatch/privacy"));
  ASSERT_TRUE(localization("en-GB"));
  EXPECT_EQ(localization("en-GB")->keywords, localization("en-US")->keywords);

  // Read back: both are there now.
  ASSERT_EQ(run({"listing", "add", "Tidewatch", "fr-FR", "en-GB"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Skipped fr-FR: already on v1.9"), HasSubstr("Nothing to add"),
                         HasSubstr("Nothing to change; no plan was saved.")));
}

TEST_F(ListingAddTest, WithoutAnAIBackendOnlyEnglishCanBeAdded) {
  environment["CVN_AI_BACKEND"] = "anthropic";  // chosen, but no key
  EXPECT_EQ(run({"listing", "add", "6741000102", "de-DE", "it"}), 1);
  EXPECT_THAT(err, AllOf(StartsWith("cvn: AI backend unavailable: adding de-DE, it needs an AI backend ("),
                         HasSubstr("cvn ai set-key anthropic")));
  ASSERT_EQ(run({"listing", "add", "6741000102", "en-AU"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 2 changes"), HasSubstr("Version 1.9\n")));
  EXPECT_EQ(model->modelCalls.load(), 0);
}

TEST_F(ListingAddTest, AddAllPrintsJSON) {
  useAnthropic();
  // Languages without a built-in footer have it translated once and cached.
  model->otherReply = "Terms 24 h\n[[SEP]]\nTerms\n[[SEP]]\nPrivacy";
  ASSERT_EQ(run({"listing", "add-all", "6741000102", "--json"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  const std::size_t languages = api::Locales::resolveList({"en-US"}).size();
  EXPECT_EQ(planned.find("items")->ifArray()->size(), 2 * languages);
  EXPECT_EQ(*planned.find("version"), JSONValue("1.9"));
  EXPECT_EQ(*planned.find("failed"), JSONValue::object({}));
  EXPECT_EQ(*planned.find("warnings"), JSONValue::array({})) << planned.find("warnings")->serialized();
  EXPECT_TRUE(std::filesystem::exists(home / ".cache/Corvane/legal-footer/bn-BD.json"));
  EXPECT_THAT(*planned.find("backend")->ifString(), StartsWith("anthropic "));
  EXPECT_EQ(*planned.find("app")->find("id"), JSONValue("6741000102"));
}

TEST_F(ListingAddTest, EveryTranslationFailingSavesNothingAndFails) {
  useAnthropic();
  model->refuse = true;
  EXPECT_EQ(run({"listing", "add", "6741000102", "de-DE"}), 1);
  EXPECT_THAT(out, AllOf(HasSubstr("Version 1.9\n"), HasSubstr("Not translated de-DE: "),
                         HasSubstr("Nothing to change; no plan was saved.")));
}

// Quillnote: 2.5 being prepared, every locale with its What's New, subscriptions on sale.
TEST_F(ListingAddTest, SyncLocalesPlansWhatApplyWritesAndThenNothing) {
  ASSERT_EQ(run({"listing", "sync-locales", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 6 changes as ChangeSet"), HasSubstr("Version 2.5, mode TRANSLATE\n"),
                         HasSubstr("Kept: de-DE, es-ES, fr-FR, ja, pt-BR"),
                         HasSubstr("ja: legal footer added (missing eula+privacy+terms)"),
                         HasSubstr("Standard languages the listing lacks (cvn listing add-all): ")));
  EXPECT_EQ(model->modelCalls.load(), 0);
  const std::string id = out.substr(out.find("ChangeSet ") + 10, 36);
  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("6 applied, 0 skipped, 0 failed, 0 not attempted."));
  EXPECT_THAT(localization("ja", "6741000101")->description.value_or(""), HasSubstr("利用規約: https://"));

  ASSERT_EQ(run({"listing", "sync-locales", "6741000101", "--json"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(*planned.find("changeset_id"), JSONValue());
  EXPECT_EQ(*planned.find("mode"), JSONValue("TRANSLATE"));
  EXPECT_EQ(planned.find("kept")->ifArray()->size(), 5u);
}

TEST_F(ListingAddTest, SyncLocalesSaysWhyItCannotTranslate) {
  environment["CVN_AI_BACKEND"] = "anthropic";  // chosen, but no key
  ASSERT_EQ(run({"listing", "sync-locales", "Quillnote"}), 0) << err;  // nothing to translate
  // ja of 2.5 loses its What's New, which now needs translating from the new en-US one.
  const auto snapshot = localization::LocalizationSnapshot::load(*demo.client, "6741000101", api::Platform::iOS, {});
  for (const auto& found : snapshot.targets) {
    if (found.attributes->locale != "ja") continue;
    const JSONValue data = JSONValue::object({{"type", "appStoreVersionLocalizations"},
                                              {"id", found.id},
                                              {"attributes", JSONValue::object({{"whatsNew", ""}})}});
    demo.client->write("PATCH", client::Endpoint("/v1/appStoreVersionLocalizations/" + found.id),
                       JSONValue::object({{"data", data}}), 30, {});
  }
  EXPECT_EQ(run({"listing", "sync-locales", "Quillnote"}), 1);
  EXPECT_THAT(err, AllOf(StartsWith("cvn: AI backend unavailable: ja need translating; no AI backend ("),
                         HasSubstr("cvn ai set-key anthropic")));
}

TEST_F(ListingAddTest, ForceUpdateRetranslatesAndMetadataReadsItBack) {
  environment["CVN_AI_BACKEND"] = "anthropic";  // chosen, but no key
  EXPECT_EQ(run({"listing", "force-update", "Quillnote"}), 1);
  EXPECT_THAT(err, HasSubstr("cvn ai set-key anthropic"));

  useAnthropic();
  ASSERT_EQ(run({"listing", "force-update", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 15 changes as ChangeSet"), HasSubstr("Version 2.5, mode FORCE, translated with"),
                         HasSubstr("keywords (de-DE): \"tagebuch,journal,"), HasSubstr("-> \"de-DE keywords\"")));
  const std::string id = out.substr(out.find("ChangeSet ") + 10, 36);
  ASSERT_EQ(run({"changes", "apply", id}), 0) << err;
  EXPECT_THAT(out, HasSubstr("15 applied, 0 skipped, 0 failed, 0 not attempted."));

  ASSERT_EQ(run({"listing", "metadata", "Quillnote", "de", "--json"}), 0) << err;
  const JSONValue german = JSONValue::parse(out);
  EXPECT_EQ(*german.find("locale"), JSONValue("de-DE"));
  EXPECT_EQ(*german.find("keywords"), JSONValue("de-DE keywords"));
  EXPECT_EQ(*german.find("name"), JSONValue("Quillnote: Tagebuch"));
  EXPECT_EQ(german.ifObject()->size(), 14u);

  ASSERT_EQ(run({"listing", "metadata", "6741000101"}), 0) << err;
  EXPECT_THAT(out, AllOf(StartsWith("Quillnote (6741000101) version 2.5 (PREPARE_FOR_SUBMISSION), IOS\n  en-US\n"
                                    "    name: Quillnote: Daily Journal\n"),
                         HasSubstr("  ja\n    name: Quillnote 毎日の日記\n"), HasSubstr("    keywords: ja keywords\n")));
  EXPECT_EQ(run({"listing", "metadata", "Quillnote", "ko"}), 1);
  EXPECT_THAT(err, HasSubstr("Locale ko not found on version 2.5; available: de-DE, en-US, es-ES, fr-FR, ja, pt-BR"));
}

TEST_F(ListingAddTest, UsageErrors) {
  EXPECT_EQ(run({"listing", "add", "6741000102"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing add <app> <locale>..."));
  EXPECT_EQ(run({"listing", "add-all", "6741000102", "fr-FR"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing add-all <app>"));
  ASSERT_EQ(run({"help", "listing"}), 0);
  EXPECT_THAT(out, AllOf(HasSubstr("cvn listing add <app> <locale>..."), HasSubstr("cvn listing add-all <app>"),
                         HasSubstr("cvn listing sync-locales <app>"), HasSubstr("cvn listing force-update <app>"),
                         HasSubstr("cvn listing metadata <app> [<locale>]")));
  EXPECT_EQ(run({"listing", "metadata", "6741000102", "de-DE", "fr-FR"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing metadata <app> [<locale>]"));
  EXPECT_EQ(run({"listing", "sync-locales", "6741000102", "de-DE"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn listing sync-locales <app>"));
}

}  // namespace
}  // namespace cvn::cli::test
