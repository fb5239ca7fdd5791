/*
 * Plans forced retranslations with scripted App Store Connect answers and a fake translation
 * backend that answers "<locale> <field>", so each expected text can be told from its locale and
 * field. SetUp serves an app without purchases, subscriptions or app infos; world() then adds the
 * versions and must run before a test plans successfully. Results are compared as short text
 * lines, through itemLines() for the planned writes and translationCalls() for what the backend
 * was asked. Serving the same request again replaces the earlier answer, which the loops over
 * several worlds depend on.
 */
#include "core/localization/force_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/api/asc_error.h"
#include "core/localization/testing/echo_translation.h"
#include "core/localization/testing/listing_asc.h"
#include "core/platform/text.h"
#include "testing/caught_asc_error.h"

namespace cvn::localization {
namespace {

using ai::testing::requestedLocalesAndFields;
using api::JSONValue;
using api::Platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
namespace t = testing;

// One base brings the scripted client and clock, the other the translator, its backend and the
// footer source that plan() hands over.
class ForceUpdateTest : public t::ListingPlanTest, public t::EchoTranslation {
 protected:
  // With nothing on sale the description goes through without a legal footer, so the expected
  // texts stay plain "<locale> description". The footer test overrides these answers.
  void SetUp() override {
    on(client::Endpoint("/v1/apps/A1/inAppPurchasesV2", {{"limit", "200"}}), t::listPage({}));
    on(client::Endpoint("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}}), t::listPage({}));
    serveAppInfos("A1", {});
  }
  // V2 being prepared with `targets`; V1 live before it when `live`.
  void world(bool live, std::vector<JSONValue> targets) {
    // V2 is the editable version in both worlds; `live` only decides whether a shipped V1 exists,
    // and with it whether What's New is translated.
    std::vector<JSONValue> versions{t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")};
    if (live) {
      versions.push_back(t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"));
      // V1's localizations are empty: its presence matters here, not its texts.
      serveVersionLocalizations("V1", {});
    }
    serveVersions("A1", std::move(versions));
    serveVersionLocalizations("V2", std::move(targets));
  }
  LocalizationPlan plan() {
    // The options refer to the fixture's footer source, which outlives the call.
    return ForceUpdate::plan(*client, "KEY1", "A1", Platform::iOS, {.translator = translator, .legalFooter = footer},
                             clock.now(), {});
  }
  // "<field> <locale>: <new>" per item.
  static std::vector<std::string> itemLines(const LocalizationPlan& plan) {
    // Dereferences the change set unchecked, so callers first assert that it is there.
    std::vector<std::string> lines;
    for (const changes::ChangeItem& item : plan.changeSet->items) {
      lines.push_back(item.field + " " + item.locale.value_or("-") + ": " + item.newValue.value_or(""));
    }
    return lines;
  }
  // Translator calls from the `from`th on, as "<locales> <- <fields>".
  std::vector<std::string> translationCalls(std::size_t from = 0) const {
    // The backend records calls over the whole test, so a loop passes the count taken before its
    // own plan as `from`.
    std::vector<std::string> calls;
    const std::vector<ai::ModelCall> made = backend->calls();
    for (std::size_t i = from; i < made.size(); ++i) {
      const ai::ModelCall& call = made[i];
      // Calls without a schema are not reported, since the locales and fields are read from the
      // structured request.
      if (!call.schema) continue;
      const auto [locales, fields] = requestedLocalesAndFields(call);
      calls.push_back(platform::joined(locales, ",") + " <- " + platform::joined(fields, ","));
    }
    return calls;
  }

  const JSONValue::Object english{{"keywords", " calm,app "},
                                  {"description", "A calm app."},
                                  {"whatsNew", "Faster."},
                                  {"promotionalText", "Promo."},
                                  {"supportUrl", " https://s.example\n"}};
};

// Every other language is translated anew, whatever it holds; English locales and promotional
// texts are left alone; a blank support URL gets en-US's.
TEST_F(ForceUpdateTest, TranslatesEveryOtherLanguageAnew) {
  // Both worlds run on one fixture: the second pass serves the same requests again with V1 gone
  // from the list.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "with a live version" : "first release");
    const std::size_t before = backend->callCount();
    // de-DE holds old keywords, which must not spare it, and a blank support URL, which must be
    // filled. en-GB and the record without a locale must be skipped, and zh-Hans keeps its own
    // support URL. de-DE stands before en-US, so the source has to be found by locale and not by
    // position.
    world(live, {t::localization("L-de", "de-DE", {{"supportUrl", "  "}, {"keywords", "alt"}, {"promotionalText", "P"}}),
                 t::localization("L-en", "en-US", english), t::localization("L-gb", "en-GB"),
                 t::localization("L-none", std::nullopt),
                 t::localization("L-zh", "zh-Hans", {{"supportUrl", "https://zh.example"}})});
    const LocalizationPlan result = plan();
    EXPECT_EQ(result.mode, "FORCE");
    EXPECT_EQ(result.version, "2.0");
    EXPECT_EQ(result.backend, "fake test-model");
    EXPECT_THAT(result.kept, IsEmpty());
    EXPECT_THAT(result.missing, IsEmpty());
    ASSERT_TRUE(result.changeSet);
    if (live) {
      // Both locales travel in a single request, and neither English nor the missing locale is
      // asked for.
      EXPECT_THAT(translationCalls(before), ElementsAre("de-DE,zh-Hans <- description,whatsNew,keywords"));
      // Items are grouped by locale in the order read, and within a locale run keywords, What's
      // New, description, support URL. That makes four for de-DE and three for zh-Hans, which has
      // a URL already.
      EXPECT_THAT(itemLines(result),
                  ElementsAre("keywords de-DE: de-DE keywords", "whatsNew de-DE: de-DE whatsNew",
                              "description de-DE: de-DE description", "supportUrl de-DE: https://s.example",
                              "keywords zh-Hans: zh-Hans keywords", "whatsNew zh-Hans: zh-Hans whatsNew",
                              "description zh-Hans: zh-Hans description"));
    } else {
      // On a first release What's New is not even requested, although en-US holds "Faster.", which
      // leaves five items.
      EXPECT_THAT(translationCalls(before), ElementsAre("de-DE,zh-Hans <- description,keywords"));
      EXPECT_THAT(itemLines(result),
                  ElementsAre("keywords de-DE: de-DE keywords", "description de-DE: de-DE description",
                              "supportUrl de-DE: https://s.example", "keywords zh-Hans: zh-Hans keywords",
                              "description zh-Hans: zh-Hans description"));
    }
  }
}

TEST_F(ForceUpdateTest, TheChangeSet) {
  world(false, {t::localization("L-en", "en-US", english), t::localization("L-de", "de-DE")});
  const LocalizationPlan result = plan();
  ASSERT_TRUE(result.changeSet);
  const changes::ChangeSet& set = *result.changeSet;
  expectPlanOfV2(set, "force-update");
  // en-US is served first but yields no items, so the first item already belongs to L-de.
  EXPECT_EQ(set.items.front().resourceType, "appStoreVersionLocalizations");
  EXPECT_EQ(set.items.front().resourceID, "L-de");
  EXPECT_EQ(set.items.front().action, "update");
}

// Nothing to translate, nothing changed or the translation refused: still a change set, and only
// what differs is written. A refused locale keeps the texts it has (it is only left without text
// when it had none of the retranslated fields), and the backend is named only when some locale's
// text came from it.
TEST_F(ForceUpdateTest, WritesOnlyWhatChanged) {
  // The defaulted members let a case list only what differs from a plain success: no failures, and
  // a backend that is named.
  struct Case {
    std::string name;
    std::vector<JSONValue> targets;
    std::vector<std::string> items;
    std::vector<std::string> failed{};
    std::set<std::string> failedKeepingText{};
    bool translated = true;
  };
  // Applies to all cases, but matters only in those that serve fr-FR.
  refused = {"fr-FR"};
  // "already translated" holds exactly the echoed texts, so nothing is written though the backend
  // was used and is named. The two "one refused" cases differ in what fr-FR holds: a promotional
  // text alone does not count as kept text, while the keywords "calme" do. it gets its three items
  // in both, so one refusal does not stop the others.
  const std::vector<Case> cases{
      {"only English locales",
       {t::localization("L-en", "en-US", english), t::localization("L-au", "en-AU")},
       {},
       {},
       {},
       false},
      {"en-US without texts",
       {t::localization("L-en", "en-US", {{"keywords", " "}}), t::localization("L-de", "de-DE")},
       {},
       {},
       {},
       false},
      {"already translated",
       {t::localization("L-en", "en-US", english),
        t::localization("L-de", "de-DE",
                        {{"keywords", "de-DE keywords"}, {"description", "de-DE description"},
                         {"supportUrl", "https://de.example"}})},
       {}},
      {"one refused, without text",
       {t::localization("L-en", "en-US", english), t::localization("L-fr", "fr-FR", {{"promotionalText", "P"}}),
        t::localization("L-it", "it")},
       {"keywords it: it keywords", "description it: it description", "supportUrl it: https://s.example"},
       {"fr-FR"}},
      {"one refused, with text",
       {t::localization("L-en", "en-US", english), t::localization("L-fr", "fr-FR", {{"keywords", "calme"}}),
        t::localization("L-it", "it")},
       {"keywords it: it keywords", "description it: it description", "supportUrl it: https://s.example"},
       {"fr-FR"},
       {"fr-FR"}},
      {"every one refused",
       {t::localization("L-en", "en-US", english), t::localization("L-fr", "fr-FR", {{"description", "Calme."}})},
       {},
       {"fr-FR"},
       {"fr-FR"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No live version here, so keywords and description are the fields translated.
    world(false, c.targets);
    const LocalizationPlan result = plan();
    ASSERT_TRUE(result.changeSet);
    EXPECT_THAT(itemLines(result), ::testing::ElementsAreArray(c.items));
    std::vector<std::string> failed;
    // `failed` pairs each locale with its reason; the reason must carry the backend's own refusal
    // text.
    for (const auto& [locale, reason] : result.failed) {
      EXPECT_THAT(reason, HasSubstr("not this one"));
      failed.push_back(locale);
    }
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(result.failedKeepingText, c.failedKeepingText);
    // The backend stays unnamed both when nothing was requested and when each request was refused.
    EXPECT_EQ(result.backend, c.translated ? std::optional<std::string>("fake test-model") : std::nullopt);
  }
}

TEST_F(ForceUpdateTest, TheDescriptionGetsTheLegalFooter) {
  // Replaces the empty group list from SetUp; one group with one subscription is enough for the
  // footer to be required.
  on(client::Endpoint("/v1/apps/A1/subscriptionGroups", {{"limit", "200"}}),
     t::listPage({t::resource("subscriptionGroups", "G1")}));
  on(client::Endpoint("/v1/subscriptionGroups/G1/subscriptions", {{"limit", "200"}}),
     t::listPage({t::resource("subscriptions", "S1")}));
  // The footer's privacy link is taken from the app info's localization, not from the version's.
  serveAppInfos("A1", {t::appInfo("I1", "PREPARE_FOR_SUBMISSION")});
  serveAppInfoLocalizations("I1", {t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", "https://p.example"}})});
  world(false, {t::localization("L-en", "en-US", english), t::localization("L-de", "de-DE")});
  const LocalizationPlan result = plan();
  // The echoed description contains none of the three parts, so the note lists them all.
  EXPECT_THAT(result.notes, ElementsAre("de-DE: legal footer added (missing eula+privacy+terms)"));
  ASSERT_TRUE(result.changeSet);
  // Index 1 is the description: en-US gives no items and de-DE's keywords come first. The footer
  // follows after a blank line, in German.
  EXPECT_THAT(result.changeSet->items.at(1).newValue.value_or(""),
              HasSubstr("de-DE description\n\nDie Zahlung wird"));
}

TEST_F(ForceUpdateTest, Refusals) {
  // The only version is IN_REVIEW and so not editable; its state has to appear in the message.
  serveVersions("A1", {t::version("V3", "3.0", "IN_REVIEW", "2024-03-01T00:00:00Z")});
  api::ASCError locked = cvn::testing::caughtASCError([&] { plan(); });
  EXPECT_EQ(locked.kind(), api::ASCError::Kind::invalidInput);
  EXPECT_STREQ(locked.what(), "No editable IOS version (newest is IN_REVIEW); create a new version first");

  // "en-us" is not accepted as the source: the locale must match en-US in case as well.
  world(false, {t::localization("L-en", "en-us", english), t::localization("L-de", "de-DE")});
  api::ASCError noSource = cvn::testing::caughtASCError([&] { plan(); });
  EXPECT_EQ(noSource.kind(), api::ASCError::Kind::notFound);
  EXPECT_STREQ(noSource.what(), "v2.0 has no en-US localization to translate from");
  // Both refusals come before any translation, so a plan that cannot be made costs no backend
  // call.
  EXPECT_EQ(backend->callCount(), 0u);
}

}  // namespace
}  // namespace cvn::localization
