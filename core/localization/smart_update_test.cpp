/*
 * Tests the plan that brings an editable version's locales in line with its English text, against
 * a scripted App Store Connect and a model that echoes "<locale> <field>". Each test first
 * registers the pages the planner will read, then calls the fixture's plan(), and compares the
 * returned plan or the caught error with literal text. Because the echo names locale and field, a
 * translated value can be told from a copied one by its text alone. Nothing is applied here, so
 * the expectations concern only the planned items, the reported locales and the model calls.
 */
#include "core/localization/smart_update.h"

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
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
namespace t = testing;

// "<field> <locale>: <new>" per update, "create <locale>: <field lines joined by " | ">" per creation.
std::vector<std::string> itemLines(const changes::ChangeSet& set) {
  std::vector<std::string> lines;
  for (const ChangeItem& item : set.items) {
    std::string text = item.newValue.value_or("");
    // The search resumes where the replacement was put. That ends because " | " holds no newline
    // itself, so "a\nb" becomes "a | b" and a created locale with five fields still gives one line
    // to compare.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, " | ");
    lines.push_back(item.field + " " + item.locale.value_or("-") + ": " + text);
  }
  return lines;
}

// Translator calls as "<locales> <- <fields>", both comma-joined in the schema's order.
std::vector<std::string> translationCalls(const FakeModelBackend& backend) {
  std::vector<std::string> calls;
  for (const ai::ModelCall& call : backend.calls()) {
    // Calls without a schema are the legal footer's and not field translations, so they stay out
    // of the list.
    if (!call.schema) continue;
    const auto [locales, fields] = requestedLocalesAndFields(call);
    calls.push_back(platform::joined(locales, ",") + " <- " + platform::joined(fields, ","));
  }
  return calls;
}

// GoogleTest builds a new fixture for each test, so served pages, recorded calls and `refused`
// start fresh per test. Within one test they accumulate, which matters wherever plan() runs more
// than once.
class SmartUpdateTest : public t::ListingPlanTest, public t::EchoTranslation {
 protected:
  // The defaults are an app that sells nothing and has no app info. Descriptions then come back
  // without a legal footer, so the mode tests can compare them as plain text. Tests that want a
  // footer replace these pages afterwards through sellSubscriptions().
  void SetUp() override {
    on(client::Endpoint("/v1/apps/A1/inAppPurchasesV2", {{"limit", "200"}}), t::listPage({}));
    on(client::Endpoint("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}}), t::listPage({}));
    serveAppInfos("A1", {});
  }
  // V2 being prepared with `targets`; V1 live before it with `live`, when given.
  void world(std::optional<std::vector<JSONValue>> live, std::vector<JSONValue> targets,
             std::string targetState = "PREPARE_FOR_SUBMISSION") {
    // V2 is dated a month after V1 and listed first, so it is the newest version whether or not V1
    // is there.
    std::vector<JSONValue> versions{t::version("V2", "2.0", std::move(targetState), "2024-02-01T00:00:00Z")};
    // Without `live`, V1 is missing from the version list itself, and that is what makes V2 a
    // first release. Passing an empty vector would instead mean a live version that has no
    // localizations.
    if (live) {
      versions.push_back(t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"));
      serveVersionLocalizations("V1", std::move(*live));
    }
    serveVersions("A1", std::move(versions));
    serveVersionLocalizations("V2", std::move(targets));
  }
  // A subscription on sale and a privacy policy to link: descriptions get the legal footer.
  void sellSubscriptions() {
    // The footer needs the whole chain: app A1 lists group G1, and G1 lists the approved
    // subscription S1. The app info adds the privacy link in en-US only.
    serveAppInfos("A1", {t::appInfo("I1", "PREPARE_FOR_SUBMISSION")});
    serveAppInfoLocalizations(
        "I1", {t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", "https://cvn.example/privacy"}})});
    on(client::Endpoint("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}}),
       t::listPage({t::resource("subscriptionGroups", "G1")}));
    on(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}),
       t::listPage({t::resource("subscriptions", "S1", JSONValue::object({{"state", "APPROVED"}}))}));
  }

  LocalizationPlan plan(bool withTranslator = true) {
    // The footer source is handed over by reference, so one source serves all plans of a test.
    // Without a translator, a plan that needs a translation throws instead of returning.
    SmartUpdate::Options options{.translator = withTranslator ? std::optional(translator) : std::nullopt,
                                 .legalFooter = footer};
    return SmartUpdate::plan(*client, "KEY1", "A1", Platform::iOS, options, clock.now(), {});
  }
};

// One small listing per mode: what is kept, what is translated and what is written.
TEST_F(SmartUpdateTest, EachModeFillsItsFields) {
  struct Case {
    std::string name;
    std::optional<std::vector<JSONValue>> live;
    std::vector<JSONValue> targets;
    std::string mode;
    // Locales reported as left alone; the English source is not among them. In translate mode this
    // is about What's New: ja below is kept because it has one, although a promotional text is
    // still planned for it.
    std::vector<std::string> kept;
    std::vector<std::string> translations;
    // Compared in order: locales alphabetically, and within a locale promotionalText, whatsNew,
    // description, supportUrl.
    std::vector<std::string> items;
    std::vector<std::string> warnings;
  };
  // The keywords are here to show that they are not copied into a locale that already exists:
  // fr-FR in the copy case has none and gets no keywords item. Only a created locale such as `it`
  // brings keywords along, and those are its own.
  const JSONValue::Object liveEnglish{{"whatsNew", "Live notes"},
                                      {"description", "Live text."},
                                      {"supportUrl", "https://live.example"},
                                      {"promotionalText", "Live promo"},
                                      {"keywords", "live,words"}};
  // Blank text counts as missing: en-AU's " " and "\n" are both filled from en-US. In copy mode
  // de-DE loses its draft "Entwurf" to the live "Neu", but its description already equals the live
  // one and gives no item. It has no live support URL, so en-US's is used. The English "Draft
  // promo" stays, since promotional texts are only filled where missing.
  const std::vector<Case> cases{
      {"first release: English copies, other languages translate what they lack",
       std::nullopt,
       {t::localization("L-en", "en-US", {{"description", "Calm."}, {"promotionalText", "Promo."}}),
        t::localization("L-au", "en-AU", {{"description", " "}, {"promotionalText", "\n"}}),
        t::localization("L-de", "de-DE", {{"description", "Ruhig."}}),
        t::localization("L-fr", "fr-FR", {{"description", "Calme."}, {"promotionalText", "Promo FR"}})},
       "FIRST RELEASE",
       {"fr-FR"},
       {"de-DE <- promotionalText"},
       {"promotionalText de-DE: de-DE promotionalText", "promotionalText en-AU: Promo.", "description en-AU: Calm."},
       {}},
      {"first release without en-US: the first English locale is the source",
       std::nullopt,
       {t::localization("L-gb", "en-GB", {{"description", "Colour."}}), t::localization("L-fr", "fr-FR")},
       "FIRST RELEASE",
       {},
       {"fr-FR <- description"},
       {"description fr-FR: fr-FR description"},
       {}},
      {"copy: What's New, description and support URL come from the live version, en-US's where it has none",
       std::vector<JSONValue>{t::localization("S-en", "en-US", liveEnglish),
                              t::localization("S-de", "de-DE",
                                              {{"whatsNew", "Neu"}, {"description", "Live Text."}, {"promotionalText", "Aktion"}})},
       {t::localization("L-en", "en-US",
                        {{"whatsNew", " "}, {"description", "Draft."}, {"supportUrl", "https://draft.example"},
                         {"promotionalText", "Draft promo"}}),
        t::localization("L-de", "de-DE", {{"description", "Live Text."}, {"whatsNew", "Entwurf"}}),
        t::localization("L-fr", "fr-FR")},
       "COPY",
       {},
       {},
       {"promotionalText de-DE: Aktion", "whatsNew de-DE: Neu", "supportUrl de-DE: https://live.example",
        "whatsNew en-US: Live notes", "description en-US: Live text.", "supportUrl en-US: https://live.example",
        "promotionalText fr-FR: Live promo", "whatsNew fr-FR: Live notes", "description fr-FR: Live text.",
        "supportUrl fr-FR: https://live.example"},
       {}},
      {"translate, What's New as shipped: locales take their own live What's New; a new locale is created",
       std::vector<JSONValue>{
           t::localization("S-en", "en-US", liveEnglish), t::localization("S-de", "de-DE", {{"whatsNew", "Notizen"}}),
           t::localization("S-it", "it", {{"keywords", "parole"}, {"whatsNew", "Note"}, {"promotionalText", "Promo IT"}})},
       {t::localization("L-en", "en-US",
                        {{"whatsNew", "Live notes \n"}, {"description", "Calm."}, {"supportUrl", "https://s.example"},
                         {"promotionalText", "Promo."}}),
        t::localization("L-de", "de-DE", {{"description", "Ruhig."}, {"promotionalText", "Aktion"}}),
        t::localization("L-fr", "fr-FR", {{"promotionalText", "Promo FR"}}),
        t::localization("L-ja", "ja", {{"whatsNew", "新着"}, {"supportUrl", "https://ja.example"}}),
        t::localization("L-gb", "en-GB", {{"supportUrl", "https://gb.example"}, {"promotionalText", "Promo GB"}})},
       "TRANSLATE",
       {"ja"},
       {"fr-FR <- description,whatsNew"},
       {"whatsNew de-DE: Notizen", "supportUrl de-DE: https://s.example", "whatsNew en-GB: Live notes",
        "whatsNew fr-FR: fr-FR whatsNew", "description fr-FR: fr-FR description", "supportUrl fr-FR: https://s.example",
        "create it: keywords: parole | promotionalText: Promo IT | whatsNew: Note | description: Live text. | "
        "supportUrl: https://live.example",
        "promotionalText ja: Live promo"},
       {}},
      {"translate, What's New rewritten: every other language without one is translated",
       std::vector<JSONValue>{t::localization("S-en", "en-US", liveEnglish),
                              t::localization("S-de", "de-DE", {{"whatsNew", "Notizen"}})},
       {t::localization("L-en", "en-US", {{"whatsNew", "Brand new."}, {"promotionalText", "Promo."}}),
        t::localization("L-de", "de-DE", {{"description", "Ruhig."}, {"promotionalText", "Aktion"}}),
        t::localization("L-fr", "fr-FR", {{"promotionalText", "Promo FR"}})},
       "TRANSLATE",
       {},
       {"de-DE,fr-FR <- whatsNew"},
       {"whatsNew de-DE: de-DE whatsNew", "whatsNew fr-FR: fr-FR whatsNew"},
       {}},
  };
  // The two translate cases differ in the English What's New. "Live notes \n" equals the live
  // "Live notes" once trimmed, so de-DE reuses its shipped "Notizen"; "Brand new." does not, so
  // de-DE is translated despite having it. A missing description is translated along with What's
  // New, as for fr-FR, while ja needs no What's New and causes no call. The created `it` takes
  // what it lacks from live en-US ("Live text."), not from the draft's "Calm.".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world(c.live, c.targets);
    // The backend is shared by all cases and its call list only grows, so the calls of earlier
    // cases have to be cut off below.
    const std::size_t callsBefore = backend->callCount();
    // Copy mode runs without a translator, which proves it never needs one: asking for a
    // translation would throw and end the test.
    const LocalizationPlan result = plan(c.mode != "COPY");
    std::vector<std::string> calls = translationCalls(*backend);
    EXPECT_EQ(result.mode, c.mode);
    EXPECT_EQ(result.version, "2.0");
    EXPECT_EQ(result.nothingToDo, std::nullopt);
    EXPECT_THAT(result.kept, ElementsAreArray(c.kept));
    // The offset counts every model call while `calls` holds only those with a schema. The two
    // agree because no subscription is on sale here, so no footer call is mixed in.
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(callsBefore));
    EXPECT_THAT(calls, ElementsAreArray(c.translations));
    ASSERT_TRUE(result.changeSet);
    EXPECT_THAT(itemLines(*result.changeSet), ElementsAreArray(c.items));
    EXPECT_THAT(result.warnings, ElementsAreArray(c.warnings));
    EXPECT_THAT(result.failed, IsEmpty());
    // The backend is named only when a text came from it.
    EXPECT_EQ(result.backend, c.translations.empty() ? std::nullopt : std::optional<std::string>("fake test-model"));
  }
}

// de-DE has no promotional text, but neither does the source en-US, so there is nothing to fill it
// with and the locale counts as kept.
TEST_F(SmartUpdateTest, TheChangeSetAndThePlanFields) {
  world(std::nullopt, {t::localization("L-en", "en-US", {{"description", "Calm."}}),
                       t::localization("L-de", "de-DE", {{"description", "Ruhig."}})});
  const LocalizationPlan result = plan();
  EXPECT_EQ(result.backend, std::nullopt) << "nothing was translated";
  EXPECT_THAT(result.kept, ElementsAre("de-DE"));
  EXPECT_EQ(result.missing, api::Locales::resolveList({"de-DE", "en-US"}));
  EXPECT_EQ(backend->callCount(), 0u);
  // Nothing changes, and still a change set.
  ASSERT_TRUE(result.changeSet);
  const changes::ChangeSet& set = *result.changeSet;
  EXPECT_THAT(set.items, IsEmpty());
  // This also checks the times: the clock stands at 20.750 seconds, so `created` must be cut to 20
  // and `expires` lie 1800 seconds after that.
  expectPlanOfV2(set, "sync-locales");
}

TEST_F(SmartUpdateTest, ALiveNewestVersionNeedsNothingEvenWithAnOlderEditableOne) {
  serveVersions("A1", {t::version("V3", "3.0", "READY_FOR_DISTRIBUTION", "2024-03-01T00:00:00Z"),
                       t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  serveVersionLocalizations("V3", {});
  serveVersionLocalizations("V2", {t::localization("L-de", "de-DE")});  // no English: not looked at
  // V2 would be refused with notFound for its lack of English, so a normal return shows that the
  // live V3 settles the outcome before the editable version is considered.
  const LocalizationPlan result = plan(false);
  EXPECT_EQ(result.nothingToDo, "v3.0 is live; no updates needed");
  EXPECT_EQ(result.version, "3.0");
  EXPECT_EQ(result.changeSet, std::nullopt);
  EXPECT_EQ(result.mode, std::nullopt);
  EXPECT_EQ(result.backend, std::nullopt);
}

TEST_F(SmartUpdateTest, Refusals) {
  // A version in review is neither live nor editable. The older live V1 does not help, and the
  // message names the newest version.
  serveVersions("A1", {t::version("V3", "3.0", "IN_REVIEW", "2024-03-01T00:00:00Z"),
                       t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z")});
  serveVersionLocalizations("V1", {});
  api::ASCError locked = cvn::testing::caughtASCError([&] { plan(); });
  EXPECT_EQ(locked.kind(), api::ASCError::Kind::invalidInput);
  EXPECT_STREQ(locked.what(), "v3.0 is IN_REVIEW; its metadata is locked");

  // world() registers the version list again, now with V2 alone, so the locked V3 no longer plays
  // a part. German and French texts cannot stand in for the missing English source.
  world(std::nullopt, {t::localization("L-de", "de-DE", {{"description", "Ruhig."}}), t::localization("L-fr", "fr-FR")});
  api::ASCError noEnglish = cvn::testing::caughtASCError([&] { plan(); });
  EXPECT_EQ(noEnglish.kind(), api::ASCError::Kind::notFound);
  EXPECT_STREQ(noEnglish.what(), "v2.0 has no English localization to work from");

  // All three other locales lack a description, but en-GB is absent from the message because
  // English locales copy the source. The codes are sorted, not in the served order, which has
  // fr-FR first.
  world(std::nullopt, {t::localization("L-en", "en-US", {{"description", "Calm."}}), t::localization("L-fr", "fr-FR"),
                       t::localization("L-ar", "ar-SA"), t::localization("L-gb", "en-GB")});
  const ai::AIError error = ai::testing::caught([&] { plan(false); });
  EXPECT_EQ(error.kind(), ai::AIError::Kind::unavailable);
  EXPECT_EQ(error.text(), "ar-SA, fr-FR need translating; no AI backend");
}

TEST_F(SmartUpdateTest, FailedTranslationsAndMissingWhatsNewAreReported) {
  sellSubscriptions();
  // The model throws for any call that names fr-FR. de-DE must still get its text, so one refused
  // locale does not fail the plan.
  refused = {"fr-FR"};
  world(std::vector<JSONValue>{t::localization("S-en", "en-US", {{"whatsNew", "Old notes"}})},
        {t::localization("L-en", "en-US", {{"whatsNew", "New notes"}, {"description", "Calm."}}),
         t::localization("L-de", "de-DE", {{"description", "Ruhig."}}), t::localization("L-fr", "fr-FR")},
        "DEVELOPER_REJECTED");
  const LocalizationPlan result = plan();
  EXPECT_EQ(result.mode, "TRANSLATE");
  EXPECT_THAT(result.failed, ElementsAre(Pair("fr-FR", HasSubstr("not this one"))));
  EXPECT_THAT(result.failedKeepingText, IsEmpty()) << "only missing fields are translated";
  EXPECT_EQ(result.backend, "fake test-model");
  // Only the first warning is pinned, because the footer source can add warnings of its own to the
  // plan.
  ASSERT_GE(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings.front(), "no What's New for fr-FR; review submission will fail until it is written");
  // Every description, planned or not, gets the footer; en-US's own is written too.
  EXPECT_THAT(result.notes, ElementsAre("de-DE: legal footer added (missing eula+privacy+terms)",
                                        "en-US: legal footer added (missing eula+privacy+terms)"));
  ASSERT_TRUE(result.changeSet);
  EXPECT_EQ(result.changeSet->state, "DEVELOPER_REJECTED");
  std::vector<std::string> fields;
  // Values are left out since each description now ends in the full footer text. fr-FR has no item
  // at all: its translation failed, so it has neither What's New nor a description to put a footer
  // under.
  for (const ChangeItem& item : result.changeSet->items) fields.push_back(item.field + " " + *item.locale);
  EXPECT_THAT(fields, ElementsAre("whatsNew de-DE", "description de-DE", "description en-US"));
  // Index 1 is de-DE's description in the order checked above. Its text was complete, so the
  // footer alone causes the write, in the locale's language and after a blank line.
  EXPECT_THAT(result.changeSet->items[1].newValue.value_or(""), HasSubstr("Ruhig.\n\nDie Zahlung wird"));
}

TEST_F(SmartUpdateTest, ModesReadFromTheirText) {
  // Reading back what rawValue() wrote must give the same mode, so a text stored in a plan can be
  // turned into its mode again.
  for (SmartUpdate::Mode mode : {SmartUpdate::Mode::firstRelease, SmartUpdate::Mode::copy, SmartUpdate::Mode::translate}) {
    EXPECT_EQ(SmartUpdate::modeFromRawValue(SmartUpdate::rawValue(mode)), mode);
  }
  EXPECT_EQ(SmartUpdate::rawValue(SmartUpdate::Mode::firstRelease), "FIRST RELEASE");
  // The match is exact, including case: "COPY" is a mode and "copy" is not.
  EXPECT_EQ(SmartUpdate::modeFromRawValue("copy"), std::nullopt);
}

}  // namespace
}  // namespace cvn::localization
