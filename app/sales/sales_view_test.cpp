/*
 * Drives the sales screen against a demo server and checks what it shows, what it stores and when
 * it reads reports. SalesFixture owns the server, the model and the view; a test prepares answers,
 * preferences or files first, then calls open(), because showing the view starts the load. Loading
 * begins within the call that asks for it, so that state is checked directly, while loaded and
 * failed are awaited through the event loop. Widgets are looked up by object name, which makes
 * those names part of what the tests fix.
 */
#include "app/sales/sales_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QLegend>
#include <QChart>

#include "app/widgets/empty_state_view.h"
#include "app/shell/onboarding_view.h"
#include "app/sales/sales_chart.h"
#include "app/sales/sales_event_cards.h"
#include "app/sales/sales_rules.h"
#include "app/sales/territory_table.h"
#include "app/testing/qt_printers.h"
#include "app/testing/routed_demo_model.h"
#include "app/testing/screenshot.h"
#include "app/shell/url_opener.h"
#include "app/sales/vendor_number_prompt.h"
#include "core/client/demo_mode.h"
#include "core/platform/files.h"
#include "core/sales/sales_store.h"

namespace cvn::app {
namespace {

using ::testing::HasSubstr;
using State = Loadable<SalesLoad>::State;
using cvn::testing::ScriptedAnswer;

// Records each URL instead of opening it, so a test can compare the whole list.
class RecordingOpener final : public UrlOpener {
 public:
  void open(const QUrl& url) override { opened.push_back(url); }
  std::vector<QUrl> opened;
};

// The sales screen of Quillnote over the demo server, whose daily reports can be held at a gate.
struct SalesFixture {
  // The vendor number is stored before the model is made, so the model finds it from the start.
  // Pass false to begin at the prompt, or when demo mode supplies the number.
  explicit SalesFixture(bool withVendorNumber = true) {
    if (withVendorNumber) demo.storeVendorNumber();
    model = demo.makeModel();
  }
  // The order matters: the gate opens first so that no held request is left waiting, and the view
  // goes before the model because it keeps references to the model's accounts and sales.
  ~SalesFixture() {
    gate.open();
    view.reset();
    model.reset();
  }

  // Calling this again destroys the earlier view, so references and widget pointers from the first
  // call must not be used afterwards. The fixed locale keeps formatted numbers the same on every
  // machine.
  SalesView& open(const char* appID = demo::testing::kQuillnote) {
    view = std::make_unique<SalesView>(model->accounts(), model->sales(), model->preferences(),
                                       client::AppRef{appID, "App", "bundle"}, opener, SalesFormat("en_US"));
    view->resize(1000, 760);
    view->show();
    return *view;
  }
  // Holds the daily reports until gate.open().
  void holdReports() {
    demo.onPath("/v1/salesReports",
                gate.hold(ScriptedAnswer([server = demo.server](const client::HTTPRequest& request,
                                                                std::stop_token stop) {
                  return server->send(request, stop);
                })));
  }
  // Handles events while waiting, for at most 10,000 ms, and returns false on a timeout. It
  // returns at once if the state already holds, so after load() it is the immediate change to
  // loading that keeps an old loaded state from counting.
  bool waitFor(State state) const {
    return QTest::qWaitFor([&] { return view->result().state() == state; }, 10'000);
  }
  template <class T = QWidget>
  T* find(const char* name) const {
    return view->findChild<T*>(QLatin1String(name));
  }
  QString text(const char* name) const {
    auto* label = find<QLabel>(name);
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }

  testing::DemoModelFixture demo;
  testing::Gate gate;
  std::unique_ptr<AppModel> model;
  RecordingOpener opener;
  std::unique_ptr<SalesView> view;
};

// With the reports held, the loading state can be examined at leisure: Refresh is disabled, yet
// the period can still be changed. The key ends in "|" because the account has no reports key.
TEST(SalesViewTest, LoadsTheReportOfTheStoredPeriodUnderTheControls) {
  SalesFixture fixture;
  fixture.holdReports();
  SalesView& view = fixture.open();
  EXPECT_EQ(view.result().state(), State::loading);
  ASSERT_NE(fixture.find("salesProgress"), nullptr);
  EXPECT_FALSE(fixture.find<QPushButton>("refreshButton")->isEnabled());
  EXPECT_TRUE(fixture.find<QToolButton>("period90")->isEnabled());
  EXPECT_TRUE(fixture.find<QToolButton>("period30")->isChecked());
  EXPECT_TRUE(fixture.find<QToolButton>("chartDownloads")->isChecked());
  EXPECT_EQ(view.loadKey(), "30|89012345|");
  fixture.gate.open();
  ASSERT_TRUE(fixture.waitFor(State::loaded));

  const sales::SalesHistory::Summary& summary = view.result().value()->summary;
  ASSERT_FALSE(summary.daily.empty());
  // Both ends count, so 30 days lie 29 apart.
  EXPECT_EQ(salesDayDate(summary.from).daysTo(salesDayDate(summary.to)), 29);
  const SalesFormat english("en_US");
  EXPECT_EQ(fixture.text("downloadsTotal"), english.integer(static_cast<double>(summary.downloads)));
  EXPECT_EQ(fixture.text("proceedsTotal"), english.usd(summary.proceedsUSD));
  EXPECT_EQ(fixture.text("dateRange"), dateRangeText(summary.from, summary.to, english));
  EXPECT_EQ(fixture.find("downloadWarning"), nullptr);
  EXPECT_TRUE(fixture.find<QPushButton>("refreshButton")->isEnabled());
  ASSERT_NE(view.territoryTable(), nullptr);
  EXPECT_EQ(view.territoryTable()->model()->rowCount(), static_cast<int>(summary.territories.size()));
  EXPECT_EQ(view.territoryTable()->rows().order(), defaultTerritoryOrder());
  testing::saveScreenshot(view, "sales-screen");
}

// Covers the two kinds of control: the period is part of the load key and starts a new load, while
// metric and split must leave the number of report requests unchanged.
TEST(SalesViewTest, ThePeriodReloadsAndReplacesTheLoadUnderWayButMetricAndSplitOnlyRedraw) {
  SalesFixture fixture;
  fixture.holdReports();
  SalesView& view = fixture.open();
  ASSERT_EQ(view.result().state(), State::loading);
  // Another period while the 30-day load is held: that load is cancelled and never writes.
  QTest::mouseClick(fixture.find<QToolButton>("period90"), Qt::LeftButton);
  EXPECT_EQ(view.loadKey(), "90|89012345|");
  EXPECT_TRUE(fixture.find<QToolButton>("period90")->isChecked());
  EXPECT_FALSE(fixture.find<QToolButton>("period30")->isChecked());
  fixture.gate.open();
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  const sales::SalesHistory::Summary& summary = view.result().value()->summary;
  // 90 days with both ends counted. The held 30-day load would have given 29, so this also shows
  // which load wrote the result.
  EXPECT_EQ(salesDayDate(summary.from).daysTo(salesDayDate(summary.to)), 89);
  EXPECT_EQ(readSalesDays(fixture.model->preferences()), 90);

  // Taken after the 90-day load has finished, so a later difference could only come from the
  // metric or the split.
  const int reads = fixture.demo.countPath("/v1/salesReports");
  QTest::mouseClick(fixture.find<QToolButton>("chartProceeds"), Qt::LeftButton);
  fixture.find<QCheckBox>("byCountry")->setChecked(true);
  EXPECT_EQ(view.result().state(), State::loaded);
  EXPECT_EQ(view.metric(), SalesMetric::proceeds);
  EXPECT_TRUE(view.byCountry());
  EXPECT_EQ(readSalesMetric(fixture.model->preferences()), SalesMetric::proceeds);
  EXPECT_TRUE(readSalesByCountry(fixture.model->preferences()));
  // Lets pending events run, so a load queued by mistake would have its chance to show in the
  // count.
  QTest::qWait(0);
  EXPECT_EQ(fixture.demo.countPath("/v1/salesReports"), reads);
}

TEST(SalesViewTest, AStoredPeriodOtherThan30Or90IsUsedWithNoOptionChosen) {
  SalesFixture fixture;
  platform::Preferences preferences = fixture.model->preferences();
  // Written before open(), because the view reads its preferences only in its constructor.
  preferences.setJSON(salesDaysKey, "45");
  SalesView& view = fixture.open();
  EXPECT_EQ(view.days(), 45);
  EXPECT_FALSE(fixture.find<QToolButton>("period30")->isChecked());
  EXPECT_FALSE(fixture.find<QToolButton>("period90")->isChecked());
  EXPECT_EQ(view.loadKey(), "45|89012345|");
}

// Separates a load that fails as a whole from one where just some days fail. With nothing cached,
// the 403 leaves no report to show; later the cached days still make a report, and the 409 on new
// days adds a warning to it.
TEST(SalesViewTest, AFailureShowsItsTextUntilTheNextLoadAndFailedDaysWarn) {
  SalesFixture fixture;
  fixture.demo.onPath("/v1/salesReports", ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  SalesView& view = fixture.open();
  ASSERT_TRUE(fixture.waitFor(State::failed));
  auto* failure = fixture.find<EmptyStateView>("salesFailure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->findChild<QLabel*>("emptyStateDescription")->text(),
            "This API key cannot read sales reports. Add a reports key with the Sales role in Settings > Accounts.");
  EXPECT_TRUE(fixture.find<QPushButton>("refreshButton")->isEnabled());

  // Refresh once the key can read: the report. Then three days later, new days that fail beside
  // the cached ones only warn.
  fixture.demo.onPath("/v1/salesReports", ScriptedAnswer([server = fixture.demo.server](
                                                             const client::HTTPRequest& request, std::stop_token stop) {
                        return server->send(request, stop);
                      }));
  QTest::mouseClick(fixture.find<QPushButton>("refreshButton"), Qt::LeftButton);
  EXPECT_EQ(view.result().state(), State::loading);
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  EXPECT_EQ(fixture.find("downloadWarning"), nullptr);
  // Three more days bring reports that are not cached yet. Without them the second load would have
  // nothing to download and the 409 would never be met.
  fixture.demo.clock.advance(std::chrono::hours(24 * 3));
  fixture.demo.onPath("/v1/salesReports", ScriptedAnswer::apiError(409, "CONFLICT", "report busy"));
  // The key has not changed, so this relies on load() replacing the finished run.
  view.load();
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  EXPECT_THAT(fixture.text("downloadWarning").toStdString(),
              ::testing::AllOf(HasSubstr("daily reports could not be downloaded, so these totals may be low."),
                               HasSubstr("report busy)")));
}

// The damage is noticed while loading and does not fail the load: the report still appears, with a
// notice that names where the old file went.
TEST(SalesViewTest, ADamagedCacheIsStartedAgainAndTheReportSaysSo) {
  SalesFixture fixture;
  const std::filesystem::path cache =
      sales::SalesStore::defaultURL(*fixture.demo.dependencies().folders, client::DemoMode::isEnabled());
  // The folder may not exist before the first load, and the file must be in place before open().
  // 4096 bytes of 'x' are not a valid database.
  std::filesystem::create_directories(cache.parent_path());
  platform::writeFileAtomically(cache, std::string(4096, 'x'), platform::privateFileMode);
  SalesView& view = fixture.open();
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  EXPECT_FALSE(view.result().value()->summary.daily.empty());  // synced again into the new cache
  EXPECT_THAT(fixture.text("cacheWarning").toStdString(),
              HasSubstr("The sales cache was damaged (file is not a database); it was moved aside to " +
                        cache.string() + ".corrupt-"));
  // The second load finds the new, intact cache and so carries no notice. The earlier report and
  // its label are gone by then, as waiting also runs deferred deletes.
  view.load();
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  EXPECT_EQ(fixture.find("cacheWarning"), nullptr);  // said once
}

// Follows the prompt through its whole life: shown without a number, kept on blank input, replaced
// after a save and back once the number is cleared.
TEST(SalesViewTest, WithoutAVendorNumberThePromptAsksForItAndSavingLoads) {
  SalesFixture fixture(false);
  SalesView& view = fixture.open();
  ASSERT_NE(fixture.find<VendorNumberPrompt>("vendorPrompt"), nullptr);
  EXPECT_EQ(view.result().state(), State::idle);
  auto* refresh = fixture.find<QPushButton>("refreshButton");
  EXPECT_TRUE(refresh->isEnabled());
  // Refresh is enabled here but must leave the result idle, since startLoad() returns when there
  // is no vendor number.
  QTest::mouseClick(refresh, Qt::LeftButton);
  EXPECT_EQ(view.result().state(), State::idle);
  testing::saveScreenshot(view, "sales-vendor-prompt");

  auto* field = fixture.find<QLineEdit>("vendorNumberField");
  auto* save = fixture.find<QPushButton>("saveVendorNumber");
  for (const char* blank : {"", "   ", "\t \t"}) {
    field->setText(QString::fromLatin1(blank));
    EXPECT_FALSE(save->isEnabled()) << '"' << blank << '"';
  }
  // Return in a blank field still saves: nothing is stored, nothing loads, the prompt stays.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(fixture.model->sales().vendorNumber(), "");
  EXPECT_EQ(view.result().state(), State::idle);
  // Comparing pointers shows that the same field is still there: the prompt was kept and not built
  // again.
  EXPECT_EQ(fixture.find<VendorNumberPrompt>("vendorPrompt")->findChild<QLineEdit*>("vendorNumberField"), field);

  QTest::mouseClick(fixture.find<QPushButton>("openPaymentsPage"), Qt::LeftButton);
  EXPECT_EQ(fixture.opener.opened, std::vector<QUrl>{paymentsAndFinancialReportsURL()});

  // The space and the tab around the number test the trimming; only the eight digits may be
  // stored.
  field->setText(QStringLiteral(" 89012345\t"));
  ASSERT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(fixture.model->sales().vendorNumber(), "89012345");
  EXPECT_EQ(view.result().state(), State::loading);
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  EXPECT_EQ(fixture.find("vendorPrompt"), nullptr);
  // Cleared in Settings: the prompt again, over an empty field.
  fixture.model->sales().setVendorNumber("");
  ASSERT_NE(fixture.find<VendorNumberPrompt>("vendorPrompt"), nullptr);
  EXPECT_EQ(fixture.find<QLineEdit>("vendorNumberField")->text(), "");
}

TEST(SalesViewTest, TheDemoAccountsChangesShowAsRulesAndCardsThatTheHoverHighlights) {
  // Declared before the fixture so that demo mode is on when the model is made and stays on until
  // the fixture has been destroyed.
  const client::DemoMode::ScopedOverride demoMode(true);
  SalesFixture fixture(false);  // demo mode brings its own vendor number and applied changes
  platform::Preferences preferences = fixture.model->preferences();
  writeSalesDays(preferences, 90);
  SalesView& view = fixture.open(demo::testing::kBrightloaf);
  ASSERT_TRUE(fixture.waitFor(State::loaded))
      << (view.result().failure() ? view.result().failure()->toStdString() : "");
  const std::vector<sales::SalesHistory::Event>& events = view.result().value()->summary.events;
  const auto pricing = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == "pricing"; });
  ASSERT_NE(pricing, events.end());
  ASSERT_NE(view.eventStrip(), nullptr);
  // Matched by day, so the card found is that of the pricing event. The pointer stays good through
  // the metric and split changes below, because these redraw the chart and leave the strip alone.
  const auto card = std::find_if(view.eventStrip()->cards().begin(), view.eventStrip()->cards().end(),
                                 [&](EventCardView* c) { return c->day() == pricing->day; });
  ASSERT_NE(card, view.eventStrip()->cards().end());
  EXPECT_EQ((*card)->findChild<QLabel*>("cardTitle")->text(), "Prices changed");
  ASSERT_NE(view.chart(), nullptr);
  EXPECT_FALSE(view.chart()->chart()->legend()->isVisible());
  testing::saveScreenshot(view, "sales-demo-downloads");

  QTest::mouseClick(fixture.find<QToolButton>("chartProceeds"), Qt::LeftButton);
  // The legend belongs to the split by country: hidden for the plain bars above, visible from here
  // on.
  fixture.find<QCheckBox>("byCountry")->setChecked(true);
  EXPECT_TRUE(view.chart()->chart()->legend()->isVisible());
  testing::saveScreenshot(view, "sales-demo-proceeds-by-country");

  // Hovering the change's day: its card is bordered and the day's readout shows.
  view.setHovered(salesDayDate(pricing->day).addSecs(12 * 3600));
  EXPECT_TRUE((*card)->highlighted());
  EXPECT_EQ(view.chart()->highlightedEventDay(), pricing->day);
  EXPECT_TRUE(view.chart()->readout().has_value());
  testing::saveScreenshot(view, "sales-demo-hovered");
  view.setHovered(std::nullopt);
  EXPECT_FALSE((*card)->highlighted());

  // Replaces the first view, so view, card and events must not be used below this point.
  SalesView& quillnote = fixture.open(demo::testing::kQuillnote);
  ASSERT_TRUE(fixture.waitFor(State::loaded));
  ASSERT_NE(quillnote.eventStrip(), nullptr);
  std::vector<QString> titles;
  for (EventCardView* c : quillnote.eventStrip()->cards()) titles.push_back(c->findChild<QLabel*>("cardTitle")->text());
  EXPECT_THAT(titles, ::testing::Contains(QString("Languages added")));
}

}  // namespace
}  // namespace cvn::app
