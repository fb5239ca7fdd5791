// The plan sheet, built offscreen for the largest plans the planners make: a listing translated into
// every store locale (39 locales x 6 fields, 4,000-character texts) and a purchasing-power plan of
// 20 items with 175 price lines each; beside each, as many plain QLabels holding the same texts,
// laid out the same way. Target: under 100 ms until the sheet is on screen. A long plan's rows are
// built a screenful per turn of the event loop, so "AllRows" measures until the last one is there;
// the price grids are built when first shown, so the last case measures opening one.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/model_seams.h"
#include "app/model/plan_queue.h"
#include "app/sheet/change_set_sheet.h"
#include "core/changes/change_set_store.h"
#include "core/client/credential_store.h"
#include "core/platform/preferences.h"
#include "testing/scripted_transport.h"
#include "bench/offscreen_application.h"
#include "testing/temporary_folder.h"

namespace {
using namespace cvn;

using bench::ensureApplication;

// An AppModel that reaches nothing: the sheet only reads the app's name from it while it is built.
struct Model {
  testing::TemporaryFolder folder;
  std::unique_ptr<app::AppModel> model;
  Model() {
    platform::Folders folders{folder.path(), folder.path() / "data", folder.path() / "cache", folder.path() / "config"};
    model = std::make_unique<app::AppModel>(app::AppModel::Dependencies{
        .store = std::make_shared<client::InMemoryCredentialStore>(),
        .changeSets = std::make_shared<changes::InMemoryChangeSetStore>(),
        .transport = std::make_shared<testing::ScriptedTransport>(),
        .now = {},
        .preferences = platform::Preferences(folder.path() / "preferences.json"),
        .folders = folders,
        .environment = platform::Environment{},
        .sleep = [](std::chrono::nanoseconds, const std::stop_token&) {},
    });
  }
};

std::string longText(int seed) {
  std::string text;
  while (text.size() < 4000) text += "Notes that keep up with you " + std::to_string(seed) + ", wherever you write. ";
  text.resize(4000);
  return text;
}

app::PlannedChange listingPlan() {
  app::PlannedChange plan;
  plan.title = "Add 38 languages";
  plan.changeSet = changes::ChangeSet::create({.command = "add-all", .appID = "1", .platform = "IOS"});
  const char* fields[] = {"name", "subtitle", "keywords", "promotionalText", "description", "whatsNew"};
  for (int locale = 0; locale < 39; ++locale) {
    for (const char* field : fields) {
      changes::ChangeItem item;
      item.resourceType = "appStoreVersionLocalizations";
      item.field = field;
      item.locale = "l" + std::to_string(locale);
      item.oldValue = longText(locale);
      item.newValue = longText(locale + 100);
      plan.changeSet.items.push_back(std::move(item));
    }
  }
  return plan;
}

app::PlannedChange pricePlan() {
  app::PlannedChange plan;
  plan.title = "Purchasing-power prices";
  plan.changeSet = changes::ChangeSet::create({.command = "ppp-prices", .appID = "1"});
  for (int i = 0; i < 20; ++i) {
    changes::ChangeItem item;
    item.action = "request";
    item.resourceType = "inAppPurchasePriceSchedules";
    item.field = "price schedule product" + std::to_string(i);
    plan.changeSet.items.push_back(item);
    app::PlannedChange::ItemDetail detail{"Product " + std::to_string(i), std::nullopt, {}};
    for (int t = 0; t < 175; ++t) {
      detail.prices.push_back({"T" + std::to_string(t), "USD", 4.99 + t, 3.99 + t, -12.5});
    }
    plan.details[item.field] = std::move(detail);
  }
  return plan;
}

// The texts the sheet shows for `plan`, one QLabel each.
std::vector<QString> shownTexts(const app::PlannedChange& plan) {
  std::vector<QString> texts;
  for (const changes::ChangeItem& item : plan.changeSet.items) {
    texts.push_back(QString::fromStdString(item.field));
    if (item.oldValue) texts.push_back(QString::fromStdString(*item.oldValue));
    texts.push_back(QString::fromStdString(item.newValue.value_or("(empty)")));
  }
  return texts;
}

// Shows the dialog at the sheet's ideal size, offscreen, and lets it lay out and paint once.
void layOut(QDialog& dialog) {
  dialog.resize(760, 720);
  dialog.show();
  QApplication::processEvents();
}

// Until the sheet is on screen; with `complete`, until the last row of a long plan is built too.
void sheet(benchmark::State& state, app::PlannedChange (*make)(), bool complete = false) {
  ensureApplication();
  Model model;
  const app::PlannedChange plan = make();
  for (auto _ : state) {
    QDialog dialog;
    auto* content = new app::ChangeSetSheet(model.model->catalogue(), model.model->plans(), plan, dialog);
    (new QVBoxLayout(&dialog))->addWidget(content);
    layOut(dialog);
    while (complete && !content->listComplete()) QApplication::processEvents();
  }
}

void labels(benchmark::State& state, app::PlannedChange (*make)()) {
  ensureApplication();
  const std::vector<QString> texts = shownTexts(make());
  for (auto _ : state) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    for (const QString& text : texts) {
      auto* label = new QLabel(text, &dialog);
      label->setWordWrap(true);
      layout->addWidget(label);
    }
    layOut(dialog);
  }
}

void BM_PlanSheet_Listing39x6(benchmark::State& state) { sheet(state, listingPlan); }
void BM_PlanSheet_Listing39x6_AllRows(benchmark::State& state) { sheet(state, listingPlan, true); }
void BM_PlainLabels_Listing39x6(benchmark::State& state) { labels(state, listingPlan); }
void BM_PlanSheet_Prices20x175(benchmark::State& state) { sheet(state, pricePlan); }
void BM_PlainLabels_Prices20x175(benchmark::State& state) { labels(state, pricePlan); }

// Opening one item's grid of 175 price lines, beside 875 plain labels (its cells).
void BM_PlanSheet_OpenPriceGrid175(benchmark::State& state) {
  ensureApplication();
  Model model;
  const app::PlannedChange plan = pricePlan();
  for (auto _ : state) {
    state.PauseTiming();
    QDialog dialog;
    (new QVBoxLayout(&dialog))->addWidget(new app::ChangeSetSheet(model.model->catalogue(), model.model->plans(), plan, dialog));
    layOut(dialog);
    auto* toggle = dialog.findChild<QPushButton*>(QStringLiteral("pricesToggle"));
    state.ResumeTiming();
    toggle->click();
    QApplication::processEvents();
  }
}
void BM_PlainLabels_PriceGrid175(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    for (int i = 0; i < 175 * 5; ++i) layout->addWidget(new QLabel(QString::number(4.99 + i), &dialog));
    layOut(dialog);
  }
}

BENCHMARK(BM_PlanSheet_Listing39x6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSheet_Listing39x6_AllRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLabels_Listing39x6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSheet_Prices20x175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLabels_Prices20x175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSheet_OpenPriceGrid175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLabels_PriceGrid175)->Unit(benchmark::kMillisecond);

}  // namespace
