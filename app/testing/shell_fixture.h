#pragma once
// Test helper: the desktop application over a test model (AppModel over in-memory stores, see
// app_model_fixture.h), with a registry whose screens tests may replace, an updater the test
// drives and icons that never reach the network. `demo()` serves the model from a seeded demo
// server instead of the scripted transport. Use on the GUI thread.

#include <memory>

#include <QTest>

#include "app/app_icon_view.h"
#include "app/app_model.h"
#include "app/corvane_app.h"
#include "app/main_window.h"
#include "app/screen_registry.h"
#include "app/testing/app_model_fixture.h"
#include "app/updater.h"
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
  std::shared_ptr<client::HTTPTransport> transport;  // when set, the model's transport

  // Serves the model from the seeded demo account (its one account, apps, statuses and sales).
  void demo() {
    auto seeded = demo::testing::seededDemo();
    server = seeded.server;
    transport = seeded.server;
    demoStore = std::make_shared<demo::DemoCredentialStore>(false);
  }

  CorvaneApp& start() {
    CorvaneApp::Options options{
        [this] {
          AppModel::Dependencies dependencies = model.dependencies();
          if (transport) dependencies.transport = transport;
          if (demoStore) dependencies.store = demoStore;
          return std::make_unique<AppModel>(std::move(dependencies));
        },
        model.preferences(), std::make_unique<FakeUpdater>(),
        std::make_unique<AppIconLoader>(AppIconLoader::Options{model.transport, {}, 1024 * 1024})};
    updater = static_cast<FakeUpdater*>(options.updater.get());
    app = std::make_unique<CorvaneApp>(std::move(registry), std::move(options));
    return *app;
  }

  // The first window, made on the first call.
  MainWindow& window() {
    if (!app) start();
    if (app->windows().empty()) app->newWindow();
    return *app->windows().front();
  }

  // Runs the event loop until the apps have loaded (or failed).
  bool appsSettled() {
    return QTest::qWaitFor([this] {
      const auto state = app->model().apps().state();
      return state == Loadable<AppModel::Apps>::State::loaded || state == Loadable<AppModel::Apps>::State::failed;
    });
  }

  std::shared_ptr<demo::DemoServer> server;
  std::shared_ptr<client::CredentialStore> demoStore;
};

}  // namespace cvn::app::testing
