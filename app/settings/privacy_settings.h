#pragma once
// PrivacySettings: the Privacy tab of the Settings window, one switch that decides whether error
// and crash reports are sent. It shows and writes the shared preference "errorReports" (absent
// reads as on) at once, with no save step. It never looks at CVN_ERROR_REPORTS or demo mode: those
// decide sending (ErrorReporter), not what the switch shows. GUI thread only.

#include <QWidget>

#include "core/platform/preferences.h"

class QCheckBox;
class QLabel;

namespace cvn::app {

class PrivacySettings : public QWidget {
  Q_OBJECT

 public:
  explicit PrivacySettings(platform::Preferences preferences, QWidget* parent = nullptr);

  // The stored preference; true when nothing (or nothing readable) is stored.
  bool errorReports() const;

 private:
  void write(bool on);

  platform::Preferences preferences_;
  QCheckBox* toggle_;
  QLabel* error_;
};

}  // namespace cvn::app
