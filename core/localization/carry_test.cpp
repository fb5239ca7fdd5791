/*
 * Runs Carry::plan against scripted App Store Connect answers and compares the whole plan: items,
 * kept locales, locales without a source, and the reason when there is nothing to plan. The
 * fixture's SetUp serves app "A1" with shipped versions and one waiting for review, and its
 * localizations carry the edge cases (padding, a duplicate locale, a null, a record without
 * attributes). Tests that need another situation serve further apps or answer the same request
 * again before planning, and rely on the later answer winning. The raw value and command tests at
 * the end need no client.
 */
#include "core/localization/carry.h"

#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"

namespace cvn::localization {
namespace {

using api::ASCError;
namespace t = testing;
using api::JSONValue;
using api::Platform;
using changes::ChangeItem;

// Builds the item a carry is expected to plan. `old` is the target's stored value as read, so
// nullopt (no value) and "" or blanks stay distinct, while `text` is the trimmed source text.
ChangeItem carried(std::string id, std::string field, std::string locale, std::optional<std::string> old,
                   std::string text) {
  // The braces fill ChangeItem by position, so this order must follow its member order; a swap
  // between two string members would still compile.
  return ChangeItem{"update",          "appStoreVersionLocalizations",
                    std::move(id),     std::move(field),
                    std::move(locale), std::move(old),
                    std::move(text),   std::nullopt};
}

// Each test gets a freshly served "A1", so an answer replaced in one test does not reach the next.
class CarryTest : public t::ListingPlanTest {
 protected:
  // Live 1.0 ("V1") and 2.0 waiting for review ("V2"); one older live version that must not feed.
  void SetUp() override {
    // V0 and V1 are both live, under two different live states; V1 is the one to read from, being
    // newer by date and by number. The list runs oldest first, so taking the first live entry
    // would pick V0 and fail the request check below.
    serveVersions("A1", {t::version("V0", "0.9", "READY_FOR_SALE", "2023-01-01T00:00:00Z"),
                         t::version("V1", "1.0", "READY_FOR_DISTRIBUTION", "2024-01-01T00:00:00Z"),
                         t::version("V2", "2.0", "WAITING_FOR_REVIEW", "2024-03-01T00:00:00Z")});
    serveVersionLocalizations("V0", {t::localization("S0", "ja", {{"whatsNew", "old"}})});
    // Padding shows that copied text is trimmed: " Fixes \n" and "\tSale " would be carried as
    // "Fixes" and "Sale". fr-FR stands twice, and the later record wins with "Corrections" over
    // "Ancien". "es-es" differs from the target's "es-ES" only in case, and S-bare has no
    // attributes, so it must be passed over without failing.
    serveVersionLocalizations(
        "V1", {t::localization("S-en", "en-US", {{"whatsNew", " Fixes \n"}, {"promotionalText", "\tSale "}}),
               t::localization("S-de", "de-DE", {{"whatsNew", "Korrekturen"}, {"promotionalText", "Rabatt"}}),
               t::localization("S-fr", "fr-FR", {{"whatsNew", "Ancien"}, {"promotionalText", ""}}),
               t::localization("S-fr2", "fr-FR", {{"whatsNew", "Corrections"}}),
               t::localization("S-es", "es-es", {{"whatsNew", "Arreglos"}, {"promotionalText", "Oferta"}}),
               JSONValue::object({{"type", "appStoreVersionLocalizations"}, {"id", "S-bare"}})});
    // Covers the forms of an empty field: no attribute (T-fr), blanks or "" (T-de) and an explicit
    // null (T-it). T-bare has no locale and must turn up in no list of the plan. fr-FR comes
    // before de-DE so that read order and sorted order differ.
    serveVersionLocalizations("V2",
                              {t::localization("T-fr", "fr-FR"),
                               t::localization("T-en", "en-US", {{"whatsNew", "New"}, {"promotionalText", "New"}}),
                               t::localization("T-de", "de-DE", {{"whatsNew", " \n "}, {"promotionalText", ""}}),
                               t::localization("T-es", "es-ES"),
                               t::localization("T-ja", "ja", {{"whatsNew", "Neu"}, {"promotionalText", "Neu"}}),
                               t::localization("T-it", "it", {{"whatsNew", nullptr}}),
                               JSONValue::object({{"type", "appStoreVersionLocalizations"}, {"id", "T-bare"}})});
  }
  // The empty braces pass a stop token without a stop source, so these plans cannot be cancelled.
  Carry::Plan plan(Carry::Field field, std::string appID = "A1") {
    return Carry::plan(*client, "KEY1", appID, Platform::iOS, field, clock.now(), {});
  }
};

TEST_F(CarryTest, CarriesWhatsNewIntoEmptyLocalesOnly) {
  Carry::Plan result = plan(Carry::Field::whatsNew);
  ASSERT_TRUE(result.changeSet);
  // Items follow the order in which the targets were read, not the alphabet. " \n " counts as
  // empty, yet is recorded verbatim as the old value.
  EXPECT_EQ(result.changeSet->items, (std::vector<ChangeItem>{
                                         carried("T-fr", "whatsNew", "fr-FR", std::nullopt, "Corrections"),
                                         carried("T-de", "whatsNew", "de-DE", " \n ", "Korrekturen"),
                                     }));
  // "es-ES" is not fed by "es-es"; no fallback for What's New.
  EXPECT_EQ(result.kept, (std::vector<std::string>{"en-US", "ja"}));
  // "it" is empty and has no shipped counterpart. The bare record is missing here too, since it
  // has no locale to report.
  EXPECT_EQ(result.noSource, (std::vector<std::string>{"es-ES", "it"}));
  EXPECT_FALSE(result.nothingToDo);
  const changes::ChangeSet& set = *result.changeSet;
  EXPECT_EQ(set.command, "carry-notes");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "A1");
  EXPECT_EQ(set.platform, "IOS");
  EXPECT_EQ(set.version, "2.0");
  EXPECT_EQ(set.versionID, "V2");
  EXPECT_EQ(set.state, "WAITING_FOR_REVIEW");
  EXPECT_TRUE(set.unchanged.empty());
  // The fixture's clock stands at 1'700'000'000, so the set expires 1800 seconds later, at
  // 1'700'001'800.
  EXPECT_EQ(set.created, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  EXPECT_EQ(set.expires, set.created + std::chrono::seconds(1800));
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  // The exact list pins both the order and the number of reads: versions, then the live texts,
  // then the target's. V0's localizations are not requested.
  EXPECT_EQ(transport->requestLines(), (std::vector<std::string>{versionsLine("A1"), versionLocalizationsLine("V1"),
                                                                 versionLocalizationsLine("V2")}));
}

TEST_F(CarryTest, PromotionalTextFallsBackToTheShippedEnUSText) {
  Carry::Plan result = plan(Carry::Field::promotionalText);
  ASSERT_TRUE(result.changeSet);
  EXPECT_EQ(result.changeSet->command, "carry-promo");
  // fr-FR: the later shipped fr-FR has no text, so en-US stands in; es-ES: no exact match.
  EXPECT_EQ(result.changeSet->items, (std::vector<ChangeItem>{
                                         carried("T-fr", "promotionalText", "fr-FR", std::nullopt, "Sale"),
                                         carried("T-de", "promotionalText", "de-DE", "", "Rabatt"),
                                         carried("T-es", "promotionalText", "es-ES", std::nullopt, "Sale"),
                                         carried("T-it", "promotionalText", "it", std::nullopt, "Sale"),
                                     }));
  EXPECT_EQ(result.kept, (std::vector<std::string>{"en-US", "ja"}));
  // With en-US standing in, each empty locale finds a text; es-ES and it, without a source for
  // What's New, get "Sale" here.
  EXPECT_TRUE(result.noSource.empty());
}

TEST_F(CarryTest, AnswersMissingVersionsWithNothingToDo) {
  // L2 is IN_REVIEW, which does not count as editable, unlike WAITING_FOR_REVIEW in SetUp.
  serveVersions("LIVE", {t::version("L1", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                         t::version("L2", "2.0", "IN_REVIEW", "2024-02-01T00:00:00Z")});
  serveVersions("NONE", {});
  // P0 is older than the editable P1 but still pending release, so it does not count as shipped.
  serveVersions("FIRST", {t::version("P1", "2.0", "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
                          t::version("P0", "2.0", "PENDING_DEVELOPER_RELEASE", "2023-01-01T00:00:00Z")});
  const std::pair<std::string, std::string> cases[] = {
      {"LIVE", "no editable IOS version"},
      {"NONE", "no editable IOS version"},
      {"FIRST", "no shipped IOS version (first release)"},
  };
  for (const auto& [appID, reason] : cases) {
    SCOPED_TRACE(appID);
    // The reason depends on the versions alone, so both fields must give the same answer.
    for (Carry::Field field : {Carry::Field::whatsNew, Carry::Field::promotionalText}) {
      Carry::Plan result = plan(field, appID);
      EXPECT_EQ(result.nothingToDo, reason);
      EXPECT_FALSE(result.changeSet);
      EXPECT_TRUE(result.kept.empty());
      EXPECT_TRUE(result.noSource.empty());
    }
  }
  // The message takes the platform's API name, hence TV_OS and not the enumerator's spelling.
  serveVersions("TV", {}, Platform::tvOS);
  EXPECT_EQ(Carry::plan(*client, "KEY1", "TV", Platform::tvOS, Carry::Field::whatsNew, clock.now(), {}).nothingToDo,
            "no editable TV_OS version");
}

TEST_F(CarryTest, EveryLocaleKeptGivesAnEmptyChangeSet) {
  // Replaces V2's localizations from SetUp. "it" is served before "de-DE", so the expected `kept`
  // below also proves the sorting.
  serveVersionLocalizations("V2", {t::localization("T-it", "it", {{"whatsNew", "x"}}),
                                   t::localization("T-de", "de-DE", {{"whatsNew", "y"}})});
  Carry::Plan result = plan(Carry::Field::whatsNew);
  ASSERT_TRUE(result.changeSet);
  EXPECT_TRUE(result.changeSet->items.empty());
  EXPECT_EQ(result.kept, (std::vector<std::string>{"de-DE", "it"}));
}

TEST_F(CarryTest, ReadErrorsEndThePlan) {
  // The versions and V1's texts still read well; the failure comes at the last read and must
  // discard the plan rather than return part of it.
  transport->on(versionLocalizationsLine("V2"), cvn::testing::ScriptedAnswer::apiError(404, "NOT_FOUND", "gone"));
  try {
    plan(Carry::Field::whatsNew);
    // Reached only when plan() returns normally. An exception of another type passes the handler
    // below and fails the test through GoogleTest.
    FAIL() << "no error";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::api);
    EXPECT_EQ(error.status(), 404);
  }
}

TEST(CarryFieldTest, RawValuesAndCommands) {
  EXPECT_EQ(Carry::rawValue(Carry::Field::whatsNew), "whatsNew");
  EXPECT_EQ(Carry::rawValue(Carry::Field::promotionalText), "promotionalText");
  EXPECT_EQ(Carry::command(Carry::Field::whatsNew), "carry-notes");
  EXPECT_EQ(Carry::command(Carry::Field::promotionalText), "carry-promo");
  EXPECT_EQ(Carry::fieldFromRawValue("whatsNew"), Carry::Field::whatsNew);
  EXPECT_EQ(Carry::fieldFromRawValue("promotionalText"), Carry::Field::promotionalText);
  // Near misses in case and spelling, the empty string and the name of another field must all be
  // rejected.
  for (std::string_view text : {"WhatsNew", "whats_new", "promotional_text", "", "description"}) {
    EXPECT_FALSE(Carry::fieldFromRawValue(text)) << text;
  }
}

}  // namespace
}  // namespace cvn::localization
