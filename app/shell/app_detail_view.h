#pragma once
// AppDetailView: the detail pane of one app: the screen of the chosen section, built from the
// ScreenRegistry with the app. Choosing another section replaces the screen with a fresh one (the
// old screen and its state are gone); the main window builds a new pane for another app. GUI
// thread only.

#include <QString>
#include <QWidget>

#include "app/shell/app_section.h"
#include "core/client/app_resolver.h"

class QVBoxLayout;

namespace cvn::app {

class AppModel;
class ScreenRegistry;

class AppDetailView final : public QWidget {
  Q_OBJECT
 public:
  AppDetailView(const ScreenRegistry& registry, AppModel& model, client::AppRef app, AppSection section,
                QWidget* parent = nullptr);

  const client::AppRef& app() const { return app_; }
  AppSection section() const { return section_; }
  // A new section builds its screen afresh; the current one keeps it.
  void setSection(AppSection section);
  QWidget* screen() const { return screen_; }

  // The window's title while the pane shows `app`: its name above (before) its bundle ID.
  static QString windowTitle(const client::AppRef& app);

 private:
  void build();

  const ScreenRegistry& registry_;
  AppModel& model_;
  client::AppRef app_;
  AppSection section_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* screen_ = nullptr;
};

}  // namespace cvn::app
