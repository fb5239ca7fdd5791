/*
 * Checks the report texts by filling in plain report structs and comparing exact strings, with no
 * widgets involved. Each test starts from a default report, so the fallback texts are covered
 * first and fields are then set step by step.
 */
#include "app/release/preflight_report_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
namespace Texts = PreflightReportTexts;
using release::PreflightReport;

// The number is fixed at 42, so the cases differ only in state, expiry and attachment.
PreflightReport::BuildCheck build(bool attached, bool expired, std::string state = "VALID") {
  return {.number = "42", .state = std::move(state), .expired = expired, .attached = attached};
}

TEST(PreflightReportTexts, SummaryAndBuildRows) {
  PreflightReport report;
  EXPECT_EQ(Texts::versionTitle(report), "Version ?");
  EXPECT_EQ(Texts::stateText(report), "");
  report.version = "2.5";
  report.versionState = "PREPARE_FOR_SUBMISSION";
  EXPECT_EQ(Texts::versionTitle(report), "Version 2.5");
  EXPECT_EQ(Texts::stateText(report), "Prepare For Submission");

  // The cases cover no build, each attachment state, and expiry both with and without attachment;
  // the text pins the order of the parts.
  const struct {
    std::optional<PreflightReport::BuildCheck> build;
    const char* text;
  } cases[] = {
      {std::nullopt, "None uploaded for this version"},
      {build(true, false), "42, Valid, attached"},
      {build(true, true), "42, Valid, attached, expired"},
      {build(false, true, "PROCESSING"), "42, Processing, not attached, expired"},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts::buildText(c.build), c.text);
}

TEST(PreflightReportTexts, CheckGroupsCountTheirChecksOnly) {
  PreflightReport::Checks checks;
  // Build gets one of its two checks and Store listing none, while Distribution gets all three
  // below. That yields "1 of 2", "0 of 2" and "3 of 3".
  checks.buildAttached = true;
  // Set although no group counts it: Store listing must still report two checks, not three.
  checks.primaryCategory = "PRODUCTIVITY";
  checks.priceSchedule = checks.ageRating = checks.reviewContact = true;
  const auto groups = Texts::checkGroups(checks);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].title, "Build");
  EXPECT_EQ(groups[0].countText(), "1 of 2");
  EXPECT_FALSE(groups[0].allPassed());
  EXPECT_EQ(groups[1].title, "Store listing");
  EXPECT_EQ(groups[1].countText(), "0 of 2");
  EXPECT_EQ(groups[2].title, "Distribution");
  EXPECT_EQ(groups[2].countText(), "3 of 3");
  EXPECT_TRUE(groups[2].allPassed());
  EXPECT_EQ(groups[1].items[1].title, "Every locale has What's New");
  EXPECT_EQ(Texts::primaryCategoryText(checks), "Productivity");
  checks.primaryCategory.reset();
  EXPECT_EQ(Texts::primaryCategoryText(checks), "Not set");
}

TEST(PreflightReportTexts, RowsOfLocalesDashesAndProducts) {
  PreflightReport::LocaleCheck locale;
  EXPECT_EQ(Texts::screenshotsText(locale), "");
  // Zero is a known count and must show, unlike the absent one above.
  locale.screenshots = 0;
  EXPECT_EQ(Texts::screenshotsText(locale), "0 screenshots");
  EXPECT_EQ(Texts::dashText({.locale = "de-DE", .field = "promotional_text"}), "de-DE: Promotional Text");

  PreflightReport report;
  // Drafts are filled in before pending products, yet the pending row must come first in the
  // result.
  report.draftIAPs = {"com.acme.tips"};
  report.pendingIAPs = {"com.acme.pro"};
  const auto rows = Texts::iapRows(report);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "com.acme.pro: ready to submit with this version");
  EXPECT_FALSE(rows[0].draft);
  EXPECT_EQ(rows[1].text, "com.acme.tips: missing metadata");
  EXPECT_TRUE(rows[1].draft);
}

TEST(PreflightReportTexts, RecentVersionsNamesAtMostFour) {
  PreflightReport report;
  // The text does not depend on this flag; it is read from the versions alone.
  report.nothingToSubmit = true;
  EXPECT_EQ(Texts::recentVersionsText(report), "Recent versions: ");
  // The list is now present but empty, a different case from the absent one above with the same
  // text.
  report.versions.emplace();
  EXPECT_EQ(Texts::recentVersionsText(report), "Recent versions: ");
  // Seven entries, so the last three must be dropped. The second one's state is then changed to
  // "?", which has to come through unaltered.
  for (const char* version : {"2.3", "2.2", "2.1", "2.0", "1.9", "1.8", "1.7"})
    report.versions->push_back({version, "READY_FOR_SALE"});
  (*report.versions)[1].state = "?";
  EXPECT_EQ(Texts::recentVersionsText(report),
            "Recent versions: 2.3 (Ready For Sale), 2.2 (?), 2.1 (Ready For Sale), 2.0 (Ready For Sale)");
}

}  // namespace
}  // namespace cvn::app
