/*
 * Checks the reports against a served App Store Connect fixture. SetUp serves one app whose data
 * holds the awkward cases: a version list that isn't in date order, a localization without a
 * locale, a repeated app-info locale and locales with no app info. The tests compare the resulting
 * values, the JSON and the exact error texts, and two of them also compare the list of requests
 * made. The last test serves its own sparser data in place of the fixture's.
 */
#include "core/localization/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/api/decoding_error.h"
#include "core/api/encoding.h"
#include "core/localization/testing/listing_asc.h"
#include "testing/caught_asc_error.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using api::Platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace t = testing;

// The order and gaps of the served data carry the expectations below, so reordering or completing
// an entry can change what several tests prove.
class MetadataTest : public t::ListingPlanTest {
 protected:
  // 2.1 is the newest (live); the older 2.2 is being prepared. The working app info I2 names
  // en-US and de-DE.
  void SetUp() override {
    // V22 comes first in the list and has the higher number, but V21 has the later date. Picking
    // by position or by version number would therefore give the wrong version.
    serveVersions("A1", {t::version("V22", "2.2", "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
                         t::version("V21", "2.1", "READY_FOR_SALE", "2024-02-01T00:00:00Z")});
    // pt-PT stands before pt-BR, the reverse of alphabetical order, which lets the tests tell
    // received order from sorted order. L-none has no locale and must appear nowhere. The de-DE
    // keywords are empty rather than absent.
    serveVersionLocalizations("V21", {t::localization("L-fr", "fr-FR", {{"keywords", "mots"}}),
                                      t::localization("L-none", std::nullopt, {{"keywords", "?"}}),
                                      t::localization("L-pt", "pt-PT"), t::localization("L-br", "pt-BR"),
                                      t::localization("L-en", "en-US",
                                                      {{"keywords", "calm"},
                                                       {"description", "A calm app."},
                                                       {"whatsNew", "Faster."},
                                                       {"promotionalText", "Promo."},
                                                       {"supportUrl", "https://s.example"},
                                                       {"marketingUrl", "https://m.example"}}),
                                      t::localization("L-de", "de-DE", {{"keywords", ""}})});
    serveAppInfos("A1", {t::appInfo("I1", "READY_FOR_DISTRIBUTION"), t::appInfo("I2", "PREPARE_FOR_SUBMISSION")});
    // The two de-DE entries show which duplicate each function takes; fr-FR and both pt locales
    // have no entry, so their names stay absent.
    serveAppInfoLocalizations("I2", {t::infoLocalization("N-en", "en-US", {{"name", "Calm"}, {"subtitle", "Breathe"}}),
                                     t::infoLocalization("N-de", "de-DE", {{"name", "Ruhe"}}),
                                     t::infoLocalization("N-de2", "de-DE", {{"name", "Ruhe 2"}})});
  }
  // The default stop token has no stop state, so these calls are never cancelled.
  std::vector<MetadataReport> reports() { return Metadata::reports(*client, "A1", Platform::iOS, {}); }
  MetadataReport report(std::string_view locale) { return Metadata::report(*client, "A1", Platform::iOS, locale, {}); }
};

TEST_F(MetadataTest, ReportsEveryLocaleOfTheNewestVersionEnglishFirst) {
  const std::vector<MetadataReport> all = reports();
  std::vector<std::string> locales;
  for (const MetadataReport& one : all) locales.push_back(one.locale);
  EXPECT_THAT(locales, ElementsAre("en-US", "de-DE", "fr-FR", "pt-BR", "pt-PT"));
  // en-US is the one locale with every text set, so this comparison covers each field of the
  // report, including the two joined from the app info.
  const MetadataReport expected{.appID = "A1",
                                .versionID = "V21",
                                .version = "2.1",
                                .state = "READY_FOR_SALE",
                                .platform = "IOS",
                                .locale = "en-US",
                                .name = "Calm",
                                .subtitle = "Breathe",
                                .keywords = "calm",
                                .promotionalText = "Promo.",
                                .description = "A calm app.",
                                .whatsNew = "Faster.",
                                .supportURL = "https://s.example",
                                .marketingURL = "https://m.example"};
  EXPECT_EQ(all[0], expected);
  EXPECT_EQ(all[1].name, "Ruhe 2");  // a later app-info localization of the same locale wins
  EXPECT_EQ(all[1].subtitle, std::nullopt);
  EXPECT_EQ(all[2].name, std::nullopt);
  // One request for each of the four reads, in this order, however many locales there are; the app
  // info I1 is never asked for its localizations.
  EXPECT_THAT(lines(), ElementsAre(versionsLine("A1"), versionLocalizationsLine("V21"), appInfosLine("A1"),
                                   appInfoLocalizationsLine("I2")));
}

TEST_F(MetadataTest, JSONHasAllFourteenKeysInOrderAbsentAsEmpty) {
  const std::vector<MetadataReport> all = reports();
  // de-DE mixes both cases: its subtitle is absent and its keywords are empty, and both are
  // written as "".
  EXPECT_EQ(api::encode(all[1]).compact(),
            R"({"app_id":"A1","version_id":"V21","version":"2.1","state":"READY_FOR_SALE","platform":"IOS",)"
            R"("locale":"de-DE","name":"Ruhe 2","subtitle":"","keywords":"","promotional_text":"",)"
            R"("description":"","whats_new":"","support_url":"","marketing_url":""})");
  // Read back: the empty texts stay empty texts, missing keys are absent, the four keys required.
  EXPECT_EQ(MetadataReport::fromJSON(api::encode(all[0]).compact()), all[0]);
  // Unlike en-US, this report doesn't survive the round trip unchanged: the absent subtitle comes
  // back as an empty text.
  const MetadataReport read = MetadataReport::fromJSON(api::encode(all[1]).compact());
  EXPECT_EQ(read.subtitle, "");
  const MetadataReport sparse =
      MetadataReport::fromJSON(R"({"app_id":"A1","version_id":"V","platform":"IOS","locale":"ja"})");
  EXPECT_EQ(sparse.version, std::nullopt);
  EXPECT_THROW(MetadataReport::fromJSON(R"({"app_id":"A1","version_id":"V","platform":"IOS"})"), api::DecodingError);
}

TEST_F(MetadataTest, OneLocaleExactlyOrByLanguage) {
  EXPECT_EQ(report("pt-BR").locale, "pt-BR");
  // Sorted order would have given pt-BR.
  EXPECT_EQ(report("pt").locale, "pt-PT");  // the first in the API's order
  const MetadataReport german = report("de");
  EXPECT_EQ(german.locale, "de-DE");
  EXPECT_EQ(german.name, "Ruhe");  // the first app-info localization of the locale
  EXPECT_EQ(german.keywords, "");

  // The hyphen in "en-GB" rules out the language fallback, so the served en-US isn't taken. The
  // message lists the locales in plain alphabetical order, without English first and without the
  // entry that has no locale.
  const api::ASCError missing = cvn::testing::caughtASCError([&] { report("en-GB"); });
  EXPECT_EQ(missing.kind(), api::ASCError::Kind::notFound);
  EXPECT_STREQ(missing.what(), "Locale en-GB not found on version 2.1; available: de-DE, en-US, fr-FR, pt-BR, pt-PT");
}

TEST_F(MetadataTest, WithoutLocalizationsOrAppInfo) {
  // With no version string, the refusal below has to name the version by its id, V3.
  serveVersions("A1", {t::version("V3", std::nullopt, "PREPARE_FOR_SUBMISSION", "2024-03-01T00:00:00Z")});
  serveVersionLocalizations("V3", {});
  serveAppInfos("A1", {});
  EXPECT_THAT(reports(), IsEmpty());
  // Three requests rather than four: without an app info there are no localizations to ask for.
  EXPECT_THAT(lines(), ElementsAre(versionsLine("A1"), versionLocalizationsLine("V3"), appInfosLine("A1")));
  // A bare code goes through both the exact and the prefix search before it is refused, and the
  // list of available locales is then empty.
  const api::ASCError missing = cvn::testing::caughtASCError([&] { report("de"); });
  EXPECT_STREQ(missing.what(), "Locale de not found on version V3; available: ");

  // An empty version list is an error, while a version with no localizations gave an empty result
  // above.
  serveVersions("A1", {}, Platform::iOS);
  const api::ASCError none = cvn::testing::caughtASCError([&] { reports(); });
  EXPECT_EQ(none.kind(), api::ASCError::Kind::notFound);
  EXPECT_STREQ(none.what(), "App A1 has no IOS version");
}

}  // namespace
}  // namespace cvn::localization
