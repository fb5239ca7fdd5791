#pragma once
// ScreenRegistry: where the screens that the shell shows but does not build come from. The main
// window asks it for the screen of an app's section, the reviews inbox, the content of the plan
// sheet, the first-run walk-through and the Settings panes; each screen's code registers its
// factory once at start-up (registerScreens, app/shell/register_screens.h). What nothing registered yet
// is a placeholder that names the screen, so the shell runs whole while screens are still missing.
//
// Every factory returns a new widget owned by `parent` (or by the sheet); the caller shows it and
// deletes it with its parent. Each call builds a fresh screen with its own initial state. Used on
// the GUI thread only; registration happens before the first window is built.

#include <array>
#include <functional>
#include <optional>

#include <QString>

#include "app/shell/app_section.h"
#include "core/client/app_resolver.h"

class QDialog;
class QWidget;

namespace cvn::app {

class AppModel;
struct PlannedChange;

// The panes of the Settings window, in the order of its tabs.
enum class SettingsPane { accounts, translation, commandLine, privacy };
inline constexpr std::array<SettingsPane, 4> allSettingsPanes = {SettingsPane::accounts, SettingsPane::translation,
                                                                 SettingsPane::commandLine, SettingsPane::privacy};
// "Accounts", "Translation", "Command Line", "Privacy".
QString title(SettingsPane pane);
// The pane tab's symbol name (see Symbols).
const char* symbolName(SettingsPane pane);

class ScreenRegistry {
 public:
  // The screen of one section of `app`; it takes everything else (the account, its client, the
  // platform, the plan queue) from `model`.
  using AppScreenFactory = std::function<QWidget*(AppModel& model, const client::AppRef& app, QWidget* parent)>;
  // A screen built from the model alone: the reviews inbox, the walk-through, a Settings pane.
  using ScreenFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
  // The plan sheet's content, made a child of `sheet`: shows `planned` (keeping its own copy),
  // applies it through the model when the user asks and closes `sheet` when the user is done.
  using PlanSheetFactory = std::function<QWidget*(AppModel& model, const PlannedChange& planned, QDialog& sheet)>;

  // A later registration for the same screen replaces the earlier one.
  void registerSection(AppSection section, AppScreenFactory factory);
  void registerReviewsInbox(ScreenFactory factory);
  void registerPlanSheet(PlanSheetFactory factory);
  void registerOnboarding(ScreenFactory factory);
  void registerSettingsPane(SettingsPane pane, ScreenFactory factory);

  // Each builds the registered screen, else a placeholder.
  QWidget* makeSection(AppSection section, AppModel& model, const client::AppRef& app, QWidget* parent) const;
  QWidget* makeReviewsInbox(AppModel& model, QWidget* parent) const;
  QWidget* makePlanSheet(AppModel& model, const PlannedChange& planned, QDialog& sheet) const;
  QWidget* makeOnboarding(AppModel& model, QWidget* parent) const;
  QWidget* makeSettingsPane(SettingsPane pane, AppModel& model, QWidget* parent) const;

 private:
  std::array<AppScreenFactory, allAppSections.size()> sections_;
  ScreenFactory reviewsInbox_;
  PlanSheetFactory planSheet_;
  ScreenFactory onboarding_;
  std::array<ScreenFactory, allSettingsPanes.size()> settingsPanes_;
};

}  // namespace cvn::app
