// The review list: laying out 5,000 reviews of 1,000 characters each and one scroll step over them
// (which must fit in one frame, 16 ms), beside a bare list of 5,000 one-line strings.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include "app/reviews/review_list_model.h"
#include "core/reviews/review_rows.h"

namespace {

using namespace cvn;

constexpr int reviewCount = 5000;

void ensureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv for as long as it lives, so these are static
  // rather than locals of this call.
  static int argc = 1;
  static char name[] = "cvn_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

std::vector<reviews::ReviewRow> longReviews() {
  std::vector<reviews::ReviewRow> rows(reviewCount);
  std::string body;
  while (body.size() < 1000) body += "The app is lovely and the reminders are gentle, but sync is slow. ";
  // The sentence has 66 characters, so the loop stops after 16 copies at 1,056 and the cut leaves
  // exactly 1,000.
  body.resize(1000);
  for (int i = 0; i < reviewCount; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.id = std::to_string(i);
    row.rating = i % 6;
    row.title = "Review number " + std::to_string(i);
    row.body = body;
    row.nickname = "reader" + std::to_string(i);
    row.territory = "USA";
    row.created = "2024-03-01T09:15:00-07:00";
    row.appName = "Quillnote";
    // Rows 0, 3, 6 and so on, 1,667 of the 5,000, also carry a response made of the body's first
    // 300 characters.
    if (i % 3 == 0) row.response = reviews::ReviewRow::Response{"r", "PUBLISHED", body.substr(0, 300), ""};
  }
  return rows;
}

QStringList oneLiners() {
  QStringList lines;
  for (int i = 0; i < reviewCount; ++i) lines << QStringLiteral("Review number %1").arg(i);
  return lines;
}

// A list view of `model` (and `delegate`, when given) shown offscreen at a window's size.
struct ShownList {
  // The view owns neither pointer, so both must outlive it; callers declare them before the
  // ShownList, which is then destroyed first.
  ShownList(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setResizeMode(QListView::Adjust);
    if (delegate != nullptr) view.setItemDelegate(delegate);
    view.resize(900, 700);
    view.setModel(model);
    view.show();
    // Lays the items out now instead of when the event loop gets to it, so the cost falls inside
    // the constructor; processEvents then delivers the pending show and paint events.
    view.doItemsLayout();
    QApplication::processEvents();
  }
  QListView view;
};

void BM_ReviewListLayout(benchmark::State& state) {
  ensureApplication();
  const auto rows = longReviews();
  for (auto _ : state) {
    // Model, delegate and view are new in each iteration, so no layout carries over from the one
    // before; only the row data is prepared outside the timing.
    app::ReviewListModel model(rows, true);
    app::ReviewRowDelegate delegate;
    ShownList list(&model, &delegate);
    benchmark::DoNotOptimize(list.view.verticalScrollBar()->maximum());
  }
}
BENCHMARK(BM_ReviewListLayout)->Unit(benchmark::kMillisecond);

void BM_BareListLayout(benchmark::State& state) {
  ensureApplication();
  const QStringList lines = oneLiners();
  for (auto _ : state) {
    QStringListModel model(lines);
    ShownList list(&model, nullptr);
    benchmark::DoNotOptimize(list.view.verticalScrollBar()->maximum());
  }
}
BENCHMARK(BM_BareListLayout)->Unit(benchmark::kMillisecond);

// One scroll step of three lines, painted: what the list does per wheel notch.
void scrollSteps(benchmark::State& state, QListView& view) {
  QScrollBar& bar = *view.verticalScrollBar();
  for (auto _ : state) {
    // Past the end the bar jumps back to the top: with a maximum of 1000, a value of 960 and a
    // single step of 20, next is 1020 and becomes 0.
    const int next = bar.value() + 3 * bar.singleStep();
    bar.setValue(next > bar.maximum() ? 0 : next);
    // repaint() paints before it returns, while update() would only schedule a paint that this
    // loop never processes.
    view.viewport()->repaint();
  }
}

void BM_ReviewListScrollStep(benchmark::State& state) {
  ensureApplication();
  app::ReviewListModel model(longReviews(), true);
  app::ReviewRowDelegate delegate;
  // The first layout happens here, before the timed loop, so the steps measure scrolling and
  // painting alone.
  ShownList list(&model, &delegate);
  scrollSteps(state, list.view);
}
BENCHMARK(BM_ReviewListScrollStep)->Unit(benchmark::kMicrosecond);

void BM_BareListScrollStep(benchmark::State& state) {
  ensureApplication();
  QStringListModel model(oneLiners());
  ShownList list(&model, nullptr);
  scrollSteps(state, list.view);
}
BENCHMARK(BM_BareListScrollStep)->Unit(benchmark::kMicrosecond);

}  // namespace
