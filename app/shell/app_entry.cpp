#include "app/shell/app_entry.h"

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QTimer>

#include "app/model/model_seams.h"
#include "app/widgets/app_icon_view.h"
#include "app/model/app_model.h"
#include "app/sheet/change_set_sheet_rules.h"
#include "app/shell/corvane_app.h"
#include "app/shell/main_window.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/shell/signal_stop.h"
#include "app/shell/start_probe.h"
#include "app/shell/window_icon.h"
#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/client/openssl_methods.h"
#include "core/demo/demo_account.h"
#include "core/demo/demo_hook.h"
#include "core/platform/environment.h"
#include "core/platform/error_text.h"
#include "core/platform/folders.h"
#include "core/platform/icu_failures.h"
#include "core/platform/keychain.h"
#include "core/platform/preferences.h"
#include "core/products/step_registration.h"
#include "core/reports/crash_reporter.h"
#include "core/startup/icu_start.h"

namespace cvn::app {

std::unique_ptr<AppModel> makeProcessModel() {
  AppModel::Dependencies dependencies;
  dependencies.store = demo::CredentialStores::current(std::make_shared<platform::SecretServiceKeychain>());
  dependencies.changeSets =
      std::make_shared<changes::FileChangeSetStore>(changes::FileChangeSetStore::defaultDirectory(), interruptedCheck);
  return std::make_unique<AppModel>(std::move(dependencies));
}

void startCore() {
  products::registerSpecialSteps();
  demo::installHook();
}

std::unique_ptr<SignalStop> quitOnStopSignals(std::function<void(int status)> quit) {
  auto watch = std::make_unique<SignalStop>();
  QObject::connect(watch.get(), &SignalStop::stopRequested, watch.get(), [quit = std::move(quit)](int signal) {
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
    std::fprintf(stderr, "corvane: stopping on %s; the work under way ends first (send it again to quit at once)\n",
                 name);
    std::fflush(stderr);
    quit(128 + signal);
  });
  return watch;
}

namespace {

// The line that says the program ran out of memory, as fixed text.
constexpr std::string_view kOutOfMemoryLine = "corvane: The program ran out of memory\n";
static_assert(kOutOfMemoryLine.substr(9, platform::outOfMemoryText.size()) == platform::outOfMemoryText);

void sayOutOfMemory() { std::fwrite(kOutOfMemoryLine.data(), 1, kOutOfMemoryLine.size(), stderr); }

}  // namespace

int runApplication(int argc, char** argv) {
  // ICU's memory through the program's functions, before ICU is used (Qt uses it too).
  platform::routeICUMemory();
  // Before anything uses ICU (the crash reporter cuts a long record at a character's end).
  try {
    startup::prepareICU();
  } catch (const std::bad_alloc&) {
    sayOutOfMemory();
    return 1;
  }
  const platform::Environment environment = platform::processEnvironment();
  // CVN_QUIT_AFTER_MS: quit on its own that many milliseconds after start (the installation check).
  std::optional<int> quitAfterMilliseconds;
  if (const std::optional<std::string> text = platform::lookup(environment, "CVN_QUIT_AFTER_MS")) {
    int milliseconds = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), milliseconds);
    if (error != std::errc{} || end != text->data() + text->size() || milliseconds < 0) {
      std::fputs("corvane: CVN_QUIT_AFTER_MS must be a whole number of milliseconds; unset it to run normally\n", stderr);
      return 2;
    }
    quitAfterMilliseconds = milliseconds;
  }
  // Before any thread starts: the handlers and their alternate stack belong to this thread.
  const platform::Folders folders = platform::Folders::fromEnvironment(environment);
  reports::CrashReporter::start(folders);
  startCore();
  // Before anything is applied: OpenSSL's lookups that the program's own calls need.
  try {
    client::OpenSSLMethods::fetch();
  } catch (const std::bad_alloc&) {
    sayOutOfMemory();
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setOrganizationName(QStringLiteral("Brindlemoor"));
  QApplication::setDesktopFileName(QStringLiteral("com.brindlemoor.Corvane"));
  // The icons installed beside the program in every size (X11 shows the window's own icon; Wayland
  // finds the installed icon by the name).
  QApplication::setWindowIcon(
      windowIcon(QCoreApplication::applicationDirPath().toStdString(), QApplication::desktopFileName()));
  // Made before the application so that it outlives its teardown, where the work under way stops:
  // a second signal then still ends the process at once. exit(), unlike quit(), asks no window
  // whether it may close (the plan sheet refuses while it applies).
  const std::unique_ptr<SignalStop> stopSignals = quitOnStopSignals([](int status) { QApplication::exit(status); });

  ScreenRegistry registry;
  registerScreens(registry);
  // Demo mode's store facts name the demo apps' icons by file address inside the demo folder.
  AppIconLoader::Options icons;
  if (client::DemoMode::isEnabled()) icons.fileFolder = client::DemoMode::iconsDirectory(folders);
  CorvaneApp::Options options{&makeProcessModel, platform::Preferences::shared(folders), nullptr,
                              std::make_unique<AppIconLoader>(std::move(icons))};
  CorvaneApp app(std::move(registry), std::move(options));
  app.newWindow();
  if (quitAfterMilliseconds) {
    // Prints the title of the window that is up and closes the windows as File > Quit does;
    // status 1 when no main window is showing.
    QTimer::singleShot(*quitAfterMilliseconds, &app, [&app] {
      const MainWindow* window = app.windows().empty() ? nullptr : app.windows().front().data();
      const bool shown = window != nullptr && window->isVisible();
      if (shown) std::printf("%s\n", window->windowTitle().toUtf8().constData());
      std::fflush(stdout);
      QApplication::closeAllWindows();
      QApplication::exit(shown ? 0 : 1);
    });
  }
  installStartProbe(app);
  return QApplication::exec();
}

}  // namespace cvn::app
