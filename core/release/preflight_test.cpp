// The readiness run on the demo account: the reads in their order, the report of a prepared
// version, nothing to submit, build choice, the missing primary locale, dashes, and which 404s
// mean "absent" and which end the run.

#include "core/release/preflight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/files.h"
#include "core/release/testing/release_fixture.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using namespace testing;
using Stored = demo::DemoStore::Stored;

using demo::testing::kQuillnote;
using demo::testing::kTempotap;  // only a live version

// Each test gets its own demo account behind a tap that records request lines and can be given
// scripted answers. Tests either edit the stored resources before the run or script single
// answers, then judge the report and the recorded lines.
class PreflightRunTest : public ::testing::Test {
 protected:
  // The defaults ask for Quillnote on iOS with no build number and no project folder, so a plain
  // run() lets the build be chosen and leaves the orientation check out.
  PreflightReport run(const char* app = kQuillnote, std::optional<std::string> build = std::nullopt,
                      api::Platform platform = api::Platform::iOS,
                      std::optional<std::filesystem::path> folder = std::nullopt) {
    return Preflight::run(app, platform, build, folder, *demo.client, {});
  }
  // Changes every stored resource of `type` that `select` picks.
  template <class Select, class Change>
  void edit(const std::string& type, Select select, Change change) {
    // The listed resources are const, so a change is made on a copy and stored back under the same
    // type and ID. `select` sees the resource before the change.
    demo.server->withStore([&](demo::DemoStore& store) {
      for (const Stored* resource : store.list(type)) {
        if (!select(*resource)) continue;
        Stored copy = *resource;
        change(copy);
        store.store(std::move(copy));
      }
    });
  }
  // Uses find because a resource without a locale attribute must count as no match.
  static bool hasLocale(const Stored& resource, const std::string& locale) {
    auto found = resource.attributes.find("locale");
    return found != resource.attributes.end() && found->second == JSONValue(locale);
  }
  // The ID of Quillnote's version 2.5 on iOS, which is being prepared.
  std::string preparedVersion() {
    // The ID is looked up by version string and platform instead of being written into the tests.
    // An empty string comes back when no stored version fits.
    return demo.server->withStore([](demo::DemoStore& store) {
      for (const Stored* version : store.list("appStoreVersions")) {
        if (version->attributes.at("versionString") == JSONValue("2.5") &&
            version->attributes.at("platform") == JSONValue("IOS")) {
          return version->id;
        }
      }
      return std::string();
    });
  }
  bool ofPreparedVersion(const Stored& localization) {
    return demo::DemoStore::linksTo(localization, "appStoreVersions", preparedVersionID);
  }

  // The order of these two members matters: members are initialized in the order of their
  // declaration, and preparedVersion() reads the store through `demo`. With the lines swapped it
  // would use an object that does not exist yet.
  TappedDemo demo = tappedDemo();
  std::string preparedVersionID = preparedVersion();
};

TEST_F(PreflightRunTest, APreparedVersionIsReadInOrderAndReady) {
  const PreflightReport report = run();
  // Matches the demo's resource IDs by their shape, lowercase hex digits and hyphens, so the
  // expected lines don't depend on particular values.
  const std::string id = "[0-9a-f-]+";
  // This text is used as a regular expression, so the question mark and the brackets of the query
  // are escaped. It appears twice in the expected list: once where the build is chosen and again
  // at the end, where the next build number is worked out.
  const std::string builds =
      "GET /v1/builds\\?filter\\[app\\]=6741000101&filter\\[preReleaseVersion.platform\\]=IOS&sort=-uploadedDate&"
      "limit=200&fields\\[builds\\]=version,uploadedDate,expired,processingState,usesNonExemptEncryption&"
      "filter\\[preReleaseVersion.version\\]=2.5";
  // Entries given as plain strings must match exactly, the others by pattern. ElementsAreArray
  // also compares the length, so an additional, missing or swapped request fails the test. One
  // screenshot set list appears although the version has six locales, because the sets are read
  // for the primary locale alone.
  std::vector<::testing::Matcher<std::string>> expected{
      "GET /v1/apps/6741000101/appStoreVersions?filter[platform]=IOS&limit=200",
      MatchesRegex(builds),
      MatchesRegex("GET /v1/appStoreVersions/" + id + "/relationships/build"),
      "GET /v1/apps/6741000101/appInfos?include=primaryCategory&limit=200",
      MatchesRegex("GET /v1/appInfos/" + id + "/ageRatingDeclaration"),
      "GET /v1/apps/6741000101/appPriceSchedule",
      MatchesRegex("GET /v1/appStoreVersions/" + id + "/appStoreReviewDetail"),
      MatchesRegex("GET /v1/appStoreVersions/" + id + "/appStoreVersionLocalizations\\?limit=200"),
      MatchesRegex("GET /v1/appInfos/" + id + "/appInfoLocalizations\\?limit=200"),
      MatchesRegex("GET /v1/appStoreVersionLocalizations/" + id + "/appScreenshotSets\\?limit=50"),
      MatchesRegex("GET /v1/appScreenshotSets/" + id + "/appScreenshots\\?limit=50"),
      "GET /v1/apps/6741000101/inAppPurchasesV2?limit=200",
      "GET /v1/apps/6741000101/subscriptionGroups?limit=200",
      "GET /v1/subscriptionGroups/67410001019/subscriptions?limit=200",
      MatchesRegex(builds),
  };
  EXPECT_THAT(demo.tap->lines(), ElementsAreArray(expected));

  EXPECT_EQ(report.version, "2.5");
  EXPECT_EQ(report.versionID, preparedVersionID);
  EXPECT_EQ(report.versionState, "PREPARE_FOR_SUBMISSION");
  ASSERT_TRUE(report.build);
  EXPECT_EQ(*report.build, (PreflightReport::BuildCheck{"250", "VALID", false, true, std::nullopt}));
  // The values follow the order of the Checks members: build attached, export compliance, primary
  // category, age rating, price schedule, review contact, localization content and What's New. The
  // third is the category's ID, not a flag.
  EXPECT_EQ(report.checks, (PreflightReport::Checks{true, true, "PRODUCTIVITY", true, true, true, true, true}));
  std::vector<std::string> locales;
  for (const auto& row : report.localizations) {
    locales.push_back(row.locale);
    // Screenshot counts must be present on the primary row and unset on the others, which tells
    // "not read" from "none found".
    EXPECT_EQ(row.screenshots.has_value(), row.isPrimary) << row.locale;
  }
  EXPECT_THAT(locales, ElementsAre("de-DE", "en-US", "es-ES", "fr-FR", "ja", "pt-BR"));
  // Index 1 is en-US in the locale order checked just above, so a change of that order would make
  // these two lines look at another row.
  EXPECT_EQ(report.localizations[1].screenshotSets, 1);
  EXPECT_EQ(report.localizations[1].screenshots, 5);
  // The fields are platform, asked train, matched train, latest build and next build. The highest
  // build in train 2.5 is 250, so the next one is 251.
  EXPECT_EQ(report.nextBuild, (NextBuild{"IOS", "2.5", "2.5", "250", "251"}));
  EXPECT_THAT(report.blockers, IsEmpty());
  EXPECT_TRUE(report.ready);
  EXPECT_TRUE(report.preflightOnly);
  EXPECT_TRUE(report.buildID);
  EXPECT_TRUE(report.appInfoID);
}

// With no version left to prepare, the run ends after a single request. The report is not ready
// although its blockers are empty, so `ready` can't be derived from the blocker list in this case,
// and `checks` stays unset because no verdict was made.
TEST_F(PreflightRunTest, NothingToSubmitStopsAfterTheVersionList) {
  const PreflightReport report = run(kTempotap);
  EXPECT_TRUE(report.nothingToSubmit);
  EXPECT_EQ(report.versions, (std::vector<PreflightReport::VersionSummary>{{"3.2", "READY_FOR_DISTRIBUTION"}}));
  EXPECT_FALSE(report.ready);
  EXPECT_FALSE(report.checks);
  EXPECT_THAT(report.blockers, IsEmpty());
  EXPECT_EQ(demo.tap->lines().size(), 1u);

  // A platform without a single version is a different case from nothing to submit: the run throws
  // notFound and gives no report.
  const api::ASCError error = cvn::testing::caughtASCError([&] { run(kTempotap, {}, api::Platform::tvOS); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No TV_OS versions on app 6741000104");
}

// Covers the choice of the build: the number asked for is searched in the version's train first,
// and the build attached to the version serves as the fallback if its number agrees.
TEST_F(PreflightRunTest, TheAskedBuildOrTheVersionsOwnBuild) {
  // A number outside the train: the version's own build has another number, so no build.
  PreflightReport report = run(kQuillnote, "999");
  EXPECT_FALSE(report.build);
  EXPECT_EQ(report.blockers.front(), "build 999 not found in the 2.5 train");

  // With no build in any train candidate, the version's own build is chosen when its number fits.
  for (const char* train : {"2.5", "250", "250000"}) {
    demo.tap->on(
        std::string("GET /v1/builds?filter[app]=6741000101&filter[preReleaseVersion.platform]=IOS&sort=-uploadedDate&"
                    "limit=200&fields[builds]=version,uploadedDate,expired,processingState,usesNonExemptEncryption&"
                    "filter[preReleaseVersion.version]=") +
            train,
        listAnswer({}));
  }
  report = run(kQuillnote, "250");
  ASSERT_TRUE(report.build);
  EXPECT_EQ(report.build->number, "250");
  EXPECT_TRUE(report.build->attached);
}

// The version points to the build "other" while the train still offers 250. The report keeps 250
// as its build, marks it as not attached and names the other one, so that a submission can replace
// it.
TEST_F(PreflightRunTest, AnotherAttachedBuildIsNamed) {
  edit("appStoreVersions", [&](const Stored& v) { return v.id == preparedVersionID; },
       [](Stored& v) { v.relationships["build"] = demo::DemoStore::identifierObject("builds", "other"); });
  const PreflightReport report = run();
  ASSERT_TRUE(report.build);
  EXPECT_FALSE(report.build->attached);
  EXPECT_EQ(report.build->attachedBuildID, "other");
  EXPECT_TRUE(report.ready);  // attaching is the submission's job
}

TEST_F(PreflightRunTest, WithoutEnUSTheAddedRowBlocks) {
  demo.server->withStore([&](demo::DemoStore& store) {
    for (const Stored* localization : store.list("appStoreVersionLocalizations")) {
      if (hasLocale(*localization, "en-US") && ofPreparedVersion(*localization)) {
        // Leaving the loop right after the removal means that the removed resource is not touched
        // again and the list is not walked further after the store has changed.
        store.remove("appStoreVersionLocalizations", localization->id);
        break;
      }
    }
  });
  const PreflightReport report = run();
  // The added row stands last, after pt-BR, and is not sorted in among the real locales. Its
  // counts are unset, and both `missing` and `blocks` are true.
  const PreflightReport::LocaleCheck& last = report.localizations.back();
  EXPECT_EQ(last, (PreflightReport::LocaleCheck{"en-US", true, false, false, false, std::nullopt, std::nullopt, true,
                                                true}));
  EXPECT_EQ(report.localizations.size(), 6u);  // five locales, then the added en-US
  EXPECT_THAT(report.blockers, ElementsAre("localization content"));
  // With no en-US localization there is no ID to read screenshot sets from, so no such request may
  // appear.
  for (const std::string& line : demo.tap->lines()) EXPECT_EQ(line.find("appScreenshotSets"), std::string::npos);
}

TEST_F(PreflightRunTest, DashesAreFoundPerLocaleNameFirst) {
  // The keywords belong to the version localization and the name to the app info localization, so
  // the two hits come from different lists. The keywords are changed first here, and the report
  // still puts the name first within fr-FR.
  edit("appStoreVersionLocalizations", [&](const Stored& l) { return hasLocale(l, "fr-FR") && ofPreparedVersion(l); },
       [](Stored& l) { l.attributes["keywords"] = "a\u2014b"; });
  edit("appInfoLocalizations", [](const Stored& l) { return hasLocale(l, "fr-FR"); },
       [](Stored& l) { l.attributes["name"] = "Quillnote \u2013 Journal"; });
  const PreflightReport report = run();
  EXPECT_EQ(report.dashes, (std::vector<PreflightReport::DashHit>{{"fr-FR", "name"}, {"fr-FR", "keywords"}}));
  // The warning counts fields, not locales: one locale with two marked fields gives 2.
  EXPECT_THAT(report.warnings, ElementsAre("2 field(s) contain an em or en dash"));
  EXPECT_TRUE(report.ready);
}

TEST_F(PreflightRunTest, OnlyThePresenceReadsTakeA404AsAbsent) {
  // Two forms of absence are tried in one run: a 404 for the price schedule and a successful
  // answer whose data is null for the review contact. Both become blockers and the run goes on to
  // its end.
  demo.tap->on("GET /v1/apps/6741000101/appPriceSchedule", ScriptedAnswer::apiError(404, "NOT_FOUND", "none"));
  demo.tap->on("GET /v1/appStoreVersions/" + preparedVersionID + "/appStoreReviewDetail",
               answer(JSONValue::object({{"data", JSONValue()}})));
  PreflightReport report = run();
  EXPECT_THAT(report.blockers, ElementsAre("price schedule", "review contact"));
  EXPECT_FALSE(report.checks->priceSchedule);

  // A refusal says nothing about whether a price schedule exists, so a 403 must reach the caller
  // instead of turning into a blocker.
  demo.tap->on("GET /v1/apps/6741000101/appPriceSchedule", ScriptedAnswer::apiError(403, "FORBIDDEN", "no"));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { run(); }).status(), 403);

  // The 403 for the price schedule is still scripted. The result is 404 all the same, because the
  // build relationship is read before the price schedule and its 404 ends the run there.
  demo.tap->on("GET /v1/appStoreVersions/" + preparedVersionID + "/relationships/build",
               ScriptedAnswer::apiError(404, "NOT_FOUND", "gone"));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { run(); }).status(), 404);
}

TEST_F(PreflightRunTest, TheOrientationCheckRunsOnIOSWithAFolderOnly) {
  cvn::testing::TemporaryFolder project;
  // The project names its device families but declares no orientations, which is enough for the
  // check to report a problem.
  platform::writeFileAtomically(project.path() / "project.pbxproj", "TARGETED_DEVICE_FAMILY = \"1,2\";");
  PreflightReport report = run(kQuillnote, std::nullopt, api::Platform::iOS, project.path());
  ASSERT_TRUE(report.orientations);
  EXPECT_TRUE(report.orientations->problem);
  // The orientation texts are added after the other warnings, so the problem is expected at the
  // back.
  EXPECT_EQ(report.warnings.back(), *report.orientations->problem);

  // On macOS the next build follows every build of the platform, and no folder is read.
  demo.server->withStore([](demo::DemoStore& store) {
    // Gives macOS a version 2.5 in preparation, so that the run goes on to the next build number
    // instead of stopping at the version list.
    store.store(Stored{"appStoreVersions", "mac-next",
                       {{"platform", "MAC_OS"}, {"versionString", "2.5"}, {"appStoreState", "PREPARE_FOR_SUBMISSION"},
                        {"createdDate", "2030-01-01T00:00:00Z"}},
                       {{"app", demo::DemoStore::identifierObject("apps", "6741000101")}}});
  });
  report = run(kQuillnote, std::nullopt, api::Platform::macOS, project.path());
  EXPECT_FALSE(report.orientations);
  // No train is named on macOS, so both train fields are unset. The highest build of the whole
  // platform is 241, which makes 242 the next.
  EXPECT_EQ(report.nextBuild, (NextBuild{"MAC_OS", std::nullopt, std::nullopt, "241", "242"}));
  // On iOS this request goes on with a filter for the train. Ending at the field list shows that
  // the last read was not narrowed to one version.
  EXPECT_THAT(demo.tap->lines().back(), ::testing::EndsWith("usesNonExemptEncryption"));
}

}  // namespace
}  // namespace cvn::release
