/*
 * Checks the removal planner at two levels. Most tests script the answers to the version and
 * localization reads, call the planner through the fixture, and look at the resulting plan, the
 * refusal or the requests sent. A parameterized suite pins the exact refusal texts together with
 * the number of reads made before each refusal. The last test applies a plan to a fake server that
 * keeps state, then plans again to see what is left.
 */
#include "core/localization/locale_removal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/localization/testing/listing_asc.h"
#include "core/platform/text.h"
#include "testing/caught_asc_error.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"

namespace cvn::localization {
namespace {

using api::ASCError;
using api::JSONValue;
using changes::ChangeRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace t = testing;

// The scripted answers and the expected request lines are both built from these two endpoints, so
// they have to equal what the planner really asks for, including the 200.
const client::Endpoint kVersions = client::Endpoint::appStoreVersions("A1", api::Platform::iOS, 200);
const client::Endpoint kLocalizations = client::Endpoint::versionLocalizations("V2");

class LocaleRemoveTest : public ::testing::Test {
 protected:
  t::ListingASC asc;

  // V2 (newest, `state`) and an older V1 being prepared.
  void versions(std::optional<std::string> state, std::optional<std::string> versionString = "2.0") {
    // V1 is listed first although it is older, so a planner that simply took the server's first
    // entry would pick the wrong version.
    asc.on(kVersions, t::listPage({t::version("V1", "1.0", "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
                                   t::version("V2", versionString, state, "2024-06-01T00:00:00-07:00")}));
  }
  void localizations(std::vector<JSONValue> resources) { asc.on(kLocalizations, t::listPage(std::move(resources))); }

  LocaleRemove::Plan plan(std::vector<std::string> locales) {
    // The default stop token has no stop source, so these calls are never cancelled.
    return LocaleRemove::plan(*asc.client, "KEY1", "A1", api::Platform::iOS, locales, asc.clock.now(), {});
  }
  // Runs the planner for its exception only and hands back the ASCError, so that a test can check
  // kind, text and status.
  ASCError refusal(std::vector<std::string> locales) {
    return cvn::testing::caughtASCError([&] { plan(std::move(locales)); });
  }
};

TEST_F(LocaleRemoveTest, EmptyListRemovesEveryLocaleButTheBaseSortedAndFillsTheChangeSet) {
  versions("PREPARE_FOR_SUBMISSION");
  // Besides the unsorted locales there is one localization without a locale and one resource
  // without any attributes. Both must be passed over without turning up in `removing` or
  // `missing`.
  localizations({t::localization("L-fr", "fr-FR"), t::localization("L-en", "en-US"), t::localization("L-de", "de-DE"),
                 t::localization("L-x", std::nullopt), t::resource("appStoreVersionLocalizations", "L-bare")});

  const LocaleRemove::Plan result = plan({});

  EXPECT_THAT(result.removing, ElementsAre("de-DE", "fr-FR"));
  EXPECT_THAT(result.missing, IsEmpty());
  EXPECT_EQ(result.version, "2.0");
  EXPECT_EQ(result.state, "PREPARE_FOR_SUBMISSION");
  const changes::ChangeSet& set = result.changeSet;
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  // An ID that equals its own lowercase form contains no capital letters.
  EXPECT_EQ(set.id, platform::lowercased(set.id));
  EXPECT_EQ(set.command, "remove");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  EXPECT_EQ(set.appID, "A1");
  EXPECT_EQ(set.platform, "IOS");
  EXPECT_EQ(set.version, "2.0");
  EXPECT_EQ(set.versionID, "V2");
  EXPECT_EQ(set.state, "PREPARE_FOR_SUBMISSION");
  // The fixture's clock stands at 1,700,000,000 seconds after the epoch and is passed in as `now`.
  // With a lifetime of 1800 seconds the set expires at 1,700,001,800.
  EXPECT_EQ(set.created.time_since_epoch(), std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(set.expires - set.created, std::chrono::seconds(1800));
  ASSERT_EQ(set.items.size(), 2u);
  EXPECT_EQ(set.items[0].resourceID, "L-de");
  EXPECT_EQ(set.items[1].resourceID, "L-fr");
  EXPECT_THAT(set.unchanged, IsEmpty());
  // Exactly two reads, versions before localizations; planning sends no DELETE.
  EXPECT_THAT(asc.lines(), ElementsAre(t::getLine(kVersions), t::getLine(kLocalizations)));
}

TEST_F(LocaleRemoveTest, AskedLocalesKeepTheirOrderAndUnknownOnesAreMissing) {
  // Not only PREPARE_FOR_SUBMISSION passes the editable check; this state does too.
  versions("METADATA_REJECTED");
  localizations({t::localization("L-en", "en-US"), t::localization("L-fr", "fr-FR"),
                 t::localization("L-fr2", "fr-FR"), t::localization("L-ja", "ja")});

  // The base locale in another case is no refusal: no localization has that code.
  const LocaleRemove::Plan result = plan({"ja", "de-DE", "fr-FR", "en-us"});

  EXPECT_THAT(result.removing, ElementsAre("ja", "fr-FR"));
  EXPECT_THAT(result.missing, ElementsAre("de-DE", "en-us"));
  ASSERT_EQ(result.changeSet.items.size(), 2u);
  EXPECT_EQ(result.changeSet.items[1].resourceID, "L-fr");  // the first localization read wins
}

// Skipping en-US leaves nothing to remove, which gives an empty change set and no error. The
// version also has no version string, to show "?" in the plan beside nullopt in the change set.
TEST_F(LocaleRemoveTest, VersionWithOnlyTheBaseLocaleGivesAnEmptyPlan) {
  versions("REJECTED", std::nullopt);
  localizations({t::localization("L-en", "en-US")});

  const LocaleRemove::Plan result = plan({});

  EXPECT_THAT(result.changeSet.items, IsEmpty());
  EXPECT_THAT(result.removing, IsEmpty());
  EXPECT_THAT(result.missing, IsEmpty());
  EXPECT_EQ(result.version, "?");
  EXPECT_EQ(result.changeSet.version, std::nullopt);
}

TEST_F(LocaleRemoveTest, RemovalItemDeletesTheLocalizationGuardedByChecks) {
  // The item is built from the resource alone, so this test needs no client and no scripted
  // answers.
  const changes::ChangeItem item =
      LocaleRemove::removalItem({"L9", "appStoreVersionLocalizations", api::AppStoreVersionLocalizationAttributes{.locale = "it"}});

  EXPECT_EQ(item.action, "request");
  EXPECT_EQ(item.resourceType, "appStoreVersionLocalizations");
  EXPECT_EQ(item.resourceID, "L9");
  EXPECT_EQ(item.field, "remove locale");
  EXPECT_EQ(item.locale, "it");
  EXPECT_EQ(item.oldValue, "it");
  EXPECT_EQ(item.newValue, std::nullopt);
  // Has to be an ASSERT, because the payload is dereferenced below.
  ASSERT_TRUE(item.payload);
  const std::string path = "/v1/appStoreVersionLocalizations/L9";
  ChangeRequest expected;
  expected.method = "DELETE";
  expected.path = path;
  expected.precondition = ChangeRequest::Check{path, std::nullopt, "data.id", JSONValue("L9"), std::nullopt};
  expected.verify = ChangeRequest::Check{path, std::nullopt, "data.id", JSONValue(), std::nullopt};
  expected.independent = true;
  EXPECT_EQ(item.payload->decode<ChangeRequest>(), expected);
  // Nothing but these members is written into the payload.
  EXPECT_EQ(item.payload->objectValue()->size(), 5u);
}

// One refusal with its expected kind and text. `reads` counts the requests sent by the time the
// planner gives up: 0 for the base locale, 1 where the version list already decides.
struct RefusalCase {
  std::string name;
  std::vector<std::string> locales;
  std::optional<std::string> state;  // of the newest version; nullopt: no version at all
  std::optional<std::string> versionString;
  ASCError::Kind kind;
  std::string text;
  std::size_t reads;
};

// GoogleTest finds this overload through the argument's type and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class LocaleRemoveRefusal : public LocaleRemoveTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LocaleRemoveRefusal, RefusesWithTheExactText) {
  const RefusalCase& c = GetParam();
  // `state` distinguishes three situations: nullopt scripts an empty version list, "-" a version
  // that has no state, and any other text is the state itself.
  if (c.state) {
    versions(*c.state == "-" ? std::nullopt : c.state, c.versionString);
  } else {
    asc.on(kVersions, t::listPage({}));
  }
  // Scripted for each case although a correct refusal comes before this read. A refusal that came
  // too late would then show up as a wrong read count.
  localizations({t::localization("L-fr", "fr-FR")});

  const ASCError error = refusal(c.locales);

  EXPECT_EQ(error.kind(), c.kind);
  EXPECT_STREQ(error.what(), c.text.c_str());
  EXPECT_EQ(asc.lines().size(), c.reads);
}

// The whole message is compared, so this tail must match the planner's wording character for
// character.
const std::string kPrepared = "; locales can only be removed from a version still being prepared";

// The lambda at the end puts the case name into the test name, so the names must be unique and
// free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleRemoveRefusal,
    ::testing::Values(
        RefusalCase{"BaseLocale", {"fr-FR", "en-US"}, "PREPARE_FOR_SUBMISSION", "2.0", ASCError::Kind::invalidInput,
                    "en-US is the base locale and is never removed", 0},
        RefusalCase{"NoVersion", {}, std::nullopt, std::nullopt, ASCError::Kind::notFound,
                    "No IOS versions on app A1", 1},
        // An older version being prepared does not help.
        RefusalCase{"NewestLive", {}, "READY_FOR_SALE", "2.0", ASCError::Kind::invalidInput,
                    "Newest version 2.0 is READY_FOR_SALE" + kPrepared, 1},
        RefusalCase{"Waiting", {"fr-FR"}, "WAITING_FOR_REVIEW", std::nullopt, ASCError::Kind::invalidInput,
                    "Newest version ? is WAITING_FOR_REVIEW" + kPrepared, 1},
        RefusalCase{"NoState", {}, "-", "3.1", ASCError::Kind::invalidInput, "Newest version 3.1 is ?" + kPrepared, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(LocaleRemoveTest, AppVersionStateTakesPrecedenceOverTheStoreState) {
  // The two states disagree on purpose: appStoreState alone would let planning go on, while
  // appVersionState is not editable and decides.
  JSONValue::Object attributes{{"versionString", "2.0"},
                               {"appStoreState", "PREPARE_FOR_SUBMISSION"},
                               {"appVersionState", "READY_FOR_DISTRIBUTION"},
                               {"createdDate", "2024-06-01T00:00:00Z"}};
  // No localizations are scripted, since the refusal comes before they would be read.
  asc.on(kVersions, t::listPage({t::resource("appStoreVersions", "V2", JSONValue(std::move(attributes)))}));

  EXPECT_STREQ(refusal({}).what(), ("Newest version 2.0 is READY_FOR_DISTRIBUTION" + kPrepared).c_str());
}

TEST_F(LocaleRemoveTest, LocalizationIDThatIsNoPlainPathSegmentIsRefused) {
  versions("PREPARE_FOR_SUBMISSION");
  // As part of a path, ".." would step up to the parent and "x/y" would name two segments instead
  // of one.
  localizations({t::localization("..", "fr-FR"), t::localization("x/y", "de-DE")});

  // Each call asks for one locale so that each ID is tested on its own. An empty list would stop
  // at de-DE, the first in sorted order, and never reach fr-FR.
  EXPECT_EQ(refusal({"fr-FR"}).kind(), ASCError::Kind::invalidInput);
  EXPECT_EQ(refusal({"de-DE"}).kind(), ASCError::Kind::invalidInput);
}

TEST_F(LocaleRemoveTest, ReadFailuresArePassedOn) {
  versions("PREPARE_FOR_SUBMISSION");
  // The version read succeeds and only the second read fails, so the 403 has to come through the
  // planner with its kind and status unchanged.
  asc.transport->on(t::getLine(kLocalizations), cvn::testing::ScriptedAnswer::apiError(403, "FORBIDDEN", "no access"));

  const ASCError error = refusal({});

  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 403);
}

// Applying the plan with the real applier against the stateful fake, then reading the listing back.
TEST(LocaleRemoveApplied, RemovesTheLocalizationsIndependentlyAndReadsBackWithoutThem) {
  auto fake = std::make_shared<cvn::testing::FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(fake, "KEY1");
  fake->put("/v1/appStoreVersions/V2", t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-06-01T00:00:00Z"));
  // The list refers to the resource by its path. A removed resource must also drop out of the
  // list, which the second plan below relies on.
  fake->addToList("/v1/apps/A1/appStoreVersions", "/v1/appStoreVersions/V2");
  const std::string list = "/v1/appStoreVersions/V2/appStoreVersionLocalizations";
  // The loop variable is a std::string, not a pointer to a literal, so that the concatenations
  // below join strings.
  for (const std::string locale : {"en-US", "de-DE", "fr-FR", "it", "ja"}) {
    const std::string path = "/v1/appStoreVersionLocalizations/L-" + locale;
    fake->put(path, t::localization("L-" + locale, locale));
    fake->addToList(list, path);
  }
  const auto now = client->now();
  const LocaleRemove::Plan plan = LocaleRemove::plan(*client, "KEY1", "A1", api::Platform::iOS, {}, now, {});
  // The rest of the test depends on these four steps, so it stops here if the plan differs.
  ASSERT_THAT(plan.removing, ElementsAre("de-DE", "fr-FR", "it", "ja"));

  // After planning: someone else removes fr-FR, and the removal of de-DE is refused.
  fake->remove("/v1/appStoreVersionLocalizations/L-fr-FR");
  // The fault hits the DELETE of de-DE alone. Since the steps are independent, it and the others
  // must all still be attempted, which leaves notAttempted empty.
  fake->inject("DELETE /v1/appStoreVersionLocalizations/L-de-DE", cvn::testing::FakeASC::Fault::error(409, "CONFLICT"));
  changes::InMemoryChangeSetStore store;
  store.save(plan.changeSet);
  cvn::testing::RecordingSleep sleep;
  const changes::ApplyReport report =
      changes::ChangeSetApplier::apply(plan.changeSet.id, store, "KEY1", *client, now, sleep.function(), {});

  std::vector<std::string> applied;
  for (const auto& item : report.applied) applied.push_back(*item.locale);
  // The order in which the independent steps were applied is left open.
  EXPECT_THAT(applied, ::testing::UnorderedElementsAre("fr-FR", "it", "ja"));
  // Guards the access to failed[0] below.
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].item.locale, "de-DE");
  EXPECT_THAT(report.notAttempted, IsEmpty());
  // fr-FR was already gone: its verify held and nothing was sent for it.
  EXPECT_EQ(fake->count("DELETE /v1/appStoreVersionLocalizations/L-fr-FR"), 0u);
  EXPECT_EQ(fake->count("DELETE /v1/appStoreVersionLocalizations/L-it"), 1u);

  // de-DE is still on the server because its DELETE failed, so a fresh plan offers it again; en-US
  // is also there but stays excluded.
  const LocaleRemove::Plan again = LocaleRemove::plan(*client, "KEY1", "A1", api::Platform::iOS, {}, now, {});
  EXPECT_THAT(again.removing, ElementsAre("de-DE"));
}

}  // namespace
}  // namespace cvn::localization
