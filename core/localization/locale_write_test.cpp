/*
 * Checks how new texts for one locale become a change set: which version is chosen, which texts
 * are written or named as equal, which lists are requested and what a refusal says. The fixture
 * scripts the server's answers; plan() runs the planner on them with the fixture's client and
 * clock, and notFound() does the same but hands back the refusal's message. Most checks compare
 * whole item lists or whole request logs, so an extra item or request fails them as well as a
 * missing one.
 */
#include "core/localization/locale_write.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"

namespace cvn::localization {
namespace {

using api::ASCError;
namespace t = testing;
using api::JSONValue;
using api::Platform;
using changes::ChangeItem;
using changes::ChangeSet;

// Builds the expected item for one changed text. An `old` of nullopt stands for a field the server
// did not have, which does not compare equal to an empty string.
ChangeItem update(std::string type, std::string id, std::string field, std::optional<std::string> old,
                  std::string value, std::string locale = "de-DE") {
  return ChangeItem{"update",          std::move(type), std::move(id),    std::move(field),
                    std::move(locale), std::move(old),  std::move(value), std::nullopt};
}

class LocaleWriteTest : public t::ListingPlanTest {
 protected:
  // A released 1.0, the prepared 2.0 ("V2") and an app info open for changes ("I2").
  void serveListing() {
    // V2 is the newer version and the only one still being prepared, so plans for A1 on iOS land
    // on it. Localizations are served for V2 and I2 alone: a plan that read those of V1 or I1
    // would ask for something without an answer.
    serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                         t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-03-01T00:00:00Z")});
    // The gaps matter as much as the texts: L-de has no promotionalText, which gives the tests a
    // field without an old value.
    serveVersionLocalizations("V2", {t::localization("L-en", "en-US", {{"keywords", "apps"}}),
                                     t::localization("L-de", "de-DE",
                                                     {{"keywords", "spiel,karte"},
                                                      {"whatsNew", "Fehlerbehebungen"},
                                                      {"description", "Caf\xC3\xA9 und mehr"}})});
    serveAppInfos("A1", {t::appInfo("I1", "READY_FOR_DISTRIBUTION"), t::appInfo("I2", "PREPARE_FOR_SUBMISSION")});
    // The app info has de-DE only, and there only a name. The missing subtitle and the missing
    // en-US are both relied on below.
    serveAppInfoLocalizations("I2", {t::infoLocalization("N-de", "de-DE", {{"name", "Karten"}})});
  }

  // Each call reads the listing again through the same client, so the requests of several calls
  // add up in the transport's log.
  ChangeSet plan(LocaleFields::Values values, std::string locale = "de-DE", Platform platform = Platform::iOS) {
    return LocaleWrite::plan(*client, "KEY1", "A1", platform, locale, LocaleFields(std::move(values)), clock.now(), {});
  }

  // Gives nullopt when the plan is not refused, so that comparing the result with a message fails
  // instead of passing silently. An ASCError of another kind is reported by the check inside the
  // handler.
  std::optional<std::string> notFound(LocaleFields::Values values, std::string locale = "de-DE",
                                      Platform platform = Platform::iOS) {
    try {
      plan(std::move(values), std::move(locale), platform);
    } catch (const ASCError& error) {
      EXPECT_EQ(error.kind(), ASCError::Kind::notFound) << error.what();
      return std::string(error.what());
    }
    return std::nullopt;
  }
};

TEST_F(LocaleWriteTest, PlansDifferingTextsInFieldOrderAndNamesTheEqualOnes) {
  serveListing();
  // The description arrives decomposed (e + combining acute): canonically equal to the server's.
  ChangeSet set = plan({{"subtitle", "Spielen"},
                        {"description", "Cafe\xCC\x81 und mehr"},
                        {"name", "Karten Pro"},
                        {"promotionalText", "Neu"},
                        {"whatsNew", "Fehlerbehebungen"},
                        {"keywords", "spiel, karte"}});
  // The items follow the planner's field order, version texts before app info texts, although the
  // call names subtitle first. Keywords are compared as plain text: "spiel,karte" and "spiel,
  // karte" differ by one space and so make an item.
  EXPECT_EQ(set.items, (std::vector<ChangeItem>{
                           update("appStoreVersionLocalizations", "L-de", "keywords", "spiel,karte", "spiel, karte"),
                           update("appStoreVersionLocalizations", "L-de", "promotionalText", std::nullopt, "Neu"),
                           update("appInfoLocalizations", "N-de", "name", "Karten", "Karten Pro"),
                           update("appInfoLocalizations", "N-de", "subtitle", std::nullopt, "Spielen"),
                       }));
  // The two equal texts are equal in different ways: whatsNew byte for byte, the description only
  // after normalization, since the server holds C3 A9 where the call passes e followed by CC 81.
  EXPECT_EQ(set.unchanged, (std::vector<std::string>{"whatsNew", "description"}));
  EXPECT_EQ(set.command, "set-locale");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "A1");
  EXPECT_EQ(set.platform, "IOS");
  EXPECT_EQ(set.version, "2.0");
  EXPECT_EQ(set.versionID, "V2");
  EXPECT_EQ(set.state, "PREPARE_FOR_SUBMISSION");
  EXPECT_EQ(set.created, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  // The change set stays valid for 1800 seconds, that is 30 minutes, counted from the time handed
  // to the planner.
  EXPECT_EQ(set.expires, set.created + std::chrono::seconds(1800));
  EXPECT_NO_THROW(ChangeSet::validateID(set.id));
  // Rejects upper-case A to F only, so an ID written in upper-case hex fails here even if
  // validateID accepts it.
  EXPECT_TRUE(std::none_of(set.id.begin(), set.id.end(), [](char c) { return c >= 'A' && c <= 'F'; }));
  EXPECT_NE(set.id, plan({{"name", "x"}}).id);
  EXPECT_TRUE(transport->unmatched().empty());
}

TEST_F(LocaleWriteTest, AnEmptyTextEqualsAnAbsentValue) {
  serveListing();
  // The server has neither a promotionalText nor a subtitle, so an empty text changes nothing
  // there. It does have keywords, so the empty text is a real change that clears them and must
  // appear as an item.
  ChangeSet set = plan({{"promotionalText", ""}, {"subtitle", ""}, {"keywords", ""}});
  EXPECT_EQ(set.items, (std::vector<ChangeItem>{
                           update("appStoreVersionLocalizations", "L-de", "keywords", "spiel,karte", ""),
                       }));
  EXPECT_EQ(set.unchanged, (std::vector<std::string>{"promotionalText", "subtitle"}));
}

TEST_F(LocaleWriteTest, ReadsOnlyTheSideOfTheGivenTexts) {
  serveListing();
  // The expected request lines are kept by name because the log is compared as a whole and in
  // order further down.
  const std::string versions = versionsLine("A1");
  const std::string versionLocs = versionLocalizationsLine("V2");
  const std::string infos = appInfosLine("A1");
  const std::string infoLocs = appInfoLocalizationsLine("I2");

  // The name equals the served one, so there is nothing to write. The version list is still read,
  // because the change set reports the version, its ID and its state even for app info texts.
  ChangeSet onlyName = plan({{"name", "Karten"}});
  EXPECT_EQ(transport->requestLines(), (std::vector<std::string>{versions, infos, infoLocs}));
  EXPECT_TRUE(onlyName.items.empty());
  EXPECT_EQ(onlyName.unchanged, std::vector<std::string>{"name"});
  EXPECT_EQ(onlyName.versionID, "V2");
  EXPECT_EQ(onlyName.version, "2.0");
  EXPECT_EQ(onlyName.state, "PREPARE_FOR_SUBMISSION");

  // Version texts only: the locale missing on the app info does not matter.
  LocaleWrite::plan(*client, "KEY1", "A1", Platform::iOS, "en-US",
                    LocaleFields(LocaleFields::Values{{"keywords", "apps"}}), clock.now(), {});
  // A field that belongs to neither side is dropped: it is neither an item nor unchanged, and only
  // the version list is requested for it.
  ChangeSet foreign = plan({{"supportUrl", "https://x.example"}});
  EXPECT_TRUE(foreign.items.empty());
  EXPECT_TRUE(foreign.unchanged.empty());
  // The log has grown over three plans: three lines for the name, two for the en-US keywords and
  // one for the foreign field, six in all.
  EXPECT_EQ(transport->requestLines(),
            (std::vector<std::string>{versions, infos, infoLocs, versions, versionLocs, versions}));
}

TEST_F(LocaleWriteTest, ChoosesTheNewestVersionBeingPreparedOrWaiting) {
  // One version list as the server returns it, with the ID and state of the version that the plan
  // must pick from it.
  struct Case {
    const char* name;
    std::vector<JSONValue> versions;
    std::string chosen;
    std::string state;
  };
  // Adds an appVersionState to a version that t::version built. The object and its attributes are
  // copied, changed and wrapped again, so the value passed in is not altered through the pointers
  // of objectValue().
  auto withVersionState = [](JSONValue v, std::string state) {
    JSONValue::Object object = *v.objectValue();
    JSONValue::Object attributes = *object["attributes"].objectValue();
    attributes["appVersionState"] = JSONValue(std::move(state));
    object["attributes"] = JSONValue(std::move(attributes));
    return JSONValue(std::move(object));
  };
  // In the first case NEW is four months younger, but READY_FOR_SALE cannot be written to, so OLD
  // wins. In the appVersionState case A looks prepared by its appStoreState, yet its
  // appVersionState says READY_FOR_DISTRIBUTION; it is passed over and B is chosen, with
  // METADATA_REJECTED as the reported state.
  const Case cases[] = {
      {"released newest, older prepared",
       {t::version("OLD", "2.0", "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
        t::version("NEW", "2.0", "READY_FOR_SALE", "2024-05-01T00:00:00Z")},
       "OLD",
       "PREPARE_FOR_SUBMISSION"},
      {"waiting newer than rejected",
       {t::version("REJ", "2.0", "REJECTED", "2024-01-01T00:00:00Z"),
        t::version("WAIT", "2.0", "WAITING_FOR_REVIEW", "2024-02-01T00:00:00Z")},
       "WAIT",
       "WAITING_FOR_REVIEW"},
      {"in review is not editable",
       {t::version("REV", "2.0", "IN_REVIEW", "2024-06-01T00:00:00Z"),
        t::version("INV", "2.0", "INVALID_BINARY", "2024-02-01T00:00:00Z")},
       "INV",
       "INVALID_BINARY"},
      {"appVersionState comes before appStoreState",
       {withVersionState(t::version("A", "2.0", "PREPARE_FOR_SUBMISSION", "2024-06-01T00:00:00Z"),
                         "READY_FOR_DISTRIBUTION"),
        withVersionState(t::version("B", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"), "METADATA_REJECTED")},
       "B",
       "METADATA_REJECTED"},
      {"undated versions come last",
       {t::version("UNDATED", "2.0", "DEVELOPER_REJECTED", std::nullopt),
        t::version("DATED", "2.0", "REJECTED", "2023-01-01T00:00:00Z")},
       "DATED",
       "REJECTED"},
      {"a version without attributes is passed over",
       {JSONValue::object({{"type", "appStoreVersions"}, {"id", "BARE"}}),
        t::version("P", "2.0", "PREPARE_FOR_SUBMISSION", "2020-01-01T00:00:00Z")},
       "P",
       "PREPARE_FOR_SUBMISSION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round answers the same request again, so the test counts on the later answer replacing
    // the earlier one.
    serveVersions("A1", c.versions);
    serveAppInfos("A1", {t::appInfo("I1", "PREPARE_FOR_SUBMISSION")});
    // The de-DE entry has to exist, or the plan would be refused before the chosen version could
    // be checked.
    serveAppInfoLocalizations("I1", {t::infoLocalization("N", "de-DE")});
    ChangeSet set = plan({{"name", "x"}});
    EXPECT_EQ(set.versionID, c.chosen);
    EXPECT_EQ(set.state, c.state);
  }
}

TEST_F(LocaleWriteTest, RefusesWithTheExactMessages) {
  serveListing();
  // An empty list for macOS gives "no version at all", which has its own message; A2 below has
  // versions, but none that can be written to.
  serveVersions("A1", {}, Platform::macOS);
  // R is newer than Q, so the refusal must name READY_FOR_SALE and not IN_REVIEW.
  serveVersions("A2", {t::version("R", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                       t::version("Q", "2.0", "IN_REVIEW", "2023-01-01T00:00:00Z")});
  // Does what notFound() does for an app other than A1. The text "no refusal" matches none of the
  // expected messages, so a plan that succeeds fails the comparison.
  auto a = [this](std::string appID, LocaleFields::Values values, std::string locale = "de-DE") {
    try {
      LocaleWrite::plan(*client, "KEY1", appID, Platform::iOS, locale, LocaleFields(std::move(values)), clock.now(),
                        {});
    } catch (const ASCError& error) {
      EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
      return std::string(error.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(notFound({{"name", "x"}}, "de-DE", Platform::macOS), "App A1 has no MAC_OS version");
  EXPECT_EQ(a("A2", {{"name", "x"}}), "No editable IOS version. Latest is READY_FOR_SALE; run create-version first");
  EXPECT_EQ(notFound({{"keywords", "x"}}, "fr-FR"), "No fr-FR localization on version 2.0. Run add first");
  // Locale codes are matched with regard to case: "DE-de" does not find the served "de-DE", and
  // the message repeats the code as it was given.
  EXPECT_EQ(notFound({{"keywords", "x"}}, "DE-de"), "No DE-de localization on version 2.0. Run add first");
  // The locale exists on the version but not on the app info: nothing is returned.
  EXPECT_EQ(notFound({{"keywords", "y"}, {"subtitle", "x"}}, "en-US"), "No en-US appInfo localization. Run add first");

  // V9 has no version string, so the message falls back to its ID.
  serveVersions("A4", {t::version("V9", std::nullopt, "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
                       JSONValue::object({{"type", "appStoreVersions"}, {"id", "NEWEST"}})});
  serveVersionLocalizations("V9", {});
  serveAppInfos("A4", {});
  EXPECT_EQ(a("A4", {{"whatsNew", "x"}}), "No de-DE localization on version V9. Run add first");
  // With a subtitle alone the version's localizations are not consulted, so V9's empty list does
  // not stop the plan and the missing app info is what gets reported.
  EXPECT_EQ(a("A4", {{"subtitle", "x"}}), "App A4 has no appInfo");

  // A version without attributes sorts last; one whose attributes lack a state reads "?".
  serveVersions("A5", {t::version("R", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                       JSONValue::object({{"type", "appStoreVersions"}, {"id", "UNDATED"}})});
  EXPECT_EQ(a("A5", {{"name", "x"}}), "No editable IOS version. Latest is READY_FOR_SALE; run create-version first");
  serveVersions("A6",
                {JSONValue::object({{"type", "appStoreVersions"},
                                    {"id", "NEWEST"},
                                    {"attributes", JSONValue::object({{"createdDate", "2025-01-01T00:00:00Z"}})}}),
                 t::version("R", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z")});
  EXPECT_EQ(a("A6", {{"name", "x"}}), "No editable IOS version. Latest is ?; run create-version first");
}

TEST_F(LocaleWriteTest, PassesReadErrorsOnUnchanged) {
  serveListing();
  // Replaces the answer that serveListing() gave for the same request. The failure must arrive
  // with its kind and its status 403 intact, not turned into a notFound refusal.
  transport->on(versionLocalizationsLine("V2"), cvn::testing::ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  try {
    plan({{"keywords", "x"}});
    FAIL() << "no error";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::api);
    EXPECT_EQ(error.status(), 403);
  }
}

}  // namespace
}  // namespace cvn::localization
