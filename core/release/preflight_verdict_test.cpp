// The readiness verdict: the locale rule and the order and texts of blockers and warnings, from a
// fully prepared version that each case spoils.

#include "core/release/preflight_verdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Row = PreflightReport::LocaleCheck;

// Makes a row with keywords filled, where en-US is the primary locale. The screenshot number
// counts for that locale only: 3 gives one set with 3 screenshots, 0 gives zero sets, and for
// other locales both counts stay unset.
Row row(std::string locale, bool description, bool whatsNew, std::int64_t screenshots = 0) {
  // Compared before `locale` is moved into the row below; afterwards its content could not be
  // relied on.
  const bool primary = locale == "en-US";
  Row r{std::move(locale), primary, description, true, whatsNew, std::nullopt, std::nullopt, std::nullopt, false};
  if (primary) {
    r.screenshotSets = screenshots > 0 ? 1 : 0;
    r.screenshots = screenshots;
  }
  return r;
}

// SetUp makes a report and findings that pass the whole verdict, so a test changes just what it is
// about and a blocker it sees comes from that change.
class VerdictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report.version = "2.0";
    report.build = PreflightReport::BuildCheck{"42", "VALID", false, false, "b0"};  // valid, not attached
    report.localizations = {row("de-DE", true, true), row("en-US", true, true, 3)};
    findings.versionText = "2.0";
    findings.liveVersionSeen = true;
    findings.exportComplianceAnswered = true;
    findings.primaryCategory = "6000";
    findings.ageRatingPresent = findings.priceSchedulePresent = findings.reviewContactComplete = true;
  }
  // May be called more than once in a test, because the verdict replaces the checks, blockers,
  // warnings and ready flag instead of adding to them.
  void judge() { Preflight::blockersAndWarnings(report, findings); }

  PreflightReport report;
  Preflight::Findings findings;
};

// Pins that attaching is no condition for being ready: buildAttached is the one false check, and
// the blocker list is still empty.
TEST_F(VerdictTest, APreparedVersionIsReadyEvenWithItsBuildNotAttached) {
  judge();
  EXPECT_TRUE(report.ready);
  EXPECT_THAT(report.blockers, IsEmpty());
  EXPECT_THAT(report.warnings, IsEmpty());
  EXPECT_EQ(report.checks, (PreflightReport::Checks{false, true, "6000", true, true, true, true, true}));
}

// Spoils everything at once so that the complete order shows in one list. The one build
// contributes three entries: its state, its expiry and the export compliance.
TEST_F(VerdictTest, BlockersComeInTheirFixedOrder) {
  report.build = PreflightReport::BuildCheck{"42", "PROCESSING", true, true, std::nullopt};
  findings.exportComplianceAnswered = false;
  findings.ageRatingPresent = findings.priceSchedulePresent = findings.reviewContactComplete = false;
  // The content check fails for two reasons, a missing description in de-DE and zero screenshots
  // in en-US, yet gives one blocker. What's New fails through de-DE alone.
  report.localizations = {row("de-DE", false, false), row("en-US", true, true, 0)};
  judge();
  EXPECT_THAT(report.blockers,
              ElementsAre("build 42 is PROCESSING", "build 42 has expired", "export compliance", "age rating",
                          "price schedule", "review contact", "localization content", "whats new"));
  EXPECT_FALSE(report.ready);
  EXPECT_TRUE(report.checks->buildAttached);
}

// Export compliance is unanswered here too and must not be listed, since without a build there is
// nothing it could apply to. The second half sets a build number asked for, which changes the text
// of that single blocker.
TEST_F(VerdictTest, AMissingBuildIsOneBlocker) {
  report.build.reset();
  findings.exportComplianceAnswered = false;
  judge();
  EXPECT_THAT(report.blockers, ElementsAre("no build uploaded for 2.0"));
  findings.askedBuild = "7";
  judge();
  EXPECT_THAT(report.blockers, ElementsAre("build 7 not found in the 2.0 train"));
}

// The last two cases of the table use the same row and differ only in whether a version is live,
// so the pair isolates that part of the rule.
TEST_F(VerdictTest, TheLocaleRule) {
  const struct {
    const char* name;
    Row row;
    bool live;
    bool blocks;
  } cases[] = {
      {"complete", row("en-US", true, true, 1), true, false},
      {"primary without screenshots", row("en-US", true, true, 0), true, true},
      {"other locale without screenshots", row("de-DE", true, true), true, false},
      {"no description", row("de-DE", false, true), true, true},
      {"no What's New while a version is live", row("de-DE", true, false), true, true},
      {"no What's New on a first release", row("de-DE", true, false), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Preflight::localeRule(c.row, c.live).blocks, c.blocks) << c.name;

  // Empty What's New texts pass on a first release and block every locale of an update.
  report.localizations = {row("de-DE", true, false), row("en-US", true, false, 2)};
  // The same rows are judged twice. Two locales without What's New still make one blocker, and the
  // content check is untouched by it.
  findings.liveVersionSeen = false;
  judge();
  EXPECT_TRUE(report.ready);
  findings.liveVersionSeen = true;
  judge();
  EXPECT_THAT(report.blockers, ElementsAre("whats new"));
  EXPECT_TRUE(report.checks->localizationContent);
}

TEST_F(VerdictTest, WithoutLocalizationsOnlyTheMissingPrimaryRowRemains) {
  // The only row is marked as missing, so the verdict judges no row at all. What's New therefore
  // passes, while the content check fails for want of a real en-US row.
  report.localizations = {Row{"en-US", true, false, false, false, std::nullopt, std::nullopt, true, true}};
  judge();
  EXPECT_FALSE(report.checks->localizationContent);
  EXPECT_TRUE(report.checks->whatsNew);
  EXPECT_THAT(report.blockers, ElementsAre("localization content"));
  // Localizations without en-US lack their primary locale.
  report.localizations = {row("de-DE", true, true),
                          Row{"en-US", true, false, false, false, std::nullopt, std::nullopt, true, true}};
  judge();
  EXPECT_FALSE(report.checks->localizationContent);
}

// The members are set in another order than the warnings appear in, so the expected list shows the
// order of the verdict and not that of the test. Product IDs are joined by a comma and a space,
// and the two dash hits become a single warning with their number.
TEST_F(VerdictTest, WarningsComeInTheirFixedOrderAndNeverBlock) {
  report.orientations = OrientationCheck{true, false, {}, "iPad orientations missing ..."};
  report.dashes = {{"de-DE", "name"}, {"de-DE", "keywords"}};
  report.pendingIAPs = {"p1", "p2"};
  report.draftIAPs = {"d1"};
  findings.primaryCategory.reset();
  judge();
  EXPECT_THAT(report.warnings,
              ElementsAre("primary category reads as unset (often wrong; not a blocker)",
                          "MISSING_METADATA products will not ship: d1",
                          "READY_TO_SUBMIT products must be submitted with this version in App Store Connect: p1, p2",
                          "2 field(s) contain an em or en dash", "iPad orientations missing ..."));
  EXPECT_TRUE(report.ready);
}

}  // namespace
}  // namespace cvn::release
