/*
 * Drives the pricing view through its public calls, sliders and list rows, then reads the outcome
 * from its state and from widgets found by object name, so renaming an object in the view breaks
 * these tests. The view tests share one pattern: open the view on a demo app, plan, wait for the
 * workers, then check. Planning, queueing and applying run through the model's real plan queue,
 * with failures brought in by the fixture's arguments and gate. The last two tests need no view
 * and work on the change table's model directly.
 */
#include "app/pricing/ppp_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTableView>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/widgets/empty_state_view.h"
#include "app/pricing/ppp_plan_detail.h"
#include "app/widgets/semantic_colors.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/pricing_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/row_colors.h"
#include "app/testing/screenshot.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app {
namespace {
using demo::testing::kQuillnote;
using demo::testing::kTidewatch;
using ::testing::ElementsAre;
using State = Loadable<PPPResult>::State;

// The tool on one demo app over the demo server, the rates from the committed demo file and the
// caches in the fixture's temporary folder.
struct PPPFixture : testing::PricingFixture {
  using PricingFixture::PricingFixture;

  PPPView& open(const std::string& appID) { return PricingFixture::open<PPPView>(appID); }
  // The cast gives null when the fixture holds no view or one of another type, so open() comes
  // first.
  PPPView* tool() const { return qobject_cast<PPPView*>(view.data()); }
  // Plans and waits for the plan; a wait that runs out is a fatal failure, which the caller's
  // ASSERT_NO_FATAL_FAILURE turns into the end of the test (the screen is not what it reads then).
  void plan() {
    // The view's own plan() is what the button calls; the wait below lets the callback finish, so
    // the panel is rebuilt before a test reads it.
    tool()->plan();
    ASSERT_TRUE(testing::DemoModel::settleWorkers()) << "the plan did not end within the deadline";
  }
  // Gives the titles from top to bottom, or an empty vector when no plan list is on screen, as in
  // the idle and failed states.
  std::vector<QString> rows() const {
    std::vector<QString> titles;
    auto* list = view->findChild<QListWidget*>("planList");
    for (int i = 0; list && i < list->count(); ++i) {
      // Each cell holds two labels, and findChildren lists them in the order they were created:
      // title first, status second. rowStatus relies on the same order.
      titles.push_back(list->itemWidget(list->item(i))->findChildren<QLabel*>().at(0)->text());
    }
    return titles;
  }
  // Unlike rows(), this does not check for the list, so it needs a loaded plan and a row that
  // exists.
  QString rowStatus(int row) const {
    auto* list = view->findChild<QListWidget*>("planList");
    return list->itemWidget(list->item(row))->findChildren<QLabel*>().at(1)->text();
  }
  // Both lookups dereference at once. Labels and buttons of the result panel exist only while a
  // plan is loaded.
  QString label(const char* name) const { return view->findChild<QLabel*>(name)->text(); }
  QPushButton& button(const char* name) const { return *view->findChild<QPushButton*>(name); }
};

TEST(PPPView, PlansReviewsAppliesAndMarksThePlanApplied) {
  PPPFixture fixture;
  PPPView& view = fixture.open(kTidewatch);
  EXPECT_TRUE(view.findChild<EmptyStateView*>("idlePanel"));
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  ASSERT_EQ(view.result().state(), State::loaded) << view.result().failure()->toStdString();
  const PPPResult& result = *view.result().value();
  EXPECT_EQ(result.changeSet.command, "ppp-prices");
  EXPECT_EQ(result.changeSet.platform, "");
  EXPECT_THAT(fixture.rows(), ElementsAre("Tidewatch Pro Yearly", "Offshore Charts", "App price"));
  EXPECT_EQ(view.selectedItem(), result.plans.front().item.productID);
  // A selection matching no plan shows the first plan.
  view.selectItem(result.plans.back().item.productID);
  // The last plan is selected first so that the current row is not 0 beforehand; ending at row 0
  // then shows that the unknown ID really moved the list.
  view.selectItem("no-such-product");
  EXPECT_EQ(view.findChild<QListWidget*>("planList")->currentRow(), 0);
  // The table opens sorted by the change, largest cuts first.
  const PPPChangeTableModel& table = view.findChild<PlanDetail*>("planDetail")->tableModel();
  // With a single row, the comparison below would hold a row against itself and prove nothing.
  ASSERT_GT(table.rowCount(), 1);
  // Cuts are negative, so the largest cut has the smallest percentage: -30 comes before -10.
  EXPECT_LE(table.changeAt(0).percentChange, table.changeAt(table.rowCount() - 1).percentChange);
  EXPECT_TRUE(fixture.button("reviewButton").isEnabled());
  EXPECT_TRUE(fixture.label("countLine").endsWith(" would change."));
  // The ladders were cached under the fixture's Caches, outside demo mode.
  EXPECT_TRUE(std::filesystem::exists(fixture.base.folder.path() / "cache" / "Corvane" / "ladders"));

  view.reviewChanges();
  ASSERT_TRUE(fixture.model->plans().review());
  EXPECT_EQ(fixture.model->plans().review()->title, "Purchasing-power prices");
  // This ID is what markApplied compares later, so the queue must hold the very change set the
  // view shows.
  EXPECT_EQ(fixture.model->plans().review()->id(), result.changeSet.id);
  // Nothing here calls markApplied. The apply must reach the view through the onApplied callback
  // that reviewChanges put into the queued plan.
  const Outcome<changes::ApplyReport> applied = testing::await<changes::ApplyReport>(
      [&](Done<changes::ApplyReport> done) { fixture.model->plans().apply(*fixture.model->plans().review(), std::move(done)); });
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(view.result().value()->applied);
  EXPECT_EQ(fixture.label("noticeLine"), "Applied; plan again to see today's prices.");
  EXPECT_FALSE(fixture.button("reviewButton").isEnabled());
}

// The first row, selected as the plan appears, is drawn for the selection at once; a click moves
// the highlight's colours to the clicked row and gives the first row its own colours back.
TEST(PPPView, TheSelectedRowsLinesAreDrawnForTheSelection) {
  PPPFixture fixture;
  PPPView& view = fixture.open(kTidewatch);
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  auto& list = *view.findChild<QListWidget*>("planList");
  // The test needs a second row, both to see it drawn unselected and to click it.
  ASSERT_GE(list.count(), 2);
  EXPECT_TRUE(testing::drawnSelected(list, list.model()->index(0, 0)));
  EXPECT_TRUE(testing::drawnUnselected(list, list.model()->index(1, 0)));
  testing::clickRow(list, list.model()->index(1, 0));
  // The first row was made current with signals blocked; the click is what goes through
  // currentItemChanged and selectItem.
  EXPECT_EQ(view.selectedItem(), view.result().value()->plans[1].item.productID);
  EXPECT_TRUE(testing::drawnSelected(list, list.model()->index(1, 0)));
  EXPECT_TRUE(testing::drawnUnselected(list, list.model()->index(0, 0)));
}

TEST(PPPView, ALaterPlanIsNotMarkedByTheEarlierOnesApply) {
  PPPFixture fixture;
  PPPView& view = fixture.open(kTidewatch);
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  view.reviewChanges();
  // The first plan is copied out of the queue so that it can still be applied after the view has
  // moved on to a second one.
  const PlannedChange first = *fixture.model->plans().review();
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  const std::string second = view.result().value()->changeSet.id;
  // The two plans come from the same settings. If they shared an ID, the check at the end could
  // not tell them apart.
  ASSERT_NE(second, first.id());
  // This runs the first plan's callback with the first ID; markApplied finds another change set on
  // screen and leaves it unmarked.
  ASSERT_TRUE(testing::await<changes::ApplyReport>([&](Done<changes::ApplyReport> done) {
                fixture.model->plans().apply(first, std::move(done));
              }).ok());
  EXPECT_FALSE(view.result().value()->applied);
  EXPECT_TRUE(fixture.button("reviewButton").isEnabled());
}

TEST(PPPView, FreeAppAndSlidersMakeThePlanStale) {
  PPPFixture fixture;
  PPPView& view = fixture.open(kQuillnote);
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  ASSERT_EQ(view.result().state(), State::loaded) << view.result().failure()->toStdString();
  const auto rows = fixture.rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "App price");
  // The app price is the last row, so its index is the row count less one.
  EXPECT_EQ(fixture.rowStatus(static_cast<int>(rows.size()) - 1), "Free, nothing to reprice");
  // The app price is selected by the ID "(app price)". It has nothing to reprice, so the detail
  // shows its empty panel instead of a table.
  view.selectItem("(app price)");
  EXPECT_TRUE(view.findChild<EmptyStateView*>("planEmpty"));

  auto* level = view.findChild<QSlider*>("levelSlider");
  // Whether this plan can be reviewed at all depends on its changes, so the starting state is
  // noted and compared at the end rather than assumed.
  const bool couldReview = fixture.button("reviewButton").isEnabled();
  // One step is 0.05, so the level goes from 0.6 to 0.65. The move takes the same path as a
  // user's: valueChanged, setMaxLevel, saveSetting.
  level->setValue(level->value() + 1);
  EXPECT_EQ(fixture.label("noticeLine"), "Settings changed; plan again.");
  EXPECT_FALSE(fixture.button("reviewButton").isEnabled());
  // Read back from the preferences rather than from the view, to show that the move was stored.
  EXPECT_EQ(pricing::PricingSettings::load(fixture.model->preferences()).maxLevel, 0.65);
  level->setValue(level->value() - 1);  // back to exactly 0.6
  // isVisibleTo tells whether the line would show if the view did, so the answer does not depend
  // on the window being on screen.
  EXPECT_FALSE(fixture.view->findChild<QLabel*>("noticeLine")->isVisibleTo(&view));
  EXPECT_EQ(fixture.button("reviewButton").isEnabled(), couldReview);
}

TEST(PPPView, StoredSettingsOutsideTheirRangesShowTheDefaults) {
  PPPFixture fixture;
  platform::Preferences preferences = fixture.model->preferences();
  // Written past the setters and before the view opens, as its constructor loads them. The floor
  // of 5 is above 0.9 and the level of 0.1 is below 0.2.
  preferences.setJSON("ppp.floor", "5");
  preferences.setJSON("ppp.maxLevel", "0.1");
  PPPView& view = fixture.open(kTidewatch);
  EXPECT_EQ(view.inputs(), (PPPInputs{0.25, 0.6, true}));
  EXPECT_EQ(fixture.label("floorLabel"), "Floor 25%");
  // The default floor of 0.25 is five steps of 0.05, so the slider agrees with the label.
  EXPECT_EQ(view.findChild<QSlider*>("floorSlider")->value(), 5);
}

TEST(PPPView, FailuresLeaveNoPlan) {
  {
    // A run without an account ends through the same callback as any other, with the reason as the
    // failure text.
    PPPFixture fixture(false);
    PPPView& view = fixture.open(kTidewatch);
    ASSERT_NO_FATAL_FAILURE(fixture.plan());
    ASSERT_EQ(view.result().state(), State::failed);
    EXPECT_EQ(*view.result().failure(), "No App Store Connect account; add one in Settings");
    EXPECT_TRUE(view.findChild<EmptyStateView*>("failedPanel"));
  }
  {
    PPPFixture fixture;
    // One failing read is enough: the run ends as failed rather than showing a plan made from
    // partial data.
    fixture.gate->fail("/territories", 500);
    PPPView& view = fixture.open(kTidewatch);
    ASSERT_NO_FATAL_FAILURE(fixture.plan());
    EXPECT_EQ(view.result().state(), State::failed);
  }
}

TEST(PPPView, AFailedSaveIsShownUntilTheNextPlan) {
  // Planning does not depend on this store, so the plan loads and only the hand-over in
  // reviewChanges fails.
  PPPFixture fixture(true, std::make_shared<testing::FailingChangeSetStore>());
  PPPView& view = fixture.open(kTidewatch);
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  view.reviewChanges();
  // The save failed, so nothing may reach the queue; the reason shows beside the plan instead.
  EXPECT_FALSE(fixture.model->plans().review());
  EXPECT_EQ(view.presentError(), "The disk is full");
  EXPECT_EQ(fixture.label("noticeLine"), "The disk is full");
  // A plan that loads clears the earlier error, even though the store would still fail.
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  EXPECT_FALSE(view.presentError());
}

TEST(PPPView, Screenshot) {
  PPPFixture fixture;
  PPPView& view = fixture.open(kTidewatch);
  // Taken before planning, so that the idle panel and the loaded plan each get a picture.
  testing::saveScreenshot(view, "ppp_view-idle");
  ASSERT_NO_FATAL_FAILURE(fixture.plan());
  testing::saveScreenshot(view, "ppp_view");
}

TEST(PPPChangeTable, SortsFromPlanOrderAndByLabel) {
  // Sets only the two fields that sorting looks at; the rest keep their defaults.
  auto change = [](std::string territory, double percent) {
    pricing::PPP::Change c;
    c.territory = std::move(territory);
    c.percentChange = percent;
    return c;
  };
  PPPChangeTableModel model;
  // Plan order AUT, CHE, DEU; CHE and DEU tie on the change.
  model.setChanges({change("CHE", -10), change("DEU", -10), change("AUT", -30)});
  auto territories = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.changeAt(row).territory);
    return out;
  };
  // The rows went in as CHE, DEU, AUT, so the model itself puts them in plan order: -30 first,
  // then the tie at -10 as CHE before DEU.
  EXPECT_THAT(territories(), ElementsAre("AUT", "CHE", "DEU"));
  model.sort(PPPChangeTableModel::change, Qt::DescendingOrder);
  // Merely reversing the plan order would give DEU, CHE, AUT. The tie must stay CHE before DEU in
  // a descending sort too.
  EXPECT_THAT(territories(), ElementsAre("CHE", "DEU", "AUT"));  // ties keep plan order
  // "Switzerland (CHE)" sorts after "Germany (DEU)" by label, not by code.
  model.sort(PPPChangeTableModel::territory, Qt::AscendingOrder);
  EXPECT_THAT(territories(), ElementsAre("AUT", "DEU", "CHE"));
}

TEST(PPPChangeTable, NotesAreOrangeOnlyWithWarnings) {
  pricing::PPP::Change floored;
  floored.territory = "IND";
  floored.floored = true;
  // A copy of `floored`, so this change is at the floor as well and its note has to combine both
  // kinds of remark.
  pricing::PPP::Change warned = floored;
  warned.territory = "TUR";
  warned.warnings = {"below band", "check ladder"};
  PPPChangeTableModel model;
  // The sort is chosen while the model is empty and the rows then arrive in the opposite order, so
  // setChanges must apply the sort already in force for India to be row 0.
  model.sort(PPPChangeTableModel::territory, Qt::AscendingOrder);  // India, Türkiye
  model.setChanges({warned, floored});
  auto notes = [&](int row, int role) { return model.index(row, PPPChangeTableModel::notes).data(role); };
  // Being at the floor is a plain remark: it gets the secondary colour and no tooltip.
  EXPECT_EQ(notes(0, Qt::DisplayRole).toString(), "at floor");
  EXPECT_EQ(notes(0, Qt::ForegroundRole).value<QColor>(), semanticColor(SemanticColor::secondary, QPalette()));
  EXPECT_FALSE(notes(0, Qt::ToolTipRole).isValid());
  // The cell joins the floor remark and the warnings with semicolons, while the tooltip lists the
  // warnings alone, one to a line.
  EXPECT_EQ(notes(1, Qt::DisplayRole).toString(), "at floor; below band; check ladder");
  EXPECT_EQ(notes(1, Qt::ForegroundRole).value<QColor>(), semanticColor(SemanticColor::orange, QPalette()));
  EXPECT_EQ(notes(1, Qt::ToolTipRole).toString(), "below band\ncheck ladder");
}

}  // namespace
}  // namespace cvn::app
