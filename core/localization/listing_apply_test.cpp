// The listing plans applied by the real applier against the stateful fake App Store Connect, and
// read back: what the plan wrote is what the user asked for, and nothing else changed.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/localization/backfill_urls.h"
#include "core/localization/carry.h"
#include "core/localization/locale_write.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"

namespace cvn::localization::Carry {
// Test names and failure messages show the field by its raw value.
void PrintTo(Field field, std::ostream* out) { *out << rawValue(field); }
}  // namespace cvn::localization::Carry

namespace cvn::localization {
namespace {

using api::JSONValue;
using api::Platform;
using changes::ApplyReport;
using changes::ChangeSet;

// Planner, applier and assertions all work on the one `fake`: plans are read through `client`,
// `apply` writes through the same client, and the checks read the stored attributes directly. The
// key ID "KEY1" is given to the client, to each plan and to the applier, so a test that changes it
// must change it in all three places.
class ListingApplyTest : public ::testing::Test {
 protected:
  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(fake, "KEY1");
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};

  // App A1: live 1.0 (V1), 2.0 being prepared (V2), a live app info (I1) and the one being edited
  // (I2), each with the localizations the test adds.
  void SetUp() override {
    addVersion("V1", "READY_FOR_SALE", "2024-01-01T00:00:00Z", "1.0");
    addVersion("V2", "PREPARE_FOR_SUBMISSION", "2024-03-01T00:00:00Z", "2.0");
    fake->addToList("/v1/apps/A1/appInfos", fake->putResource("appInfos", "I1", {{"state", "READY_FOR_DISTRIBUTION"}}));
    fake->addToList("/v1/apps/A1/appInfos", fake->putResource("appInfos", "I2", {{"state", "PREPARE_FOR_SUBMISSION"}}));
  }
  void addVersion(const std::string& id, const std::string& state, const std::string& created,
                  const std::string& versionString) {
    // The resource is stored first because the list takes the path that `putResource` returns. The
    // localization helpers below work in the same order, and hand that path back so a test can
    // read the resource after applying.
    fake->addToList("/v1/apps/A1/appStoreVersions",
                    fake->putResource("appStoreVersions", id,
                                      {{"appStoreState", JSONValue(state)},
                                       {"createdDate", JSONValue(created)},
                                       {"versionString", JSONValue(versionString)},
                                       {"platform", "IOS"}}));
  }
  // Returns the localization's path.
  std::string addVersionLocalization(const std::string& versionID, const std::string& id, JSONValue::Object attributes) {
    std::string path = fake->putResource("appStoreVersionLocalizations", id, std::move(attributes));
    fake->addToList("/v1/appStoreVersions/" + versionID + "/appStoreVersionLocalizations", path);
    return path;
  }
  std::string addInfoLocalization(const std::string& infoID, const std::string& id, JSONValue::Object attributes) {
    std::string path = fake->putResource("appInfoLocalizations", id, std::move(attributes));
    fake->addToList("/v1/appInfos/" + infoID + "/appInfoLocalizations", path);
    return path;
  }

  // The applier is given only the ID of the change set and the store, so the set has to be saved
  // before the call. The clock value is the one used for planning, and the sleep is a recording
  // one from the test support.
  ApplyReport apply(const ChangeSet& set) {
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, "KEY1", *client, now, sleep.function(), {});
  }
  // Lists what reached the fake as writes, in order, as "METHOD /path" lines. Comparing the whole
  // list also catches a write too many, which attribute checks on the expected resources could
  // miss.
  std::vector<std::string> writeLines() const {
    std::vector<std::string> lines;
    for (const client::HTTPRequest& request : fake->writes()) lines.push_back(cvn::testing::FakeASC::lineOf(request));
    return lines;
  }
  std::optional<JSONValue> attribute(const std::string& path, std::string_view name) const {
    return fake->attribute(path, name);
  }
};

TEST_F(ListingApplyTest, ALocaleWriteLandsOnTheVersionAndTheAppInfo) {
  // The stored description has its last letter as one code point (C3 A9), while the text asked for
  // below spells it as "e" plus a combining accent (CC 81). The two are canonically equivalent but
  // differ in bytes, so this case fails if the planner compares raw bytes.
  const std::string versionDE = addVersionLocalization(
      "V2", "L-de", {{"locale", "de-DE"}, {"keywords", "alt"}, {"description", "Caf\xC3\xA9"}, {"whatsNew", "Neu"}});
  // The live version and the live app info get a German localization too, so that a plan aimed at
  // the wrong parent would have something to change and be noticed at the end of the test.
  addVersionLocalization("V1", "L1-de", {{"locale", "de-DE"}, {"keywords", "live"}});
  const std::string infoDE = addInfoLocalization("I2", "N-de", {{"locale", "de-DE"}, {"name", "Karten"}});
  const std::string liveInfoDE = addInfoLocalization("I1", "N1-de", {{"locale", "de-DE"}, {"name", "Karten"}});

  const LocaleFields fields(LocaleFields::Values{{"keywords", "spiel,karte"},
                                                 {"promotionalText", "Jetzt neu"},
                                                 {"description", "Cafe\xCC\x81"},
                                                 {"whatsNew", ""},
                                                 {"name", "Karten Pro"},
                                                 {"subtitle", "Spielen"}});
  ChangeSet set = LocaleWrite::plan(*client, "KEY1", "A1", Platform::iOS, "de-DE", fields, now, {});
  // Six fields are given and the description counts as unchanged, which leaves five items. The
  // assertion is fatal because the remaining checks make no sense for a different plan.
  ASSERT_EQ(set.items.size(), 5u);
  ApplyReport report = apply(set);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied, set.items);
  // The five items become two requests, one for each resource: keywords, promotional text and
  // What's New go to the version localization, name and subtitle to the app info localization.
  EXPECT_EQ(writeLines(), (std::vector<std::string>{"PATCH /v1/appStoreVersionLocalizations/L-de",
                                                    "PATCH /v1/appInfoLocalizations/N-de"}));

  EXPECT_EQ(attribute(versionDE, "keywords"), JSONValue("spiel,karte"));
  EXPECT_EQ(attribute(versionDE, "promotionalText"), JSONValue("Jetzt neu"));
  // An empty text that was asked for is a real value: it replaces "Neu" and is stored as an empty
  // string, not dropped from the request.
  EXPECT_EQ(attribute(versionDE, "whatsNew"), JSONValue(""));
  EXPECT_EQ(attribute(versionDE, "description"), JSONValue("Caf\xC3\xA9"));  // equal texts are not written
  EXPECT_EQ(attribute(infoDE, "name"), JSONValue("Karten Pro"));
  EXPECT_EQ(attribute(infoDE, "subtitle"), JSONValue("Spielen"));
  EXPECT_EQ(attribute(liveInfoDE, "name"), JSONValue("Karten"));
  EXPECT_EQ(attribute("/v1/appStoreVersionLocalizations/L1-de", "keywords"), JSONValue("live"));

  // Read back through the API: the same texts now plan nothing.
  ChangeSet again = LocaleWrite::plan(*client, "KEY1", "A1", Platform::iOS, "de-DE", fields, now, {});
  EXPECT_TRUE(again.items.empty());
  // The comparison depends on order, and the expected order is not the one in which the fields
  // were given above: What's New comes before the description here.
  EXPECT_EQ(again.unchanged, (std::vector<std::string>{"keywords", "promotionalText", "whatsNew", "description", "name",
                                                       "subtitle"}));
}

// The en-US localizations supply the URLs. Of the other locales, German lacks both, French lacks
// only the support URL and British English lacks neither, since it has no app info localization to
// fill. That makes three items: two support URLs and one privacy policy URL.
TEST_F(ListingApplyTest, BackfilledURLsFillOnlyTheEmptyLocales) {
  addVersionLocalization("V2", "L-en", {{"locale", "en-US"}, {"supportUrl", "https://cvn.example/help\n"}});
  // Three forms of empty are covered in this test: only spaces here, a missing attribute for
  // French below, and an empty string for the German privacy policy URL.
  const std::string de = addVersionLocalization("V2", "L-de", {{"locale", "de-DE"}, {"supportUrl", "  "}});
  const std::string fr = addVersionLocalization("V2", "L-fr", {{"locale", "fr-FR"}});
  const std::string gb = addVersionLocalization("V2", "L-gb", {{"locale", "en-GB"}, {"supportUrl", "https://gb.example"}});
  addInfoLocalization("I2", "N-en", {{"locale", "en-US"}, {"privacyPolicyUrl", "https://cvn.example/privacy"}});
  const std::string infoDE = addInfoLocalization("I2", "N-de", {{"locale", "de-DE"}, {"privacyPolicyUrl", ""}});
  const std::string infoFR =
      addInfoLocalization("I2", "N-fr", {{"locale", "fr-FR"}, {"privacyPolicyUrl", "https://fr.example"}});

  BackfillURLs::Plan plan = BackfillURLs::plan(*client, "KEY1", "A1", Platform::iOS, now, {});
  ASSERT_EQ(plan.changeSet.items.size(), 3u);
  ApplyReport report = apply(plan.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 3u);

  // The source ends in a line break, and the written value must not: surrounding whitespace is
  // trimmed before the URL is carried over.
  EXPECT_EQ(attribute(de, "supportUrl"), JSONValue("https://cvn.example/help"));
  EXPECT_EQ(attribute(fr, "supportUrl"), JSONValue("https://cvn.example/help"));
  EXPECT_EQ(attribute(gb, "supportUrl"), JSONValue("https://gb.example"));
  EXPECT_EQ(attribute(infoDE, "privacyPolicyUrl"), JSONValue("https://cvn.example/privacy"));
  EXPECT_EQ(attribute(infoFR, "privacyPolicyUrl"), JSONValue("https://fr.example"));

  BackfillURLs::Plan again = BackfillURLs::plan(*client, "KEY1", "A1", Platform::iOS, now, {});
  // Planning again over the fake's new state must find nothing left to fill, which shows that the
  // written values are themselves accepted as filled.
  EXPECT_TRUE(again.changeSet.items.empty());
  EXPECT_TRUE(again.warnings.empty());
}

// Runs the carry test once for each field while keeping the fixture's app, fake and apply helper.
// Both bases are needed: the first brings the setup, the second brings `GetParam`.
class CarryApplyTest : public ListingApplyTest, public ::testing::WithParamInterface<Carry::Field> {};

TEST_P(CarryApplyTest, CarriedTextFillsTheEmptyFieldsOfTheVersionBeingPrepared) {
  const Carry::Field field = GetParam();
  // The field's raw value doubles as the attribute name in the API resources, so one test body can
  // store and read either field.
  const std::string name(Carry::rawValue(field));
  addVersionLocalization("V1", "S-en", {{"locale", "en-US"}, {name, "Shipped EN "}});
  addVersionLocalization("V1", "S-de", {{"locale", "de-DE"}, {name, "Geliefert"}});
  const std::string en = addVersionLocalization("V2", "T-en", {{"locale", "en-US"}, {name, "Own text"}});
  // Whitespace alone counts as empty, so this locale is filled from its shipped German text, while
  // the en-US text above is left as it is although the shipped one differs.
  const std::string de = addVersionLocalization("V2", "T-de", {{"locale", "de-DE"}, {name, " \n"}});
  const std::string fr = addVersionLocalization("V2", "T-fr", {{"locale", "fr-FR"}});

  Carry::Plan plan = Carry::plan(*client, "KEY1", "A1", Platform::iOS, field, now, {});
  // The plan may come without a change set, so this has to stop the test before the dereference in
  // the next line.
  ASSERT_TRUE(plan.changeSet);
  ApplyReport report = apply(*plan.changeSet);
  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied, plan.changeSet->items);

  EXPECT_EQ(attribute(en, name), JSONValue("Own text"));
  EXPECT_EQ(attribute(de, name), JSONValue("Geliefert"));
  // Promotional text falls back to the shipped en-US text; What's New has no fallback.
  EXPECT_EQ(attribute(fr, name), field == Carry::Field::promotionalText ? std::optional(JSONValue("Shipped EN"))
                                                                        : std::nullopt);
  // The trailing space is still there in the shipped text: trimming applies to the carried copy
  // ("Shipped EN" for French), never to the source it was read from.
  EXPECT_EQ(attribute("/v1/appStoreVersionLocalizations/S-en", name), JSONValue("Shipped EN "));

  Carry::Plan again = Carry::plan(*client, "KEY1", "A1", Platform::iOS, field, now, {});
  ASSERT_TRUE(again.changeSet);
  EXPECT_TRUE(again.changeSet->items.empty());
  // After the first run French has promotional text through the fallback, so nothing is missing.
  // For What's New it is still empty with no shipped text to take, and is reported again although
  // the change set has no items.
  EXPECT_EQ(again.noSource, field == Carry::Field::whatsNew ? std::vector<std::string>{"fr-FR"}
                                                            : std::vector<std::string>{});
}

// The raw value becomes the suffix of each test name. GoogleTest accepts only letters, digits and
// underscores there and needs the suffixes to be unique, which a newly added field must respect
// too.
INSTANTIATE_TEST_SUITE_P(Fields, CarryApplyTest,
                         ::testing::Values(Carry::Field::whatsNew, Carry::Field::promotionalText),
                         [](const auto& info) { return std::string(Carry::rawValue(info.param)); });

TEST_F(ListingApplyTest, TextWrittenAfterPlanningIsNotOverwritten) {
  addVersionLocalization("V1", "S-de", {{"locale", "de-DE"}, {"whatsNew", "Geliefert"}});
  // The localization has no What's New at planning time, so the plan holds one item that expects
  // an empty field. The order matters: the plan must exist before the resource is replaced below,
  // otherwise there would be no item to skip.
  const std::string de = addVersionLocalization("V2", "T-de", {{"locale", "de-DE"}});
  Carry::Plan plan = Carry::plan(*client, "KEY1", "A1", Platform::iOS, Carry::Field::whatsNew, now, {});
  ASSERT_TRUE(plan.changeSet);
  ASSERT_EQ(plan.changeSet->items.size(), 1u);

  // Someone types What's New in App Store Connect between planning and applying.
  fake->putResource("appStoreVersionLocalizations", "T-de", {{"locale", "de-DE"}, {"whatsNew", "Von Hand"}});
  ApplyReport report = apply(*plan.changeSet);
  EXPECT_TRUE(report.applied.empty());
  // The applier has to compare the present text with what the plan saw. The item is then reported
  // as skipped together with the text found, and no request is sent, so the hand-written text
  // survives.
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].current, "Von Hand");
  EXPECT_EQ(attribute(de, "whatsNew"), JSONValue("Von Hand"));
  EXPECT_TRUE(writeLines().empty());
}

}  // namespace
}  // namespace cvn::localization
