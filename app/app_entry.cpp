#include "app/app_entry.h"

#include <QApplication>

#include "app/app_icon_view.h"
#include "app/app_model.h"
#include "app/corvane_app.h"
#include "app/register_screens.h"
#include "app/screen_registry.h"
#include "app/start_probe.h"
#include "cli/commands.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_account.h"
#include "core/demo/demo_hook.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/keychain.h"
#include "core/platform/preferences.h"
#include "core/reports/crash_reporter.h"

namespace cvn::app {

std::unique_ptr<AppModel> makeProcessModel() {
  AppModel::Dependencies dependencies;
  dependencies.store = demo::CredentialStores::current(std::make_shared<platform::SecretServiceKeychain>());
  dependencies.changeSets = std::make_shared<changes::FileChangeSetStore>(changes::FileChangeSetStore::defaultDirectory());
  return std::make_unique<AppModel>(std::move(dependencies));
}

int runApplication(int argc, char** argv) {
  // Before any thread starts: the handlers and their alternate stack belong to this thread.
  const platform::Folders folders = platform::Folders::fromEnvironment(platform::processEnvironment());
  reports::CrashReporter::start(folders);
  cli::registerSpecialSteps();
  demo::installHook();

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setOrganizationName(QStringLiteral("Brindlemoor"));
  QApplication::setDesktopFileName(QStringLiteral("com.brindlemoor.Corvane"));

  ScreenRegistry registry;
  registerScreens(registry);
  // Demo mode's store facts name the demo apps' icons by file address inside the demo folder.
  AppIconLoader::Options icons;
  if (client::DemoMode::isEnabled()) icons.fileFolder = client::DemoMode::iconsDirectory(folders);
  CorvaneApp::Options options{&makeProcessModel, platform::Preferences::shared(folders), nullptr,
                              std::make_unique<AppIconLoader>(std::move(icons))};
  CorvaneApp app(std::move(registry), std::move(options));
  app.newWindow();
  installStartProbe(app);
  return QApplication::exec();
}

}  // namespace cvn::app
