/*
 * Checks ListingWrites by comparing the change items it collects with expected ones, payload
 * included. The helpers build a stored localization and the expected update and creation items
 * around the same ID and type, so a test spells out just the fields it is about. The description
 * tests share a fixture with a footer source over a temporary folder, and look at three results of
 * each call: the field map, the notes and the warnings.
 */
#include "core/localization/listing_writes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/localization/legal_audit.h"
#include "testing/temporary_folder.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kPrivacy = "https://cvn.example/privacy";

// The ID and type must stay the same as in update() below, or the comparisons of update items
// fail.
ListingWrites::Localization localization(api::AppStoreVersionLocalizationAttributes attributes) {
  return {"L-de", "appStoreVersionLocalizations", std::move(attributes), std::nullopt, std::nullopt};
}

// The action is not set here, so the comparisons count on a fresh ChangeItem already being an
// update. Pass nullopt as the locale for a localization without attributes.
ChangeItem update(std::string field, std::optional<std::string> old, std::string value,
                  std::optional<std::string> locale = "de-DE") {
  ChangeItem item;
  item.resourceType = "appStoreVersionLocalizations";
  item.resourceID = "L-de";
  item.field = std::move(field);
  item.locale = std::move(locale);
  item.oldValue = std::move(old);
  item.newValue = std::move(value);
  return item;
}

// A request item that creates a resource of `type`, with the payload given as JSON text.
ChangeItem creation(std::string type, std::string field, std::string locale, std::string value, std::string_view payload) {
  ChangeItem item;
  item.action = "request";
  item.resourceType = std::move(type);
  item.resourceID = "new";
  item.field = std::move(field);
  item.locale = std::move(locale);
  item.newValue = std::move(value);
  item.payload = JSONValue::parse(payload);
  return item;
}

// Counts pieces, not characters: a flag made of two scalars, repeated 1999 times, gives 3998
// scalars.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ListingWritesValues, ReadTheStoredFieldsByKey) {
  api::AppStoreVersionLocalizationAttributes attributes;
  attributes.keywords = " a,b \n";
  attributes.marketingUrl = "https://m.example";
  attributes.whatsNew = " \n";
  EXPECT_EQ(ListingWrites::value("keywords", attributes), " a,b \n");
  EXPECT_EQ(ListingWrites::trimmedValue("keywords", attributes), "a,b");
  EXPECT_EQ(ListingWrites::value("marketingUrl", attributes), "https://m.example");
  EXPECT_EQ(ListingWrites::value("whatsNew", attributes), " \n");
  // White space alone is a value for value(), as the line above shows, but none for
  // trimmedValue().
  EXPECT_EQ(ListingWrites::trimmedValue("whatsNew", attributes), std::nullopt);
  EXPECT_EQ(ListingWrites::value("description", attributes), std::nullopt);
  // The attributes do have a locale, but it is not among the keys value() knows.
  EXPECT_EQ(ListingWrites::value("locale", attributes), std::nullopt);
  EXPECT_EQ(ListingWrites::value("name", attributes), std::nullopt);
}

TEST(ListingWritesUpdates, OneItemPerDifferingFieldInTheFixedOrder) {
  api::AppStoreVersionLocalizationAttributes attributes;
  attributes.locale = "de-DE";
  attributes.keywords = "spiel,karte";
  attributes.promotionalText = "Neu ";
  attributes.description = "Caf\xC3\xA9";  // precomposed
  attributes.supportUrl = "https://s.example";
  ListingWrites writes;
  // Six fields go in and two items come out. The support URL is the same, the description is
  // canonically equal, the empty What's New matches an absent one, and the marketing URL is not an
  // updatable field.
  writes.updateItems(localization(attributes), {{"supportUrl", "https://s.example"},
                                                {"description", "Cafe\xCC\x81"},  // canonically equal
                                                {"whatsNew", ""},                 // absent counts as empty
                                                {"promotionalText", "Neu"},       // no trimming
                                                {"marketingUrl", "https://m.example"},
                                                {"keywords", "spiel, karte"}});
  EXPECT_THAT(writes.items, ElementsAre(update("keywords", "spiel,karte", "spiel, karte"),
                                        update("promotionalText", "Neu ", "Neu")));
  EXPECT_THAT(writes.warnings, IsEmpty());

  ListingWrites bare;
  // Without attributes there is no locale and no old value to report, and each non-empty text
  // counts as a change. What's New comes before the description, as in updatableFields and not by
  // alphabet.
  bare.updateItems({"L-de", "appStoreVersionLocalizations", std::nullopt, std::nullopt, std::nullopt},
                   {{"whatsNew", "Neu"}, {"description", "Text"}});
  EXPECT_THAT(bare.items, ElementsAre(update("whatsNew", std::nullopt, "Neu", std::nullopt),
                                      update("description", std::nullopt, "Text", std::nullopt)));
}

TEST(ListingWritesCreate, AVersionLocalizationWithAllItsFieldsVerifiedByLocale) {
  ListingWrites writes;
  // The marketing URL shows the difference between the two outputs: it is in the request body, but
  // not in the item's text. The text also puts the keywords before the description, whatever the
  // order in the map.
  writes.createVersionLocalization("fr-FR", "V2",
                                   {{"description", "Bonjour"}, {"keywords", "a,b"}, {"marketingUrl", "https://m.example"}});
  EXPECT_THAT(writes.items,
              ElementsAre(creation("appStoreVersionLocalizations", "create", "fr-FR", "keywords: a,b\ndescription: Bonjour",
                                   R"({"method":"POST","path":"/v1/appStoreVersionLocalizations",
              "body":{"data":{"type":"appStoreVersionLocalizations",
                "attributes":{"locale":"fr-FR","description":"Bonjour","keywords":"a,b","marketingUrl":"https://m.example"},
                "relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"V2"}}}}},
              "verify":{"path":"/v1/appStoreVersions/V2/appStoreVersionLocalizations","query":[["filter[locale]","fr-FR"]],
                "pointer":"data.0.attributes.locale","equals":"fr-FR"},
              "independent":true})")));

  // A field map key "locale" replaces the locale member.
  writes.createVersionLocalization("fr-FR", "V2", {{"locale", "fr-CA"}});
  // The second call appends to the same list, so its item is at index 1.
  EXPECT_EQ(*writes.items[1].payload->find("body")->find("data")->find("attributes"),
            JSONValue::object({{"locale", "fr-CA"}}));
  // "locale" is not an updatable field, so the item's text is empty although the body carries it.
  EXPECT_EQ(writes.items[1].newValue, "");
}

TEST(ListingWritesCreate, AnAppInfoLocalizationWithTheName) {
  ListingWrites writes;
  writes.createAppInfoLocalization("ja", "I2", "Karten");
  // The value is the bare app name, without the "key: " that fieldLines puts before the texts of a
  // version localization.
  EXPECT_THAT(writes.items, ElementsAre(creation("appInfoLocalizations", "create appInfo", "ja", "Karten",
                                                 R"({"method":"POST","path":"/v1/appInfoLocalizations",
              "body":{"data":{"type":"appInfoLocalizations","attributes":{"locale":"ja","name":"Karten"},
                "relationships":{"appInfo":{"data":{"type":"appInfos","id":"I2"}}}}},
              "verify":{"path":"/v1/appInfos/I2/appInfoLocalizations","query":[["filter[locale]","ja"]],
                "pointer":"data.0.attributes.locale","equals":"ja"},
              "independent":true})")));
}

TEST(ListingWritesFieldLines, ListTheUpdatableFieldsInOrder) {
  EXPECT_EQ(ListingWrites::fieldLines({{"description", "D"}, {"keywords", "K"}}), "keywords: K\ndescription: D");
  EXPECT_EQ(ListingWrites::fieldLines({{"supportUrl", "S"}, {"whatsNew", "W"}, {"promotionalText", "P"}}),
            "promotionalText: P\nwhatsNew: W\nsupportUrl: S");
  EXPECT_EQ(ListingWrites::fieldLines({{"marketingUrl", "M"}}), "");
  EXPECT_EQ(ListingWrites::fieldLines({}), "");
}

// Each test gets a fresh fixture, but the calls within one test share `writes`, so its notes and
// warnings add up from call to call. The folder is declared before the footer source because
// members are built in that order and the source takes the folder's path.
class SettleDescriptionTest : public ::testing::Test {
 protected:
  cvn::testing::TemporaryFolder folder;
  LegalFooterSource footer{nullptr, folder.path()};
  ListingWrites writes;
};

TEST_F(SettleDescriptionTest, WithoutDescriptionOrFooterNothingChanges) {
  ListingWrites::FieldMap fields{{"keywords", "k"}};
  // A footer is asked for in both calls, yet an absent or empty description returns before the
  // footer step.
  writes.settleDescription(fields, std::nullopt, "de-DE", true, kPrivacy, footer, {});
  writes.settleDescription(fields, "", "de-DE", true, kPrivacy, footer, {});
  EXPECT_EQ(fields, (ListingWrites::FieldMap{{"keywords", "k"}}));

  ListingWrites::FieldMap empty{{"description", ""}};
  // The empty text in the map is not replaced by the current "Alt", which would otherwise have
  // received a footer.
  writes.settleDescription(empty, "Alt", "de-DE", true, kPrivacy, footer, {});
  EXPECT_EQ(empty, (ListingWrites::FieldMap{{"description", ""}}));

  // No footer needed: the current description is left as it is and not written.
  ListingWrites::FieldMap none;
  writes.settleDescription(none, "Eine App.", "de-DE", false, kPrivacy, footer, {});
  EXPECT_THAT(none, IsEmpty());
  EXPECT_THAT(writes.notes, IsEmpty());
  EXPECT_THAT(writes.warnings, IsEmpty());
}

TEST_F(SettleDescriptionTest, ACurrentDescriptionWithoutFooterGetsIt) {
  ListingWrites::FieldMap fields;
  writes.settleDescription(fields, "Eine App.", "de-DE", true, kPrivacy, footer, {});
  ASSERT_TRUE(fields.contains("description"));
  // The footer follows the text after one blank line, in the language of the locale.
  EXPECT_THAT(fields.at("description"), HasSubstr("Eine App.\n\nDie Zahlung wird"));
  EXPECT_THAT(fields.at("description"), HasSubstr("Datenschutzrichtlinie: " + kPrivacy));
  EXPECT_THAT(writes.notes, ElementsAre("de-DE: legal footer added (missing eula+privacy+terms)"));
  EXPECT_THAT(writes.warnings, IsEmpty());

  // Settled again, the description with its footer is left alone.
  ListingWrites::FieldMap again;
  // The result of the first run goes in as the current description. The footer is recognised and
  // not added twice, the text comes back unchanged, and so the map stays empty.
  writes.settleDescription(again, fields.at("description"), "de-DE", true, kPrivacy, footer, {});
  EXPECT_THAT(again, IsEmpty());
}

TEST_F(SettleDescriptionTest, TheStoreLimitIsCountedInScalars) {
  // Exactly 4000 scalars (a flag is two) is written; one more is left out with a warning.
  ListingWrites::FieldMap fitting{{"description", repeated("\U0001F1E9\U0001F1EA", 1999) + "ab"}};
  writes.settleDescription(fitting, std::nullopt, "de-DE", false, kPrivacy, footer, {});
  EXPECT_TRUE(fitting.contains("description"));

  // One letter more makes 4001. The description alone is dropped, and the keywords stay in the map
  // to be written.
  ListingWrites::FieldMap over{{"description", repeated("\U0001F1E9\U0001F1EA", 1999) + "abc"}, {"keywords", "k"}};
  writes.settleDescription(over, std::nullopt, "de-DE", false, kPrivacy, footer, {});
  EXPECT_EQ(over, (ListingWrites::FieldMap{{"keywords", "k"}}));
  EXPECT_THAT(writes.warnings, ElementsAre("de-DE: description is 4001/4000 characters; left out of the write"));
}

TEST_F(SettleDescriptionTest, FooterNotesAreWarningsOrNotesAndGiveWayToTheLimit) {
  ListingWrites::FieldMap noPrivacy{{"description", "Eine App."}};
  // Without a privacy policy URL the footer is not added, but the description is kept and still
  // written.
  writes.settleDescription(noPrivacy, std::nullopt, "de-DE", true, std::nullopt, footer, {});
  EXPECT_EQ(noPrivacy.at("description"), "Eine App.");

  // Too long for the footer: the footer's warning; already too long: only the limit's warning.
  ListingWrites::FieldMap longer{{"description", repeated("x", 3900)}};
  // The text leaves 100 scalars up to the limit, too few for the footer, so the description is
  // kept as it was and not cut.
  writes.settleDescription(longer, std::nullopt, "fr-FR", true, kPrivacy, footer, {});
  EXPECT_EQ(longer.at("description"), repeated("x", 3900));
  // Already over the limit without a footer, so the description is removed from the map.
  ListingWrites::FieldMap tooLong{{"description", repeated("x", 4001)}};
  writes.settleDescription(tooLong, std::nullopt, "it", true, kPrivacy, footer, {});
  EXPECT_FALSE(tooLong.contains("description"));

  // One warning for each of the three calls, in call order. The last one does not mention the
  // footer, because the limit's message takes the place of the footer's.
  EXPECT_THAT(writes.warnings,
              ElementsAre("de-DE: legal footer missing (eula+privacy+terms) and the app has no privacy policy URL to link",
                          ::testing::StartsWith("fr-FR: legal footer skipped: "),
                          "it: description is 4001/4000 characters; left out of the write"));
  EXPECT_THAT(writes.notes, IsEmpty());
}

}  // namespace
}  // namespace cvn::localization
