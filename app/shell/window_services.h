#pragma once
// What every main window shares with the others: the one AppModel, the screens' registry, the
// sidebar's kept choices, the icon cache, the order in which main views were last active (only
// the last active one presents the plan sheet and the access alert) and the way to open the one
// Settings window. Owned by the application; outlives every window. GUI thread only.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

namespace cvn::app {

class AppIconLoader;
class AppModel;
class MainView;
class ScreenRegistry;
class SidebarSettings;

// The main views in the order they were last active.
class ActiveMainViews final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // `view` becomes the last active one (a new view counts as activated).
  void activate(MainView* view);
  void remove(MainView* view);
  // The last active main view that still exists, or null.
  MainView* current() const;

 signals:
  void currentChanged();

 private:
  std::vector<QPointer<MainView>> order_;  // the last active last
};

struct WindowServices {
  AppModel& model;
  const ScreenRegistry& registry;
  SidebarSettings& sidebarSettings;
  AppIconLoader& icons;
  ActiveMainViews& activeViews;
  std::function<void()> openSettings;
};

}  // namespace cvn::app
