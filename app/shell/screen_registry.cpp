#include "app/shell/screen_registry.h"

#include <cstddef>
#include <utility>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"

namespace cvn::app {

namespace {

// The arrays are sized from allAppSections and allSettingsPanes, so a new enum value must be
// listed there too, and the values must run from 0 without gaps, or an index could fall outside.
std::size_t indexOf(AppSection section) { return static_cast<std::size_t>(section); }
std::size_t indexOf(SettingsPane pane) { return static_cast<std::size_t>(pane); }

// A stand-in for a screen nobody registered: it names the screen, so a person sees what is missing.
QWidget* placeholder(const QString& name, const QString& objectName, QWidget* parent) {
  auto* view = new EmptyStateView(name, "app.dashed", QStringLiteral("This screen is not available yet."), {}, parent);
  view->setObjectName(objectName);
  return view;
}

// The plan sheet until the real one is registered: the plan's title and item count, Apply (once,
// through the model) and Close.
QWidget* placeholderPlanSheet(AppModel& model, const PlannedChange& planned, QDialog& sheet) {
  auto* view = new QWidget(&sheet);
  view->setObjectName(QStringLiteral("placeholder-plan"));
  auto* layout = new QVBoxLayout(view);
  auto* heading = new QLabel(QString::fromStdString(planned.title), view);
  // Plain text keeps a title that contains < or & from being read as markup.
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  const auto items = static_cast<qlonglong>(planned.changeSet.items.size());
  // 1 gives "1 change", while 0 and 2 give "0 changes" and "2 changes".
  auto* summary = new QLabel(QString::number(items) + (items == 1 ? QStringLiteral(" change") : QStringLiteral(" changes")), view);
  layout->addWidget(summary);
  auto* outcome = new QLabel(view);
  outcome->setObjectName(QStringLiteral("applyOutcome"));
  outcome->setTextFormat(Qt::PlainText);
  outcome->setWordWrap(true);
  layout->addWidget(outcome);
  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(view);
  QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  apply->setObjectName(QStringLiteral("apply"));
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("close"));
  layout->addWidget(buttons);
  // Close is the button that ends the dialog; after Apply the sheet stays open so the outcome can
  // be read.
  QObject::connect(close, &QPushButton::clicked, &sheet, &QDialog::reject);
  // planned is captured by copy because the caller's object may be gone when the button is
  // pressed; model is captured by reference and has to outlive the sheet. With view as the
  // context, the connection ends when the content is destroyed.
  QObject::connect(apply, &QPushButton::clicked, view, [&model, planned, apply, outcome, view] {
    // Nothing here enables the button again, not even a failure, so one sheet starts its plan at
    // most once.
    apply->setEnabled(false);
    outcome->setText(QStringLiteral("Applying…"));
    model.plans().apply(planned, Done<changes::ApplyReport>(view, [outcome](const Outcome<changes::ApplyReport>& result) {
      // value() is called inside the try so that a failure it throws ends up as text in the
      // outcome label instead of leaving the callback.
      try {
        const changes::ApplyReport& report = result.value();
        outcome->setText(QStringLiteral("Applied %1, skipped %2, failed %3.")
                             .arg(report.applied.size())
                             .arg(report.skipped.size())
                             .arg(report.failed.size()));
      } catch (...) {
        outcome->setText(errorMessage(std::current_exception()));
      }
    }));
  });
  return view;
}

}  // namespace

QString title(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::accounts: return QStringLiteral("Accounts");
    case SettingsPane::translation: return QStringLiteral("Translation");
    case SettingsPane::commandLine: return QStringLiteral("Command Line");
    case SettingsPane::privacy: return QStringLiteral("Privacy");
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new pane is not handled.
  return {};
}

const char* symbolName(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::accounts: return "person.crop.circle";
    case SettingsPane::translation: return "character.bubble";
    case SettingsPane::commandLine: return "terminal";
    case SettingsPane::privacy: return "hand.raised";
  }
  return "";
}

void ScreenRegistry::registerSection(AppSection section, AppScreenFactory factory) {
  sections_[indexOf(section)] = std::move(factory);
}
void ScreenRegistry::registerReviewsInbox(ScreenFactory factory) { reviewsInbox_ = std::move(factory); }
void ScreenRegistry::registerPlanSheet(PlanSheetFactory factory) { planSheet_ = std::move(factory); }
void ScreenRegistry::registerOnboarding(ScreenFactory factory) { onboarding_ = std::move(factory); }
void ScreenRegistry::registerSettingsPane(SettingsPane pane, ScreenFactory factory) {
  settingsPanes_[indexOf(pane)] = std::move(factory);
}

QWidget* ScreenRegistry::makeSection(AppSection section, AppModel& model, const client::AppRef& app,
                                     QWidget* parent) const {
  if (const auto& factory = sections_[indexOf(section)]) return factory(model, app, parent);
  return placeholder(title(section), QStringLiteral("placeholder-") + rawValue(section), parent);
}

QWidget* ScreenRegistry::makeReviewsInbox(AppModel& model, QWidget* parent) const {
  if (reviewsInbox_) return reviewsInbox_(model, parent);
  return placeholder(QStringLiteral("Reviews Inbox"), QStringLiteral("placeholder-inbox"), parent);
}

QWidget* ScreenRegistry::makePlanSheet(AppModel& model, const PlannedChange& planned, QDialog& sheet) const {
  if (planSheet_) return planSheet_(model, planned, sheet);
  return placeholderPlanSheet(model, planned, sheet);
}

QWidget* ScreenRegistry::makeOnboarding(AppModel& model, QWidget* parent) const {
  if (onboarding_) return onboarding_(model, parent);
  return placeholder(QStringLiteral("Welcome to Corvane"), QStringLiteral("placeholder-onboarding"), parent);
}

QWidget* ScreenRegistry::makeSettingsPane(SettingsPane pane, AppModel& model, QWidget* parent) const {
  if (const auto& factory = settingsPanes_[indexOf(pane)]) return factory(model, parent);
  // The object name takes the shown title, spaces included, as in "placeholder-settings-Command
  // Line", so changing a pane's title changes this name as well.
  return placeholder(title(pane), QStringLiteral("placeholder-settings-") + title(pane), parent);
}

}  // namespace cvn::app
