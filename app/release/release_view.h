#pragma once
// ReleaseView: the release section of one app. It loads the readiness report of the version that
// would be submitted next on the platform chosen in the main window (again whenever that platform
// changes), shows it (or the recent versions when nothing is in preparation), learns after each
// load whether a review submission could be withdrawn, and offers the five release actions: create
// the next version, rename the version in preparation, attach a build, withdraw the waiting
// submission, submit for App Review. Each action asks the core for a plan on a worker thread and
// hands it to AppModel for review, or says "Nothing to do"; the screen never writes to App Store
// Connect. A plan still reaches the review queue when the screen is gone; what it would have shown
// on the screen is dropped. GUI thread only.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/model/outcome.h"
#include "app/model/plan_job.h"
#include "app/release/release_rules.h"
#include "app/model/scoped_task.h"
#include "app/release/version_sheet.h"
#include "core/api/version_state.h"
#include "core/client/app_resolver.h"
#include "core/release/preflight_report.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class BuildPickerSheet;
class BusyLine;
class ErrorLine;

class ReleaseView : public QWidget {
  Q_OBJECT

 public:
  using VersionPrompt = cvn::app::VersionPrompt;

  // Named objects: the buttons "createVersionButton", "renameButton", "attachButton",
  // "withdrawButton", "submitButton"; "errorLine", "busyIndicator", "reportLoading",
  // "preflightReport"; the placeholders are EmptyStateViews named "reportFailed" and
  // "nothingToSubmit".
  ReleaseView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);
  ~ReleaseView() override;

  const Loadable<release::PreflightReport>& report() const { return report_; }
  const std::optional<QString>& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& notice() const { return notice_; }
  const std::optional<bool>& withdrawable() const { return withdrawable_; }

  // Reloads the report, then the withdrawable check, in a load of its own (as "Try Again" and an
  // applied plan do). A loaded report stays on screen meanwhile.
  void reload();

  // The actions, each shown busy until its plan is handed over or refused.
  void planCreateVersion(std::optional<std::string> version);
  void planRename(std::string version);
  void planAttachBuild(std::string buildNumber);
  void planWithdraw();
  void planSubmit();

  // The sheets, as the buttons open them.
  void showVersionSheet(VersionPrompt prompt);
  void showBuildPicker();

 signals:
  // After any of report, busy, error, notice or withdrawable changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What a plan gives back to the screen beside the plan itself.
  struct PlanBack {
    std::optional<QString> error;  // the submission's refusal
    std::optional<release::PreflightReport> report;  // the readiness report the submission check made
    api::Platform platform = api::Platform::iOS;  // the platform the plan was made for
  };
  using PlanWork = std::function<ReleasePlans::Result(const PlanInputs&, std::stop_token)>;

  void startLoad(std::stop_token stop);
  void run(const QString& busyText, PlanWork work);
  // How a plan ended for the screen (its plan, if any, already queued).
  void finishPlan(const Outcome<PlanEnd<PlanBack>>& end);

  void setReport(Loadable<release::PreflightReport> report);
  void setNotice(std::optional<QString> notice);
  void refresh();
  void showContent();

  AppModel& model_;
  client::AppRef app_;

  Loadable<release::PreflightReport> report_;
  std::optional<QString> busy_;
  std::optional<QString> error_;
  std::optional<QString> notice_;
  std::optional<bool> withdrawable_;
  std::optional<VersionPrompt> versionPrompt_;
  bool choosingBuild_ = false;

  // The load keyed by the platform; other loads end with the screen.
  ScopedTask<api::Platform> loadTask_;
  std::stop_source lifetime_;

  QWidget* buttonRow_ = nullptr;
  QPushButton* renameButton_ = nullptr;
  QPushButton* attachButton_ = nullptr;
  QPushButton* withdrawButton_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  BusyLine* busyIndicator_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<QMessageBox> alert_;
};

}  // namespace cvn::app
