#pragma once
// MainView: the working view of a main window: the sidebar (with the "Filter apps" field) beside
// the detail column (nothing selected, the reviews inbox, or the chosen app's detail pane), a
// toolbar with the section picker, the platform menu and a link to Settings, the task that loads
// the selected account's apps, and, while it is the last active main view, the plan sheet and the
// access alert. Everything but the search text and the window's section lives in AppModel.
// GUI thread only.

#include <optional>
#include <string>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/shell/app_section.h"
#include "app/model/scoped_task.h"
#include "app/shell/window_services.h"

class QLineEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class QButtonGroup;

namespace cvn::app {

class AppSidebar;
struct AccessNotice;

class MainView final : public QWidget {
  Q_OBJECT
 public:
  MainView(const WindowServices& services, AppSection section, QWidget* parent = nullptr);
  ~MainView() override;

  AppSection section() const { return section_; }
  void setSection(AppSection section);

  // The alert's message: "The API key for <name> cannot reach everything:", an empty line, then
  // the problems with an empty line between each two.
  static QString accessAlertMessage(const AccessNotice& notice);

  QToolBar* toolbar() const { return toolbar_; }
  QWidget* detail() const { return detail_; }
  QDialog* sheet() const { return sheet_; }
  QMessageBox* alert() const { return alert_; }
  // The window title for what the view shows: the app's name and bundle ID, else empty.
  const QString& title() const { return title_; }

 signals:
  void sectionChanged(cvn::app::AppSection section);
  // The title the window shows with this view: the app's name and bundle ID, else empty.
  void titleChanged(const QString& title);

 private:
  void buildToolbar();
  void refreshDetail();
  void refreshToolbar();
  void refreshPlatformMenu();
  void loadApps();
  void presentReview();
  void presentNotice();
  bool isPresenter() const;

  WindowServices services_;
  AppSection section_;
  QString search_;

  QToolBar* toolbar_ = nullptr;
  QWidget* sectionPicker_ = nullptr;
  QButtonGroup* sectionButtons_ = nullptr;
  QAction* sectionPickerAction_ = nullptr;
  QToolButton* platformMenu_ = nullptr;
  QAction* platformMenuAction_ = nullptr;
  QToolButton* settingsLink_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  AppSidebar* sidebar_ = nullptr;
  QWidget* detailColumn_ = nullptr;
  QWidget* detail_ = nullptr;
  QString detailIdentity_;
  QString title_;

  ScopedTask<std::optional<std::string>> appsTask_;
  QPointer<QDialog> sheet_;
  std::string sheetPlanID_;
  QPointer<QMessageBox> alert_;
  std::string alertNoticeID_;
};

}  // namespace cvn::app
