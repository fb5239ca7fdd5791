// The desktop program: from start to a main window that lists the demo account's apps, beside an
// empty window shown; and the sidebar's rules (status filter, search, order, subtitles) over 1,000
// apps, which must fit in one frame (16 ms), beside copying the list.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMainWindow>

#include "app/model/app_model.h"
#include "app/model/model_seams.h"
#include "app/shell/app_sidebar.h"
#include "app/shell/corvane_app.h"
#include "app/shell/main_window.h"
#include "core/changes/change_set_store.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "bench/offscreen_application.h"
#include "testing/temporary_folder.h"

namespace {

using namespace cvn;

using bench::ensureApplication;

// Times the building of the application and its window, and the event loop turns until the list
// has rows. Seeding the demo account and tearing everything down happen while the timer is paused.
void BM_StartToMainWindowOnDemo(benchmark::State& state) {
  ensureApplication();
  cvn::testing::TemporaryFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    auto demo = demo::testing::seededDemo();
    state.ResumeTiming();
    {
      // The factory captures `demo` and `folder` by reference. Both are declared outside this
      // block, so they outlive the application that takes the options.
      app::CorvaneApp::Options options{
          [&] {
            app::AppModel::Dependencies dependencies;
            dependencies.store = std::make_shared<demo::DemoCredentialStore>(false);
            dependencies.changeSets = std::make_shared<changes::InMemoryChangeSetStore>();
            dependencies.transport = demo.server;
            dependencies.now = [] { return demo::testing::fixedNow; };
            dependencies.preferences = platform::Preferences(folder.path() / "preferences.json");
            dependencies.folders = platform::Folders{folder.path() / "home", folder.path() / "data",
                                                     folder.path() / "cache", folder.path() / "config"};
            dependencies.environment = platform::Environment{};
            // Waits that go through this hook return at once and add nothing to the measured time.
            dependencies.sleep = [](std::chrono::nanoseconds, std::stop_token) {};
            return std::make_unique<app::AppModel>(std::move(dependencies));
          },
          platform::Preferences(folder.path() / "preferences.json"), nullptr, nullptr};
      app::CorvaneApp application(app::ScreenRegistry{}, std::move(options));
      app::MainWindow* window = application.newWindow();
      auto* list = window->findChild<QListView*>("appList");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The deadline keeps a list that never fills from hanging the whole run; such a run is
      // reported as an error below, not as a very slow start.
      while ((list == nullptr || list->model()->rowCount() == 0) && std::chrono::steady_clock::now() < deadline) {
        // Handles queued events for about 5 ms at most and returns sooner when none wait, so the
        // row count is checked often.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
      }
      if (list == nullptr || list->model()->rowCount() == 0) state.SkipWithError("the apps never showed");
      state.PauseTiming();  // closing the window and the model is not part of the start
    }
    // Resumes only after the closing brace above has destroyed the application, and pairs with the
    // pause inside the block.
    state.ResumeTiming();
  }
}
// Wall time is used because the default, the main thread's CPU time, would leave out any time
// spent waiting.
BENCHMARK(BM_StartToMainWindowOnDemo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: an empty main window shown and painted.
void BM_EmptyWindowShown(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) {
    // The window is also destroyed inside the timed loop, unlike in the start benchmark, which
    // leaves its teardown out.
    QMainWindow window;
    window.resize(900, 560);
    window.show();
    QApplication::processEvents();
    // grab() renders the window into a pixmap, so a full paint is part of each turn.
    benchmark::DoNotOptimize(window.grab());
  }
}
BENCHMARK(BM_EmptyWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// Input for the sidebar and copy benchmarks. All values follow from the index by fixed arithmetic,
// so each run works on the same data, and an app's id is its key in the status, listing and
// download maps.
struct ThousandApps {
  std::vector<client::AppRef> apps;
  app::Loadable<app::AppSidebar::StatusRows> statuses;
  std::map<std::string, client::AppListing> listings;
  app::Loadable<sales::SalesReports::MonthUnits> downloads;

  ThousandApps() {
    app::AppSidebar::StatusRows rows;
    sales::SalesReports::MonthUnits units{"2025-06", {}};
    // A fixed instant, 20,000 days after the clock's epoch, keeps the dates independent of the day
    // of the run.
    const auto start = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
    for (int i = 0; i < 1000; ++i) {
      // The literal does not fit in 32 bits, so the sum is computed in a wider type and cannot
      // overflow.
      const std::string id = std::to_string(6741000000 + i);
      const std::string name = "App " + std::to_string(i) + (i % 3 == 0 ? " Notes" : " Timer");
      apps.push_back({id, name, "com.example.app" + std::to_string(i)});
      rows[id] = {id, name, i % 4 == 0 ? "" : "1.0", i % 2 == 0 ? "1.1 WAITING_FOR_REVIEW" : ""};
      // Every fifth app has no date. The others repeat after 97 hours, so some tie: apps 1 and 98
      // both get the start plus one hour.
      listings[id] = {std::nullopt, i % 5 == 0 ? std::nullopt : std::optional(start + std::chrono::hours(i % 97))};
      // 7919 and 5000 share no factor, so the 1,000 counts are all different and out of index
      // order: 0, 2919, 838, 3757 and so on. The largest product, 999 * 7919, still fits in an
      // int.
      units.units[id] = (i * 7919) % 5000;
    }
    statuses = app::Loadable<app::AppSidebar::StatusRows>::loaded(std::move(rows));
    downloads = app::Loadable<sales::SalesReports::MonthUnits>::loaded(std::move(units));
  }
};

void BM_SidebarFilterSortSubtitle1000(benchmark::State& state) {
  ensureApplication();
  const ThousandApps data;
  // The benchmark's argument is cast without a check, so the registered values must match the
  // enumerators of AppSort.
  const app::AppSort sort = static_cast<app::AppSort>(state.range(0));
  // The search text occurs in every generated bundle id. The fixed locale keeps the result
  // independent of the machine's settings.
  const app::AppSidebar::State sidebar{sort, app::AppStatusFilter::all, QStringLiteral("app"), data.statuses,
                                       data.listings, data.downloads, QLocale(QLocale::English, QLocale::UnitedStates)};
  for (auto _ : state) {
    std::vector<client::AppRef> visible = app::AppSidebar::sorted(app::AppSidebar::filtered(data.apps, sidebar), sidebar);
    std::vector<QString> subtitles;
    subtitles.reserve(visible.size());
    for (const client::AppRef& entry : visible) subtitles.push_back(app::AppSidebar::subtitle(entry, sidebar));
    benchmark::DoNotOptimize(subtitles);
  }
}
// name, updated, downloads
BENCHMARK(BM_SidebarFilterSortSubtitle1000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Baseline: copying the list of 1,000 apps.
void BM_CopyAppList1000(benchmark::State& state) {
  // Built once before the loop, so only the copy and its destruction are timed.
  const ThousandApps data;
  for (auto _ : state) {
    std::vector<client::AppRef> copy = data.apps;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyAppList1000)->Unit(benchmark::kMicrosecond);

}  // namespace
