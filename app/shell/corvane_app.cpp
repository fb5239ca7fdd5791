#include "app/shell/corvane_app.h"

#include <utility>

#include <QEvent>

#include "app/widgets/app_icon_view.h"
#include "app/model/app_model.h"
#include "app/model/background.h"
#include "app/shell/main_window.h"
#include "app/settings/settings_window.h"
#include "app/shell/sidebar_settings.h"
#include "app/settings/updater.h"
#include "app/settings/updates.h"
#include "core/platform/folders.h"

namespace cvn::app {

namespace {

constexpr char kSectionKey[] = "section";

}  // namespace

CorvaneApp::CorvaneApp(ScreenRegistry registry, Options options, QObject* parent)
    : QObject(parent),
      registry_(std::move(registry)),
      options_(std::move(options)),
      geometry_(options_.preferences, options_.screens) {
  updates_ = options_.updater ? std::make_unique<Updates>(std::move(options_.updater))
                              : std::make_unique<Updates>(platform::Folders::current());
  if (!options_.icons) options_.icons = std::make_unique<AppIconLoader>(AppIconLoader::Options{});
  sidebarSettings_ = std::make_unique<SidebarSettings>(options_.preferences);
}

CorvaneApp::~CorvaneApp() {
  // Windows first: they use the model, the settings and the icons. The Settings window's keychain
  // worker joins its thread as it goes. Those still shown (the process was asked to stop) keep
  // their placement as closing would.
  for (const QPointer<MainWindow>& window : windows_) {
    if (window && window->isVisible()) geometry_.save(*window);
  }
  for (const QPointer<MainWindow>& window : windows_) delete window.data();
  settings_.reset();
  // Then the one-off work under way (plans, loads, icons) is stopped and waited for while the
  // model and the rest it may use still exist; its results are dropped.
  endBackgroundWork();
}

AppModel& CorvaneApp::model() {
  if (!model_) model_ = options_.makeModel();
  return *model_;
}

WindowServices CorvaneApp::services() {
  return WindowServices{model(), registry_, *sidebarSettings_, *options_.icons, activeViews_, [this] { openSettings(); }};
}

MainWindow* CorvaneApp::newWindow() {
  std::optional<std::string> stored;
  try {
    stored = options_.preferences.getString(kSectionKey);
  } catch (const std::exception&) {
  }
  const AppSection section = appSectionOrDefault(QString::fromStdString(stored.value_or(std::string())));
  MainWindow::Commands commands;
  commands.newWindow = [this] { newWindow(); };
  commands.sectionChosen = [this](AppSection chosen) {
    try {
      options_.preferences.setString(kSectionKey, rawValue(chosen).toStdString());
    } catch (const std::exception&) {
      // The window keeps its section; a later window starts with the default.
    }
  };
  auto* window = new MainWindow(services(), section, updates_->updater(), std::move(commands));
  if (const MainWindow* open = openWindow()) {
    // Placed by the window manager, as another window of the same size.
    window->resize(open->normalGeometry().size());
    if (open->isMaximized()) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  } else {
    geometry_.restore(*window);
  }
  window->installEventFilter(this);
  std::erase_if(windows_, [](const QPointer<MainWindow>& entry) { return entry.isNull(); });
  windows_.emplace_back(window);
  window->show();
  return window;
}

MainWindow* CorvaneApp::openWindow() const {
  MainWindow* newest = nullptr;
  for (const QPointer<MainWindow>& window : windows_) {
    if (window.isNull() || !window->isVisible()) continue;
    if (window->isActiveWindow()) return window.data();
    newest = window.data();
  }
  return newest;
}

bool CorvaneApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close) {
    if (auto* window = qobject_cast<MainWindow*>(watched); window != nullptr && window->isVisible()) {
      geometry_.save(*window);
    }
  }
  return QObject::eventFilter(watched, event);
}

void CorvaneApp::openSettings() {
  if (!settings_) settings_ = std::make_unique<SettingsWindow>(registry_, model());
  settings_->present();
}

}  // namespace cvn::app
