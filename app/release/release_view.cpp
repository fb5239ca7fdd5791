/*
 * Builds the release screen, loads its readiness report in the background and turns each of the
 * five actions into a plan job. A load runs in two steps: the report first, then, only if that
 * worked, a check for submissions that could be withdrawn. An action goes through run(), which
 * marks the screen busy and does the planning on a worker, and ends in finishPlan() back on the
 * screen. The handlers write to the same few state fields, and refresh() derives the state of the
 * buttons, error line and busy line from them, so a change to a field must be followed by a call
 * to it.
 */
#include "app/release/release_view.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/model/plan_job.h"
#include "app/release/build_picker_sheet.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/release/preflight_report_rules.h"
#include "app/release/preflight_report_view.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "core/products/product_submission.h"
#include "core/release/preflight.h"

namespace cvn::app {
namespace {

using Report = Loadable<release::PreflightReport>;

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// An unknown answer compares unequal to false, so it gets the text of the usable button, matching
// refresh(), which leaves the button enabled in that case.
QString withdrawHelp(const std::optional<bool>& withdrawable) {
  return withdrawable == false ? QStringLiteral("No submission is waiting for review")
                               : QStringLiteral("Cancel the review submission that is waiting or ready");
}

}  // namespace

ReleaseView::ReleaseView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  setObjectName(QStringLiteral("releaseView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  buttonRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(buttonRow_);
  // This button needs no member: unlike its neighbours it is never switched on or off by itself,
  // only together with the whole row.
  QPushButton* create = button(QStringLiteral("Create Next Version…"), "createVersionButton", buttonRow_);
  renameButton_ = button(QStringLiteral("Rename Version…"), "renameButton", buttonRow_);
  attachButton_ = button(QStringLiteral("Attach Build…"), "attachButton", buttonRow_);
  withdrawButton_ = button(QStringLiteral("Withdraw Submission…"), "withdrawButton", buttonRow_);
  submitButton_ = button(QStringLiteral("Submit for Review…"), "submitButton", buttonRow_);
  submitButton_->setDefault(true);  // the prominent style
  create->setToolTip(QStringLiteral("Plan the next version of the app"));
  renameButton_->setToolTip(QStringLiteral("Plan a new version string for the version being prepared"));
  attachButton_->setToolTip(QStringLiteral("Plan attaching an uploaded build to the version"));
  submitButton_->setToolTip(QStringLiteral("Check the version and plan its submission for App Review"));

  errorLine_ = new ErrorLine(buttonRow_);
  busyIndicator_ = new BusyLine(buttonRow_);
  busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));

  // The first four wrap onto a further line where the pane is narrower than the row (larger text
  // in a small window), so that no button is ever squeezed below its text.
  auto* leading = new QWidget(buttonRow_);
  auto* flow = new FlowLayout(leading, row->spacing(), row->spacing());
  flow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* item : {create, renameButton_, attachButton_, withdrawButton_}) flow->addWidget(item);
  row->addWidget(leading);
  row->addStretch(1);
  // The error line gets stretch 2 against 1 for the blank space, so it takes the larger share of
  // the spare width.
  row->addWidget(errorLine_, 2);
  row->addWidget(busyIndicator_);
  row->addWidget(submitButton_);

  QFrame* headerLine = divider(this);

  auto* contentArea = new QWidget(this);
  contentLayout_ = new QVBoxLayout(contentArea);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(buttonRow_);
  layout->addWidget(headerLine);
  layout->addWidget(contentArea, 1);

  connect(create, &QPushButton::clicked, this, [this] { showVersionSheet(VersionPrompt::create()); });
  connect(renameButton_, &QPushButton::clicked, this, [this] {
    // The prompt starts from the version in the report as it is at the moment of the click, so
    // without a loaded report that names a version nothing opens.
    if (const auto* report = report_.value(); report && report->version) showVersionSheet(VersionPrompt::rename(*report->version));
  });
  connect(attachButton_, &QPushButton::clicked, this, &ReleaseView::showBuildPicker);
  connect(withdrawButton_, &QPushButton::clicked, this, &ReleaseView::planWithdraw);
  connect(submitButton_, &QPushButton::clicked, this, &ReleaseView::planSubmit);
  // Changes of other catalogue fields do not affect the report. While the load task is not active
  // the change is ignored too, because showEvent() reads the current platform when it starts the
  // task.
  connect(&model_.catalogue(), &CatalogueModel::changed, this, [this](CatalogueModel::Field field) {
    if (field != CatalogueModel::Field::platform || !loadTask_.isActive()) return;
    // Another platform: the running load is cancelled and writes nothing; a new one starts.
    loadTask_.start(model_.catalogue().platform(), [this](std::stop_token stop) { startLoad(std::move(stop)); });
  });

  // The content area must hold something before the first event arrives. showContent() puts up the
  // progress panel, as no report exists yet, and refresh() then sets the buttons to match.
  showContent();
  refresh();
}

// Stops loads begun by reload(), which carry this token and not that of loadTask_. Their callbacks
// test the token before touching the screen.
ReleaseView::~ReleaseView() { lifetime_.request_stop(); }

void ReleaseView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadTask_.start(model_.catalogue().platform(), [this](std::stop_token stop) { startLoad(std::move(stop)); });
}

void ReleaseView::reload() { startLoad(lifetime_.get_token()); }

// Runs one load on behalf of the given token, whether it comes from loadTask_ or from reload(). A
// missing account ends it at once as a failed report, before any worker starts.
void ReleaseView::startLoad(std::stop_token stop) {
  // A loaded report stays visible during a reload; from any other state, such as failed, the
  // progress panel appears.
  if (report_.state() != Report::State::loaded) setReport(Report::loading());
  SelectedClient selected;
  try {
    selected = selectedClient(model_.accounts());
  } catch (...) {
    setReport(Report::failed(errorMessage(std::current_exception())));
    return;
  }
  const api::Platform platform = model_.catalogue().platform();
  // A result is written only while its load stands and the platform is still the one it read.
  auto current = [this, stop, platform] { return !stop.stop_requested() && model_.catalogue().platform() == platform; };
  // The worker gets its own copies of the client, app ID and platform and never touches the
  // widget, which belongs to the GUI thread.
  runInBackground<release::PreflightReport>(
      stop,
      [client = selected.client, appID = app_.id, platform](std::stop_token stop) {
        return release::Preflight::report(appID, platform, std::nullopt, std::nullopt, *client, stop);
      },
      Done<release::PreflightReport>(this, [this, current, stop, client = selected.client](
                                               const Outcome<release::PreflightReport>& outcome) {
        // Without this test a late answer for the previous platform could replace the report of
        // the one now chosen, and a second request would follow for nothing.
        if (!current()) return;
        if (!outcome.ok()) {
          setReport(Report::failed(errorMessage(outcome.error())));
          return;
        }
        // The report is shown before the second request starts, so the user need not wait for the
        // withdrawal check. The earlier withdrawable_ value stays in force until that check
        // answers.
        setReport(Report::loaded(outcome.value()));
        const api::Platform platform = model_.catalogue().platform();
        runInBackground<std::size_t>(
            stop,
            [client, appID = app_.id, platform](std::stop_token stop) {
              return products::SubmissionCancel::withdrawable(*client, appID, platform, stop);
            },
            Done<std::size_t>(this, [this, stop](const Outcome<std::size_t>& count) {
              if (stop.stop_requested()) return;
              // A failed check is no answer, silently.
              withdrawable_ = count.ok() ? std::optional<bool>(count.value() > 0) : std::nullopt;
              refresh();
            }));
      }));
}

// Common start of the five actions. The old error is cleared and the row disabled before the job
// starts, so that the buttons cannot start a second action while this one is running.
void ReleaseView::run(const QString& busyText, PlanWork work) {
  busy_ = busyText;
  error_.reset();
  refresh();
  // The plan still reaches the review queue after the screen is gone; only this screen's part of
  // the end is dropped.
  runPlan<PlanBack>(
      model_,
      {.appID = app_.id,
       .screen = this,
       .onApplied =
           [screen = QPointer<ReleaseView>(this)](const changes::ApplyReport&) {
             // A plan may be applied long after it was queued, when this screen may already be
             // deleted, so the guarded pointer is tested first. Applying changes what the report
             // describes, hence the reload.
             if (screen) screen->reload();
           }},
      [work = std::move(work)](const PlanInputs& inputs, std::stop_token stop) {
        // This part runs on the worker, so it captures only the work and not the screen. It splits
        // the result: change set, title, notes and notice go into the general plan, while error
        // and report travel in PlanBack.
        ReleasePlans::Result result = work(inputs, stop);
        PlanResult<PlanBack> plan;
        plan.changeSet = std::move(result.changeSet);
        plan.display.title = std::move(result.title);
        plan.display.notes = std::move(result.notes);
        plan.notice = std::move(result.notice);
        plan.extra = PlanBack{std::move(result.error), std::move(result.report), inputs.platform};
        return plan;
      },
      [this](const Outcome<PlanEnd<PlanBack>>& end) { finishPlan(end); });
}

// Brings the screen up to date in a fixed order: the report, then the error and the end of the
// busy state, and the notice last, so that the alert opens over a screen that is already usable
// again.
void ReleaseView::finishPlan(const Outcome<PlanEnd<PlanBack>>& end) {
  std::optional<QString> error;
  std::optional<QString> notice;
  try {
    // A failed job surfaces here as an exception, so failures of the planning and refusals from
    // the submission check end in the same error line.
    const PlanEnd<PlanBack>& ended = end.value();
    // The submission check's report of a platform no longer shown stays off screen: the version it
    // names would be what Rename and Attach act on.
    if (ended.extra.report && model_.catalogue().platform() == ended.extra.platform) {
      setReport(Report::loaded(*ended.extra.report));
    }
    notice = ended.notice;
    error = ended.extra.error;
  } catch (...) {
    error = errorMessage(std::current_exception());
  }
  if (error) error_ = error;
  busy_.reset();
  refresh();
  if (notice) setNotice(notice);
}

void ReleaseView::planCreateVersion(std::optional<std::string> version) {
  run(QStringLiteral("Planning…"), [version = std::move(version)](const PlanInputs& c, std::stop_token stop) {
    return ReleasePlans::create(
        release::Versions::planCreate(*c.client, c.accountKeyID, c.appID, c.platform, version, c.now, stop));
  });
}

void ReleaseView::planRename(std::string version) {
  run(QStringLiteral("Planning…"), [version = std::move(version)](const PlanInputs& c, std::stop_token stop) {
    // The version is used twice, for the plan and for the title or notice, so it must not be moved
    // into either call.
    return ReleasePlans::rename(
        release::Versions::planRename(*c.client, c.accountKeyID, c.appID, c.platform, version, c.now, stop), version);
  });
}

void ReleaseView::planAttachBuild(std::string buildNumber) {
  run(QStringLiteral("Planning…"), [buildNumber = std::move(buildNumber)](const PlanInputs& c, std::stop_token stop) {
    return ReleasePlans::attach(
        release::BuildAttach::plan(*c.client, c.accountKeyID, c.appID, c.platform, buildNumber, c.now, stop),
        buildNumber);
  });
}

void ReleaseView::planWithdraw() {
  run(QStringLiteral("Planning…"), [](const PlanInputs& c, std::stop_token stop) {
    return ReleasePlans::withdraw(
        products::SubmissionCancel::plan(*c.client, c.accountKeyID, c.appID, c.platform, c.now, stop));
  });
}

void ReleaseView::planSubmit() {
  run(QStringLiteral("Checking…"), [](const PlanInputs& c, std::stop_token stop) {
    // The default options are used, and platform::sleepFor is handed in as the way to wait, so
    // waiting happens on the worker and does not block the screen.
    return ReleasePlans::submit(release::Submit::plan(*c.client, c.accountKeyID, c.appID, c.platform,
                                                      release::Submit::Options{}, c.now, platform::sleepFor, stop));
  });
}

void ReleaseView::showVersionSheet(VersionPrompt prompt) {
  // The stored prompt doubles as the guard against a second sheet, which the placeholder's button
  // could otherwise open beside the one from the row.
  if (versionPrompt_) return;  // one version sheet at a time
  versionPrompt_ = prompt;
  // Read before the prompt is moved into the sheet, since the callback needs the kind after that.
  const bool creating = prompt.kind == VersionPrompt::Kind::create;
  auto* sheet = new VersionSheet(std::move(prompt), [this, creating](std::optional<std::string> text) {
    if (creating) {
      planCreateVersion(std::move(text));
    } else {
      planRename(text.value_or(""));
    }
  }, this);
  // The finished signal comes on acceptance and on cancelling alike, so the guard is released
  // either way. open() returns at once, which is why this cannot simply follow it.
  connect(sheet, &QDialog::finished, this, [this] { versionPrompt_.reset(); });
  sheet->open();
}

void ReleaseView::showBuildPicker() {
  const auto* report = report_.value();
  // The picker needs a version to attach to, so without a loaded report naming one it does not
  // open; nor does it while another picker is up.
  if (choosingBuild_ || report == nullptr || !report->version) return;
  choosingBuild_ = true;
  auto* sheet = new BuildPickerSheet(model_.accounts(), model_.catalogue(), app_, *report->version,
                                     [this](const std::string& number) { planAttachBuild(number); }, this);
  connect(sheet, &QDialog::finished, this, [this] { choosingBuild_ = false; });
  sheet->open();
}

void ReleaseView::setReport(Report report) {
  report_ = std::move(report);
  showContent();
  refresh();
}

// Setting a notice opens the alert, and setting none closes one that is still open. The alert
// pointer is a QPointer, so it reads as null once the box has been deleted.
void ReleaseView::setNotice(std::optional<QString> notice) {
  notice_ = std::move(notice);
  if (notice_) {
    // However the alert goes away, the notice goes with it.
    showNothingToDo(alert_, *this, *notice_, [this] {
      notice_.reset();
      emit stateChanged();
    });
  } else if (alert_) {
    alert_->close();
  }
  emit stateChanged();
}

// Replaces the whole content widget to suit the report's state. The old one is hidden at once but
// deleted later, because this can run inside a click on its own button: "Try Again" calls
// reload(), which from the failed state comes straight back here. Deleting it directly would
// destroy the button while its signal is still being delivered.
void ReleaseView::showContent() {
  if (content_ != nullptr) {
    content_->hide();
    content_->deleteLater();
  }
  switch (report_.state()) {
    case Report::State::idle:
    case Report::State::loading: {
      content_ = progressPanel(QStringLiteral("Checking release readiness…"), this);
      content_->setObjectName(QStringLiteral("reportLoading"));
      break;
    }
    case Report::State::failed: {
      auto* failed = new EmptyStateView(QStringLiteral("Could not check the release"), "exclamationmark.triangle",
                                        *report_.failure(), QStringLiteral("Try Again"), this);
      failed->setObjectName(QStringLiteral("reportFailed"));
      connect(failed->actionButton(), &QPushButton::clicked, this, &ReleaseView::reload);
      content_ = failed;
      break;
    }
    case Report::State::loaded: {
      const release::PreflightReport& report = *report_.value();
      // Here a loaded report has no version to judge, so the recent versions are listed with an
      // offer to create the next one. That button lies outside the row and stays usable while an
      // action is busy.
      if (report.nothingToSubmit) {
        auto* empty = new EmptyStateView(QStringLiteral("No version in preparation"), "shippingbox",
                                         PreflightReportTexts::recentVersionsText(report),
                                         QStringLiteral("Create Next Version…"), this);
        empty->setObjectName(QStringLiteral("nothingToSubmit"));
        connect(empty->actionButton(), &QPushButton::clicked, this,
                [this] { showVersionSheet(VersionPrompt::create()); });
        content_ = empty;
      } else {
        content_ = new PreflightReportView(report, this);
      }
      break;
    }
  }
  contentLayout_->addWidget(content_);
}

// Disabling the row disables its buttons without losing their own settings, so each returns to its
// proper state when the work ends. For instance, with no version loaded, Rename stays disabled
// after busy_ is cleared. The change signal comes last, when fields and widgets agree.
void ReleaseView::refresh() {
  const auto* report = report_.value();
  const bool hasVersion = report != nullptr && report->version.has_value();
  buttonRow_->setEnabled(!busy_);
  renameButton_->setEnabled(hasVersion);
  attachButton_->setEnabled(hasVersion);
  submitButton_->setEnabled(hasVersion);
  // Only a definite false disables the button; an unknown answer, before the first check or after
  // a failed one, leaves it enabled.
  withdrawButton_->setEnabled(withdrawable_ != false);
  withdrawButton_->setToolTip(withdrawHelp(withdrawable_));
  errorLine_->setError(error_);
  busyIndicator_->setWork(busy_);
  emit stateChanged();
}

}  // namespace cvn::app
