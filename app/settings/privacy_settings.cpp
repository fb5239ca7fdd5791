/*
 * A settings page with a single switch that mirrors a stored preference: the constructor fills it
 * through errorReports(), a toggle goes to write(), and when storing fails write() shows the
 * reason and reads the stored value back into the switch.
 */
#include "app/settings/privacy_settings.h"

#include <exception>
#include <string>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/model/error_message.h"
#include "app/widgets/semantic_colors.h"
#include "app/settings/settings_form.h"
#include "app/widgets/plain_label.h"
#include "core/reports/error_reporter.h"

namespace cvn::app {

PrivacySettings::PrivacySettings(platform::Preferences preferences, QWidget* parent)
    : QWidget(parent), preferences_(std::move(preferences)) {
  setObjectName("privacySettings");
  auto* column = new QVBoxLayout(this);
  QFormLayout* rows = addSection(*column, {},
                                 "When something fails or the app crashes, it sends the error message, where in the app "
                                 "it happened, the app and Linux versions and an anonymous ID for this computer."
                                 " Never your API keys or email."
                                 " Also covers the cvn command line tool.",
                                 "privacySection");
  toggle_ = new QCheckBox("Send error reports", this);
  toggle_->setObjectName("sendErrorReports");
  toggle_->setToolTip("Report failures and crashes to the developer so they can be fixed.");
  // Set before toggled is connected below, so opening the page does not write anything.
  toggle_->setChecked(errorReports());
  rows->addRow(toggle_);
  error_ = wrappedLabel({}, this, "error");
  setTextColor(*error_, SemanticColor::red);
  error_->hide();
  column->addWidget(error_);
  column->addStretch();
  connect(toggle_, &QCheckBox::toggled, this, &PrivacySettings::write);
}

bool PrivacySettings::errorReports() const {
  try {
    // With nothing stored, reports count as switched on.
    return preferences_.getBool(std::string(reports::ErrorReporter::settingKey)).value_or(true);
  } catch (...) {
    return true;  // an unreadable file is what the reporter reads as "nothing stored"
  }
}

void PrivacySettings::write(bool on) {
  try {
    preferences_.setBool(std::string(reports::ErrorReporter::settingKey), on);
    // Clears the message of an earlier failed attempt.
    error_->hide();
  } catch (...) {
    // Nothing was stored: show why, and show the switch as it is stored.
    error_->setText(errorMessage(std::current_exception()));
    error_->show();
    // Without the blocker, putting the switch back would emit toggled and call write() again from
    // inside its own error handling, and a second attempt that succeeded would hide the message
    // just shown.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(errorReports());
  }
}

}  // namespace cvn::app
