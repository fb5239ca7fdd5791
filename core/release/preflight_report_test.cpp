// The readiness report's JSON: key order, the two members written as null, absent members left
// out, required keys on reading, and the summary row of a version.

#include "core/release/preflight_report.h"

#include <gtest/gtest.h>

#include "core/api/encoding.h"

namespace cvn::release {
namespace {

using Report = PreflightReport;

// The whole compact text is compared, so a moved key fails as surely as a wrong value. Empty lists
// are still written as [], while unset optionals such as version, build and checks leave no key at
// all. buildID is set to "b1" here and the expected text has no key for it, which pins it as a
// member for callers in the program, not for readers of the JSON.
TEST(PreflightReportTest, NothingToSubmitWritesEmptyListsAndLeavesTheVersionOut) {
  Report report;
  report.appID = "A1";
  report.platform = "IOS";
  report.nothingToSubmit = true;
  report.versions = std::vector<Report::VersionSummary>{{"1.0", "READY_FOR_SALE"}};
  report.buildID = "b1";
  EXPECT_EQ(api::encode(report).compact(),
            R"({"app_id":"A1","platform":"IOS","nothing_to_submit":true,)"
            R"("versions":[{"version":"1.0","state":"READY_FOR_SALE"}],"localizations":[],"pending_iaps":[],)"
            R"("draft_iaps":[],"dashes":[],"warnings":[],"blockers":[],"ready":false,"preflight_only":true,)"
            R"("submitted":false})");
}

// The two nulls are attached_build_id and primary_category: both are unset here and still get a
// key. Other unset members, such as the problem of the orientation check, are dropped.
TEST(PreflightReportTest, AFullReportKeepsItsOrderWritesTwoNullsAndReadsBack) {
  Report report;
  report.appID = "A1";
  report.platform = "IOS";
  report.version = "2.0";
  report.versionID = "v1";
  report.versionState = "PREPARE_FOR_SUBMISSION";
  report.build = Report::BuildCheck{"42", "VALID", false, false, std::nullopt};
  report.checks = Report::Checks{false, true, std::nullopt, true, true, true, false, true};
  // The two rows differ in their screenshot counts on purpose. de-DE has none, so its keys are
  // missing from the text, while en-US has counted zero and writes "screenshot_sets":0 and
  // "screenshots":0. Zero and "not counted" therefore stay distinct after a round trip.
  report.localizations = {{"de-DE", false, true, true, false, std::nullopt, std::nullopt, std::nullopt, false},
                          {"en-US", true, true, false, true, 0, 0, std::nullopt, true}};
  report.pendingIAPs = {"p1"};
  report.dashes = {{"de-DE", "keywords"}};
  report.nextBuild = NextBuild{"IOS", "2.0", "2.0", "42", "43"};
  report.orientations = OrientationCheck{true, false, {}, std::nullopt};
  report.blockers = {"localization content"};
  report.submissionID = "s1";
  report.appInfoID = "i1";
  const std::string text = api::encode(report).compact();
  EXPECT_EQ(text,
            R"({"app_id":"A1","platform":"IOS","nothing_to_submit":false,"version":"2.0","version_id":"v1",)"
            R"("version_state":"PREPARE_FOR_SUBMISSION","build":{"number":"42","state":"VALID","expired":false,)"
            R"("attached":false,"attached_build_id":null},"checks":{"build_attached":false,"export_compliance":true,)"
            R"("primary_category":null,"age_rating":true,"price_schedule":true,"review_contact":true,)"
            R"("localization_content":false,"whats_new":true},"localizations":[{"locale":"de-DE","is_primary":false,)"
            R"("has_description":true,"has_keywords":true,"has_whats_new":false,"blocks":false},{"locale":"en-US",)"
            R"("is_primary":true,"has_description":true,"has_keywords":false,"has_whats_new":true,)"
            R"("screenshot_sets":0,"screenshots":0,"blocks":true}],"pending_iaps":["p1"],"draft_iaps":[],)"
            R"("dashes":[{"locale":"de-DE","field":"keywords"}],"next_build":{"platform":"IOS","train":"2.0",)"
            R"("matched_train":"2.0","latest_build":"42","next_build":"43"},"orientations":{"supports_ipad":true,)"
            R"("requires_full_screen":false,"declared":[]},"warnings":[],"blockers":["localization content"],)"
            R"("ready":false,"preflight_only":true,"submitted":false,"submission_id":"s1"})");
  // The decoded report is compared as a whole, so a member that is set but not written must be
  // cleared in the expectation first. buildID needs no reset because this report leaves it unset.
  Report expected = report;
  expected.appInfoID.reset();  // never written
  EXPECT_EQ(api::decode<Report>(text), expected);
}

TEST(PreflightReportTest, ReadingRequiresTheAlwaysWrittenKeys) {
  // The closing brace is left off so that each case below can append its own keys before ending
  // the object.
  const std::string minimal =
      R"({"app_id":"A1","platform":"IOS","nothing_to_submit":false,"localizations":[],"pending_iaps":[],)"
      R"("draft_iaps":[],"dashes":[],"warnings":[],"blockers":[],"preflight_only":true,"submitted":false)";
  EXPECT_THROW(api::decode<Report>(minimal + "}"), api::DecodingError);  // no "ready"
  // The build object has no attached_build_id here. A missing key reads as an unset member,
  // although the writer puts null in that place.
  const Report report = api::decode<Report>(minimal + R"(,"ready":true,"build":{"number":"1","state":"VALID",)"
                                                      R"("expired":false,"attached":true}})");
  ASSERT_TRUE(report.build);
  EXPECT_FALSE(report.build->attachedBuildID);
  // A present key of the wrong type fails too: the string "yes" is not taken as a boolean.
  EXPECT_THROW(api::decode<Report>(minimal + R"(,"ready":"yes"})"), api::DecodingError);
}

// The same version is filled step by step to show the fallbacks. Without attributes both texts are
// "?", and a missing version string alone gives "?" for just that part.
TEST(PreflightReportTest, VersionSummary) {
  api::Resource<api::AppStoreVersionAttributes> version;
  EXPECT_EQ(Preflight::versionSummary(version), (Report::VersionSummary{"?", "?"}));
  version.attributes = api::AppStoreVersionAttributes{};
  version.attributes->appStoreState = api::VersionState("IN_REVIEW");
  EXPECT_EQ(Preflight::versionSummary(version), (Report::VersionSummary{"?", "IN_REVIEW"}));
  version.attributes->versionString = "1.2";
  // appStoreState still holds IN_REVIEW at this point, so the result ACCEPTED shows that
  // appVersionState wins when both are set.
  version.attributes->appVersionState = "ACCEPTED";
  EXPECT_EQ(Preflight::versionSummary(version), (Report::VersionSummary{"1.2", "ACCEPTED"}));
}

}  // namespace
}  // namespace cvn::release
