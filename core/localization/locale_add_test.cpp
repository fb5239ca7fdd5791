/*
 * Checks which change set is planned for new locales, with the store's answers served by a fake
 * transport and the translations by a fake model. SetUp serves a listing with a live and an
 * editable version; a test then serves other answers over parts of it, calls plan and compares the
 * items, their request bodies and the plan's notes, warnings, skips and failures. Nothing is
 * applied here. Because later answers replace earlier ones, a test must change the listing before
 * it plans.
 */
#include "core/localization/locale_add.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ai/ai_error.h"
#include "core/api/locales.h"
#include "core/ai/testing/caught_ai_error.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/api/asc_error.h"
#include "core/localization/testing/echo_translation.h"
#include "core/localization/testing/listing_asc.h"
#include "core/platform/text.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::localization {
namespace {

using ai::testing::FakeModelBackend;
using ai::testing::requestedLocalesAndFields;
using api::JSONValue;
using api::Platform;
using changes::ChangeItem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
namespace t = testing;

// Served as the privacy URL of the en-US app-info localization and expected again in the legal
// footer.
const std::string kPrivacy = "https://cvn.example/privacy";

// The locale and field of every item, as "field locale".
std::vector<std::string> itemLines(const changes::ChangeSet& set) {
  std::vector<std::string> lines;
  // The item's field already tells the two kinds apart: "create appInfo" for the app-info
  // localization, "create" for the version localization. An item without a locale shows as "-".
  for (const ChangeItem& item : set.items) lines.push_back(item.field + " " + item.locale.value_or("-"));
  return lines;
}

// The attributes a version-localization request would create.
JSONValue createdAttributes(const ChangeItem& item) {
  // The payload holds the request, with the attributes nested in its body. Tests compare the whole
  // object, so an attribute that should have been left out fails them as well.
  return *item.payload->find("body")->find("data")->find("attributes");
}

// Joins the served listing with the echoing translator, which answers "<locale> <field>", as in
// "fr-FR keywords". Tests steer it through two inherited members: refused lists the locales whose
// translation fails, footerAnswer is the reply to a footer translation.
class LocaleAddTest : public t::ListingPlanTest, public t::EchoTranslation {
 protected:
  // One locale per batch, so the number of batch calls equals the number of translated locales.
  LocaleAddTest() : t::EchoTranslation(1) {}
  void SetUp() override {
    // V2 is the version to edit. V1 is there because a live version is what makes What's New part
    // of a new localization.
    serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                         t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
    // Differs from V2's "Faster.", so a text taken from the wrong version would show.
    serveVersionLocalizations("V1", {t::localization("S-en", "en-US", {{"whatsNew", "Shipped"}})});
    // The padding is deliberate: keywords and support URL must arrive trimmed, and the promotional
    // text, which is blank after trimming, must be neither translated nor sent.
    serveTargets({t::localization("L-en", "en-US",
                                  {{"description", "A calm app."},
                                   {"keywords", " calm,app "},
                                   {"promotionalText", " \n"},
                                   {"whatsNew", "Faster."},
                                   {"supportUrl", " https://s.example \n"}}),
                  t::localization("L-de", "de-DE", {{"description", "Eine App."}})});
    // No purchases and no subscription on sale, so by default no description gets a legal footer.
    on(client::Endpoint("/v1/apps/A1/inAppPurchasesV2", {{"limit", "200"}}), t::listPage({}));
    serveSubscriptions(false);
    // Two app infos: new localizations belong to I2, the one being prepared, and not to the live
    // I1.
    serveAppInfos("A1", {t::appInfo("I1", "READY_FOR_DISTRIBUTION"), t::appInfo("I2", "PREPARE_FOR_SUBMISSION")});
    // en-GB is on the app info but not on V2, so adding it needs one item instead of two.
    serveAppInfoLocalizations("I2", {t::infoLocalization("N-en", "en-US",
                                                         {{"name", "Karten"}, {"privacyPolicyUrl", kPrivacy}}),
                                     t::infoLocalization("N-gb", "en-GB", {{"name", "Cards"}})});
  }
  void serveTargets(std::vector<JSONValue> localizations) { serveVersionLocalizations("V2", std::move(localizations)); }
  // The group exists either way; what changes is whether it holds an approved subscription, which
  // is what calls for the footer.
  void serveSubscriptions(bool onSale) {
    on(client::Endpoint("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}}),
       t::listPage({t::resource("subscriptionGroups", "G1")}));
    on(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}),
       t::listPage(onSale ? std::vector<JSONValue>{t::resource("subscriptions", "S1",
                                                               JSONValue::object({{"state", "APPROVED"}}))}
                          : std::vector<JSONValue>{}));
  }

  // Absent locales plan "add-all", while an empty list is an "add" that names nothing. Without a
  // translator the options are those of a user who has set up no AI backend.
  LocalizationPlan plan(std::optional<std::vector<std::string>> locales, bool withTranslator = true) {
    LocaleAdd::Options options{.locales = std::move(locales),
                               .translator = withTranslator ? std::optional(translator) : std::nullopt,
                               .legalFooter = footer};
    return LocaleAdd::plan(*client, "KEY1", "A1", Platform::iOS, options, clock.now(), {});
  }
  // Runs a plan that must be refused with notFound and returns the message, so that callers can
  // compare the exact wording.
  std::string notFound(std::optional<std::vector<std::string>> locales) {
    const api::ASCError error = cvn::testing::caughtASCError([&] { plan(std::move(locales)); });
    EXPECT_EQ(error.kind(), api::ASCError::Kind::notFound);
    return error.what();
  }
  // The locales of every batch translation call, in call order.
  std::vector<std::vector<std::string>> translatedLocales() const {
    std::vector<std::vector<std::string>> out;
    for (const ai::ModelCall& call : backend->calls()) {
      // Batch calls are told by their schema; model calls without one are left out.
      if (call.schema) out.push_back(requestedLocalesAndFields(call).first);
    }
    return out;
  }
};

TEST_F(LocaleAddTest, NamedLocalesAreTranslatedOrCopiedAndCreated) {
  // Three spellings of fr-FR, one of them with a leading space, must end up as one locale in first
  // place, and de-DE is already on V2. That leaves fr-FR, en-GB and ja, of which en-GB needs no
  // translation.
  const LocalizationPlan result = plan(std::vector<std::string>{"fr-fr", " FR-FR", "de-DE", "fr-FR", "en-GB", "ja"});
  EXPECT_EQ(result.version, "2.0");
  EXPECT_EQ(result.backend, "fake test-model");
  EXPECT_EQ(result.mode, std::nullopt);
  EXPECT_EQ(result.nothingToDo, std::nullopt);
  EXPECT_THAT(result.skipped, ElementsAre(Pair("de-DE", "already on v2.0")));
  EXPECT_THAT(result.failed, IsEmpty());
  EXPECT_THAT(result.warnings, IsEmpty());
  EXPECT_THAT(result.notes, IsEmpty());
  EXPECT_THAT(translatedLocales(), ElementsAre(ElementsAre("fr-FR"), ElementsAre("ja")));  // chunks of one
  // Every translated locale was asked for the same trimmed en-US texts, What's New included.
  EXPECT_EQ(requestedLocalesAndFields(backend->calls().at(0)).second,
            (std::vector<std::string>{"description", "whatsNew", "keywords"}));

  ASSERT_TRUE(result.changeSet);
  const changes::ChangeSet& set = *result.changeSet;
  // Five items for three locales, in the order named: en-GB lacks the first item because I2
  // already has its app-info localization.
  EXPECT_THAT(itemLines(set), ElementsAre("create appInfo fr-FR", "create fr-FR", "create en-GB",
                                          "create appInfo ja", "create ja"));
  EXPECT_EQ(createdAttributes(set.items[1]), JSONValue::object({{"locale", "fr-FR"},
                                                                {"description", "fr-FR description"},
                                                                {"keywords", "fr-FR keywords"},
                                                                {"whatsNew", "fr-FR whatsNew"},
                                                                {"supportUrl", "https://s.example"}}));
  EXPECT_EQ(createdAttributes(set.items[2]), JSONValue::object({{"locale", "en-GB"},
                                                                {"description", "A calm app."},
                                                                {"keywords", "calm,app"},
                                                                {"whatsNew", "Faster."},
                                                                {"supportUrl", "https://s.example"}}));
  // The name is the en-US one, unchanged, also for French.
  EXPECT_EQ(set.items[0].newValue, "Karten");
  EXPECT_EQ(*set.items[0].payload->find("body")->find("data")->find("relationships"),
            JSONValue::parse(R"({"appInfo":{"data":{"type":"appInfos","id":"I2"}}})"));

  expectPlanOfV2(set, "add");
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  // Locale codes and the like may hold capitals, but the id must not: lowering it changes nothing.
  EXPECT_EQ(set.id, platform::lowercased(set.id));
  EXPECT_THAT(set.unchanged, IsEmpty());
}

TEST_F(LocaleAddTest, AddAllPlansEveryMissingStandardLanguage) {
  // Absent locales select "add-all".
  const LocalizationPlan result = plan(std::nullopt);
  ASSERT_TRUE(result.changeSet);
  EXPECT_EQ(result.changeSet->command, "add-all");
  // The expected list comes from the same locale table, leaving out the two languages V2 already
  // has, so it follows the table when that grows.
  std::vector<std::string> expected = api::Locales::resolveList({"en-US", "de-DE"});
  std::vector<std::string> created;
  for (const ChangeItem& item : result.changeSet->items) {
    // Counts version localizations only; the app-info items have another field.
    if (item.field == "create") created.push_back(*item.locale);
  }
  EXPECT_EQ(created, expected);
  // With batches of one, this means each added language was translated once.
  EXPECT_EQ(translatedLocales().size(), expected.size());
  // en-GB is no standard language of its own, so it is added only when named.
  EXPECT_THAT(created, ::testing::Not(::testing::Contains("en-GB")));
}

TEST_F(LocaleAddTest, EnglishNeedsNoTranslatorAndWhatsNewOnlyWithALiveVersion) {
  // Drops V1, so no version is live. The en-US What's New "Faster." is still there but must not be
  // copied.
  serveVersions("A1", {t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  const LocalizationPlan result = plan(std::vector<std::string>{"en-AU"}, false);
  EXPECT_EQ(result.backend, std::nullopt);
  ASSERT_TRUE(result.changeSet);
  // Unlike en-GB, en-AU has no app-info localization on I2, so both items are planned.
  ASSERT_EQ(result.changeSet->items.size(), 2u);
  EXPECT_EQ(createdAttributes(result.changeSet->items[1]), JSONValue::object({{"locale", "en-AU"},
                                                                              {"description", "A calm app."},
                                                                              {"keywords", "calm,app"},
                                                                              {"supportUrl", "https://s.example"}}));
  EXPECT_EQ(backend->callCount(), 0u);
}

TEST_F(LocaleAddTest, Refusals) {
  // Leaves the live version alone, so there is nothing to edit; the message names its state.
  serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z")});
  EXPECT_EQ(notFound(std::vector<std::string>{"fr-FR"}),
            "Cannot add localizations: no editable IOS version (newest is READY_FOR_SALE). Create a new version first");

  // Serves the default listing again, since the first case took V2 away.
  SetUp();
  // The source locale must be spelled exactly "en-US": neither "en-us" nor another English locale
  // stands in for it.
  serveTargets({t::localization("L-en", "en-us", {{"description", "lower case"}}), t::localization("L-gb", "en-GB")});
  EXPECT_EQ(notFound(std::vector<std::string>{"fr-FR"}), "Version 2.0 has no en-US localization to translate from");
}

TEST_F(LocaleAddTest, ATranslationWithoutTranslatorIsRefusedBeforeTheAppInfoIsRead) {
  // en-GB is missing from the message below because it copies the English texts and needs no
  // backend.
  const ai::AIError error = ai::testing::caught([&] { plan(std::vector<std::string>{"de-AT", "fr-FR", "en-GB", "it"}, false); });
  EXPECT_EQ(error.kind(), ai::AIError::Kind::unavailable);
  // de-AT names no store locale: kept as given, not refused.
  EXPECT_EQ(error.text(), "adding de-AT, fr-FR, it needs an AI backend");
  // Only the snapshot's read of the privacy URL reached the app info.
  EXPECT_EQ(transport->count(t::ListingASC::appInfosLine("A1")), 1u);
  EXPECT_EQ(transport->count(t::ListingASC::appInfoLocalizationsLine("I2")), 1u);
}

TEST_F(LocaleAddTest, NothingToAdd) {
  struct Case {
    std::optional<std::vector<std::string>> locales;
    std::string text;
  };
  serveTargets({t::localization("L-en", "en-US", {{"description", "A calm app."}}), t::localization("L-de", "de-DE")});
  // Both an all-present list and an empty one give the short text; the longer one further down
  // belongs to "add-all".
  for (const Case& c : {Case{std::vector<std::string>{"de-de", "en-US"}, "Nothing to add"},
                        Case{std::vector<std::string>{}, "Nothing to add"}}) {
    const LocalizationPlan result = plan(c.locales);
    EXPECT_EQ(result.nothingToDo, c.text);
    EXPECT_EQ(result.changeSet, std::nullopt);
  }
  // Skipped locales are reported in canonical spelling: "de-de" comes back as "de-DE".
  EXPECT_THAT(plan(std::vector<std::string>{"de-de", "en-US"}).skipped,
              ElementsAre(Pair("de-DE", "already on v2.0"), Pair("en-US", "already on v2.0")));

  std::vector<JSONValue> everyLanguage{t::localization("L-en", "en-US", {{"description", "A calm app."}})};
  // Puts each remaining standard language on the version, so that "add-all" finds none missing.
  for (const std::string& code : api::Locales::resolveList({"en-US"})) everyLanguage.push_back(t::localization("L-" + code, code));
  serveTargets(everyLanguage);
  const LocalizationPlan all = plan(std::nullopt);
  EXPECT_EQ(all.nothingToDo, "Nothing to add: every standard language is present");
  EXPECT_EQ(all.changeSet, std::nullopt);
  EXPECT_EQ(backend->callCount(), 0u);
}

TEST_F(LocaleAddTest, AFailedTranslationLeavesOnlyThatLocaleOut) {
  // The fake model turns down ja and still answers for the others.
  refused = {"ja"};
  const LocalizationPlan result = plan(std::vector<std::string>{"fr-FR", "ja", "it"});
  EXPECT_THAT(result.failed, ElementsAre(Pair("ja", HasSubstr("not this one"))));
  EXPECT_THAT(result.failedKeepingText, IsEmpty()) << "a locale not added has no text to keep";
  EXPECT_EQ(result.backend, "fake test-model");
  ASSERT_TRUE(result.changeSet);
  // it comes after the failed ja and is still planned, and ja leaves no app-info item behind.
  EXPECT_THAT(itemLines(*result.changeSet),
              ElementsAre("create appInfo fr-FR", "create fr-FR", "create appInfo it", "create it"));

  refused = {"fr-FR", "ja", "it"};
  const LocalizationPlan none = plan(std::vector<std::string>{"fr-FR", "ja", "it"});
  // When all translations fail, the change set is present but empty and nothingToDo stays unset,
  // so a caller can tell this from a listing that already has the locales.
  ASSERT_TRUE(none.changeSet);
  EXPECT_THAT(none.changeSet->items, IsEmpty());
  EXPECT_EQ(none.failed.size(), 3u);
  EXPECT_EQ(none.backend, std::nullopt) << "nothing came from the backend";
  EXPECT_EQ(none.nothingToDo, std::nullopt);
}

TEST_F(LocaleAddTest, WithoutSourceTextsOnlyEnglishLocalesAreCreated) {
  // A blank description counts as no text, which leaves the support URL as the only thing to take
  // over.
  serveTargets({t::localization("L-en", "en-US", {{"description", " "}, {"supportUrl", "https://s.example"}})});
  // fr-FR is dropped without being reported as failed or skipped, since there is nothing to
  // translate; en-GB is created with the support URL alone.
  const LocalizationPlan result = plan(std::vector<std::string>{"fr-FR", "en-GB"});
  EXPECT_EQ(backend->callCount(), 0u);
  EXPECT_THAT(result.failed, IsEmpty());
  EXPECT_THAT(result.skipped, IsEmpty());
  ASSERT_TRUE(result.changeSet);
  ASSERT_EQ(result.changeSet->items.size(), 1u);  // en-GB has its app-info localization already
  EXPECT_EQ(createdAttributes(result.changeSet->items[0]),
            JSONValue::object({{"locale", "en-GB"}, {"supportUrl", "https://s.example"}}));
}

TEST_F(LocaleAddTest, WithoutAnEnglishAppNameNoAppInfoLocalizationIsCreated) {
  // The en-US localization is there but has only a subtitle. Without a name to copy, the version
  // localization is planned on its own.
  serveAppInfoLocalizations("I2", {t::infoLocalization("N-en", "en-US", {{"subtitle", "No name"}})});
  const LocalizationPlan result = plan(std::vector<std::string>{"it"});
  ASSERT_TRUE(result.changeSet);
  EXPECT_THAT(itemLines(*result.changeSet), ElementsAre("create it"));
}

TEST_F(LocaleAddTest, DescriptionsGetTheLegalFooterAndItsWarningsComeLast) {
  // A subscription on sale is what makes the descriptions need the footer.
  serveSubscriptions(true);
  footerAnswer = "no separators here";  // zh-Hant has no built-in footer: the model's answer is unusable
  serveTargets({t::localization("L-en", "en-US", {{"description", "A calm app."}})});
  const LocalizationPlan result = plan(std::vector<std::string>{"de-DE", "zh-Hant"});
  // Each translated description is "<locale> description" and gets the footer of its language.
  ASSERT_TRUE(result.changeSet);
  ASSERT_EQ(result.changeSet->items.size(), 4u);
  // Item 0 is the German app-info localization, so the description is in item 1.
  const std::string german = *createdAttributes(result.changeSet->items[1]).find("description")->ifString();
  EXPECT_THAT(german, HasSubstr("de-DE description\n\nDie Zahlung wird"));
  EXPECT_THAT(german, HasSubstr("Datenschutzrichtlinie: " + kPrivacy));
  EXPECT_THAT(result.notes, ElementsAre("de-DE: legal footer added (missing eula+privacy+terms)",
                                        "zh-Hant: legal footer added (missing eula+privacy+terms)"));
  // zh-Hant appears in the notes as well: it did get a footer, the English one, and the warning
  // says why it is not in its own language.
  EXPECT_THAT(result.warnings, ElementsAre("zh-Hant: legal footer translation malformed, used English"));

}

TEST_F(LocaleAddTest, ADescriptionTooLongForTheFooterIsWrittenWithoutIt) {
  serveSubscriptions(true);
  // The limit is 4000, so 3990 characters leave room for 10, far fewer than the footer needs.
  const std::string description(3990, 'x');
  serveTargets({t::localization("L-en", "en-US", {{"description", description}})});
  const LocalizationPlan result = plan(std::vector<std::string>{"en-GB"});
  ASSERT_TRUE(result.changeSet);
  // The description goes out whole, neither cut nor joined with part of a footer; the skipped
  // footer shows only as a warning.
  EXPECT_EQ(createdAttributes(result.changeSet->items.at(0)),
            JSONValue::object({{"locale", "en-GB"}, {"description", description}}));
  EXPECT_THAT(result.warnings, ElementsAre(::testing::StartsWith("en-GB: legal footer skipped: ")));
}

}  // namespace
}  // namespace cvn::localization
