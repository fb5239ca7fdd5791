/*
 * Drives a real PrivacySettings widget with clicks and compares its switch and error line with
 * what the preferences file holds. Each test gets a temporary folder from the fixture, and child
 * widgets are found by object name, so renaming them in the pane breaks the tests.
 */
#include "app/settings/privacy_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QCheckBox>
#include <QLabel>

#include "app/testing/screenshot.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

class PrivacySettingsTest : public ::testing::Test {
 protected:
  // Builds a new object on the same path each call, so the pane and the checks have the path in
  // common, not an instance.
  platform::Preferences preferences() const { return platform::Preferences(folder.path() / "preferences.json"); }
  static QCheckBox& toggle(PrivacySettings& pane) { return *pane.findChild<QCheckBox*>("sendErrorReports"); }

  cvn::testing::TemporaryFolder folder;
};

TEST_F(PrivacySettingsTest, FreshInstallationIsOnAndEachSwitchIsStoredAtOnceForTheNextWindow) {
  {
    PrivacySettings pane(preferences());
    EXPECT_TRUE(toggle(pane).isChecked());
    EXPECT_FALSE(preferences().getBool("errorReports").has_value());  // showing writes nothing

    toggle(pane).click();
    EXPECT_EQ(preferences().getBool("errorReports"), false);
  }
  PrivacySettings reopened(preferences());
  EXPECT_FALSE(toggle(reopened).isChecked());
  // Switching back on stores an explicit true; the entry is not removed.
  toggle(reopened).click();
  EXPECT_EQ(preferences().getBool("errorReports"), true);
}

TEST_F(PrivacySettingsTest, ShowsTheStoredPreferenceWhateverTheEnvironmentSays) {
  preferences().setBool("errorReports", false);
  ::setenv("CVN_ERROR_REPORTS", "1", 1);
  PrivacySettings pane(preferences());
  ::unsetenv("CVN_ERROR_REPORTS");
  EXPECT_FALSE(toggle(pane).isChecked());
}

TEST_F(PrivacySettingsTest, AnUnwritablePreferencesFileShowsTheErrorAndTheStoredState) {
  std::ofstream(folder.path() / "preferences.json") << "{ not json";
  PrivacySettings pane(preferences());
  ASSERT_TRUE(toggle(pane).isChecked());  // unreadable reads as nothing stored

  toggle(pane).click();
  // The pane is never shown, so isVisible() would be false regardless; isHidden() tells whether
  // the label itself was hidden.
  auto* error = pane.findChild<QLabel*>("error");
  EXPECT_FALSE(error->isHidden());
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_TRUE(toggle(pane).isChecked());  // nothing was stored
}

TEST_F(PrivacySettingsTest, Screenshot) {
  PrivacySettings pane(preferences());
  pane.resize(620, 460);
  testing::saveScreenshot(pane, "settings-privacy");
}

}  // namespace
}  // namespace cvn::app
