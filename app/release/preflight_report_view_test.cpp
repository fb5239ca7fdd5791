/*
 * Builds the view from hand-made reports, without showing a window or loading data, and inspects
 * its labels. Section contents are checked through the collected label texts, while the summary
 * and the counts are found by object name. One test covers a default report and the other a filled
 * one.
 */
#include "app/release/preflight_report_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>

#include "app/widgets/semantic_colors.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {
using release::PreflightReport;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Labels that hold only an icon add empty strings, so tests look for texts within this list and do
// not compare it as a whole.
QStringList texts(const QWidget& view) {
  QStringList out;
  for (const QLabel* label : view.findChildren<QLabel*>()) out << label->text();
  return out;
}

QColor textColor(const QWidget& view, const QString& name) {
  const auto* label = view.findChild<QLabel*>(name);
  // A missing label gives an invalid colour, so the comparison fails without a null pointer being
  // followed.
  return label ? label->palette().color(QPalette::WindowText) : QColor();
}

TEST(PreflightReportView, ABareReportShowsOnlyItsSummary) {
  PreflightReport report;
  PreflightReportView view(report);
  EXPECT_EQ(view.findChild<QLabel*>("reportVersion")->text(), "Version ?");
  EXPECT_EQ(view.findChild<QLabel*>("reportBuild")->text(), "None uploaded for this version");
  // A default report has no next build number, so the row itself must be absent, not just blank.
  EXPECT_EQ(view.findChild<QLabel*>("reportNextBuild"), nullptr);
  const QStringList shown = texts(view);
  EXPECT_THAT(shown, Contains("Not ready to submit"));
  for (const char* section : {"Blockers", "Warnings", "Store listing", "Distribution", "Primary category", "Locales",
                              "Dashes in copy", "In-app purchases"})
    EXPECT_THAT(shown, Not(Contains(section))) << section;
  // The count labels are made along with the check groups, so without checks there are none.
  EXPECT_EQ(view.findChild<QLabel*>("checkCount:Build"), nullptr);
}

TEST(PreflightReportView, AFullReportShowsEverySectionInItsColours) {
  PreflightReport report;
  report.version = "2.5";
  report.versionState = "PREPARE_FOR_SUBMISSION";
  report.ready = true;
  report.build = PreflightReport::BuildCheck{.number = "42", .state = "VALID", .attached = true};
  report.nextBuild = release::NextBuild{.nextBuild = "43"};
  // The two listing checks are left unset, which gives Store listing "0 of 2" in red beside two
  // groups that pass in full.
  report.checks = PreflightReport::Checks{.buildAttached = true, .exportCompliance = true, .ageRating = true,
                                          .priceSchedule = true, .reviewContact = true};
  report.warnings = {"No What's New in ja"};
  // The first locale has a count of zero, which must still be shown. The second has a code without
  // a display name and must appear as "qq-ZZ".
  report.localizations = {{.locale = "de-DE", .hasDescription = true, .screenshots = 0}, {.locale = "qq-ZZ"}};
  report.dashes = {{.locale = "en-US", .field = "whats_new"}};
  report.draftIAPs = {"com.acme.tips"};
  PreflightReportView view(report);

  EXPECT_THAT(texts(view), IsSupersetOf({QString("Version 2.5"), QString("Ready to submit"),
                                         QString("Prepare For Submission"), QString("42, Valid, attached"),
                                         QString("43"), QString("Warnings"), QString("No What's New in ja"),
                                         QString("Not set"), QString("0 screenshots"), QString("qq-ZZ"),
                                         QString("en-US: Whats New"), QString("com.acme.tips: missing metadata")}));
  EXPECT_THAT(texts(view), Not(Contains("Blockers")));
  // The expected colours are resolved from the view's own palette, so the test holds in light and
  // dark themes.
  const QPalette palette = view.palette();
  EXPECT_EQ(textColor(view, "checkCount:Build"), semanticColor(SemanticColor::secondary, palette));
  EXPECT_EQ(view.findChild<QLabel*>("checkCount:Store listing")->text(), "0 of 2");
  EXPECT_EQ(textColor(view, "checkCount:Store listing"), semanticColor(SemanticColor::red, palette));
  EXPECT_EQ(view.findChild<QLabel*>("checkCount:Distribution")->text(), "3 of 3");
  // A set size keeps the layout in the picture from depending on the default size.
  view.resize(640, 760);
  testing::saveScreenshot(view, "preflight-report");
}

}  // namespace
}  // namespace cvn::app
