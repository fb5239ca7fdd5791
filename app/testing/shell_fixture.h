#pragma once
// Test helper: the desktop application over a test model (AppModel over in-memory stores, see
// app_model_fixture.h), with a registry whose screens tests may replace, an updater the test
// drives and icons that never reach the network. Requests the windows make hang until cancelled,
// so the model holds what the test puts in it: `demo()` makes the account the demo account, and
// `showDemoApps()` fills the model with the demo account's apps, as read from a seeded demo
// server. Use on the GUI thread.

#include <memory>

#include <QTest>

#include "app/widgets/app_icon_view.h"
#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/shell/corvane_app.h"
#include "app/shell/main_window.h"
#include "app/shell/screen_registry.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/demo_model.h"
#include "app/settings/updater.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app::testing {

// (no Q_OBJECT: it adds no signal of its own)
class FakeUpdater final : public Updater {
 public:
  bool canCheckForUpdates() const override { return canCheck_; }
  void checkForUpdates() override { ++checks; }
  void setCanCheck(bool canCheck) {
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
  }
  int checks = 0;

 private:
  bool canCheck_ = false;
};

struct ShellFixture {
  ModelFixture model;
  ScreenRegistry registry;
  FakeUpdater* updater = nullptr;
  std::unique_ptr<CorvaneApp> app;

  ShellFixture() { model.transport->otherwise(cvn::testing::ScriptedAnswer::hangUntilCancelled()); }

  // The demo account is the model's one account.
  void demo() { demoStore = std::make_shared<demo::DemoCredentialStore>(false); }

  // The demo account's apps, loaded, on two platforms.
  void showDemoApps() {
    auto seeded = demo::testing::seededDemo();
    auto apps = client::AppResolver::apps(*seeded.client, {});
    AppModelTesting::setApps(app->model(), Loadable<CatalogueModel::Apps>::loaded(std::move(apps)));
    AppModelTesting::setPlatforms(app->model(), {api::Platform::iOS, api::Platform::macOS});
  }

  CorvaneApp& start() {
    CorvaneApp::Options options{
        [this] {
          AppModel::Dependencies dependencies = model.dependencies();
          if (demoStore) dependencies.store = demoStore;
          return std::make_unique<AppModel>(std::move(dependencies));
        },
        model.preferences(), std::make_unique<FakeUpdater>(),
        std::make_unique<AppIconLoader>(AppIconLoader::Options{model.transport, {}, 1024 * 1024}), screens};
    updater = static_cast<FakeUpdater*>(options.updater.get());
    app = std::make_unique<CorvaneApp>(std::move(registry), std::move(options));
    return *app;
  }

  // The first window, made on the first call; after `app.reset()`, of the program started anew
  // over the same preferences (the registry went to the first one).
  MainWindow& window() {
    if (!app) start();
    if (app->windows().empty()) app->newWindow();
    return *app->windows().front();
  }

  std::shared_ptr<client::CredentialStore> demoStore;
  // The screens the windows open on (their available areas, the primary first); the offscreen
  // platform's one unless set before start().
  WindowGeometry::Screens screens;
};

// The application's options for a test that runs the whole program over `demo`: each window's
// model reads the demo server through the demo's gate, on the demo's stores and preferences.
inline CorvaneApp::Options demoAppOptions(DemoModel& demo) {
  return CorvaneApp::Options{[&demo] {
                               AppModel::Dependencies dependencies = demo.base.dependencies();
                               dependencies.transport = demo.gate;
                               return std::make_unique<AppModel>(std::move(dependencies));
                             },
                             demo.base.preferences(), std::make_unique<FakeUpdater>(),
                             std::make_unique<AppIconLoader>(AppIconLoader::Options{demo.base.transport, {}, 1024})};
}

}  // namespace cvn::app::testing
