/*
 * Drives PricingView through its tab bar and setTab, and judges each switch by the tool that
 * tool() returns afterwards. A switch destroys the old tool, so the tests cast tool() again after
 * each one instead of keeping a pointer. The fixture's settle() waits for background work and is
 * checked before a loaded result is read, while its gate can hold requests so that a switch falls
 * in the middle of a load. The last two tests save screenshots.
 */
#include "app/pricing/pricing_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QTabBar>

#include "app/pricing/current_prices_view.h"
#include "app/pricing/ppp_view.h"
#include "app/pricing/price_verification_view.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/pricing/subscription_price_tools.h"
#include "app/testing/pricing_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {
using demo::testing::kFernly;
using demo::testing::kQuillnote;
using demo::testing::kTidewatch;

QStringList tabTitles(const QTabBar& bar) {
  QStringList titles;
  for (int i = 0; i < bar.count(); ++i) titles << bar.tabText(i);
  return titles;
}

// Builds the view through the registry instead of its constructor, so it also proves that
// AppSection::pricing leads to a PricingView.
TEST(PricingView, IsTheRegisteredPricingSectionAndStartsOnPurchasingPower) {
  testing::PricingFixture fixture;
  ScreenRegistry registry;
  registerScreens(registry);
  QWidget parent;
  auto* view = qobject_cast<PricingView*>(
      registry.makeSection(AppSection::pricing, *fixture.model, client::AppRef{kTidewatch, "Tidewatch", ""}, &parent));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->tab(), PricingTab::ppp);
  auto* picker = view->findChild<QTabBar*>("toolPicker");
  EXPECT_EQ(tabTitles(*picker), QStringList({"Purchasing Power", "Current Prices", "Subscriptions", "Verify"}));
  EXPECT_EQ(picker->currentIndex(), 0);
  auto* planner = qobject_cast<PPPView*>(view->tool());
  ASSERT_NE(planner, nullptr);
  // Building the planner calculates nothing: its result stays idle until plan() is called.
  EXPECT_EQ(planner->result().state(), Loadable<PPPResult>::State::idle);
}

TEST(PricingView, SwitchingRebuildsTheToolAndKeepsTheSharedSettings) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PricingView>(kTidewatch);
  auto* planner = qobject_cast<PPPView*>(view.tool());
  planner->setMaxLevel(0.8);
  planner->plan();
  ASSERT_TRUE(fixture.settle());
  // The first planner must hold a result, otherwise the idle check on its successor would prove
  // nothing.
  ASSERT_EQ(planner->result().state(), Loadable<PPPResult>::State::loaded);

  auto* picker = view.findChild<QTabBar*>("toolPicker");
  picker->setCurrentIndex(1);
  EXPECT_EQ(view.tab(), PricingTab::current);
  EXPECT_NE(qobject_cast<CurrentPricesView*>(view.tool()), nullptr);
  picker->setCurrentIndex(0);
  auto* fresh = qobject_cast<PPPView*>(view.tool());
  ASSERT_NE(fresh, nullptr);
  // The result went with the old planner, while the level comes back from the preferences.
  EXPECT_EQ(fresh->result().state(), Loadable<PPPResult>::State::idle);
  EXPECT_EQ(fresh->inputs().maxLevel, 0.8);
  // The slider counts in steps of 0.05, so a level of 0.8 stands at 0.8 / 0.05 = 16.
  EXPECT_EQ(fresh->findChild<QSlider*>("levelSlider")->value(), 16);

  // The toggle of Match US is the tool's own and off again in a new one.
  view.setTab(PricingTab::subscriptions);
  qobject_cast<SubscriptionToolsView*>(view.tool())->setAllowIncrease(true);
  // The detour is needed: setTab on the tab already shown does nothing and would leave the same
  // tool in place.
  view.setTab(PricingTab::verify);
  view.setTab(PricingTab::subscriptions);
  EXPECT_FALSE(qobject_cast<SubscriptionToolsView*>(view.tool())->allowIncrease());
}

TEST(PricingView, SwitchingAwayFromAHeldLoadDropsItsResult) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PricingView>(kTidewatch);
  // Closed before the switch, so the load of the next tool is caught at its first request.
  fixture.gate->close();
  view.setTab(PricingTab::current);
  QApplication::processEvents();
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  view.setTab(PricingTab::subscriptions);
  // The subscription tool starts its load in showEvent, so events must be processed before a
  // request of it can reach the gate.
  QApplication::processEvents();
  ASSERT_TRUE(fixture.gate->waitForWaiting(1));
  view.setTab(PricingTab::verify);
  fixture.gate->open();
  ASSERT_TRUE(fixture.settle());
  auto* verify = qobject_cast<PriceVerifyView*>(view.tool());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->rows().state(), Loadable<PriceVerifyView::Rows>::State::idle);
  // The tools left behind must be gone from the widget tree, not just hidden.
  EXPECT_EQ(view.findChildren<CurrentPricesView*>().size(), 0);
  EXPECT_EQ(view.findChildren<SubscriptionToolsView*>().size(), 0);
}

TEST(PricingView, AFloorSetInThePlannerIsWhatVerifyChecksAgainst) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PricingView>(kQuillnote);
  // Opens a new verify tool, runs its check and collects the expected levels from the issue texts.
  // A timeout is reported with ADD_FAILURE because ASSERT macros need a function that returns
  // void.
  auto expectedLevels = [&] {
    view.setTab(PricingTab::verify);
    auto* verify = qobject_cast<PriceVerifyView*>(view.tool());
    verify->verify();
    QStringList levels;
    if (!fixture.settle() || verify->rows().value() == nullptr) {
      ADD_FAILURE() << "the check did not end within the deadline";
      return levels;
    }
    // "IND 0.95>0.40": the level a market below the maximum level should sit at.
    for (const auto& row : *verify->rows().value()) {
      for (const std::string& issue : row.issues) {
        const QString text = QString::fromStdString(issue);
        // Takes the part after the sign: "IND 0.95>0.40" gives "0.40". Issues without the sign
        // name no level and are skipped.
        if (text.contains('>')) levels << text.section('>', 1);
      }
    }
    return levels;
  };
  const QStringList before = expectedLevels();
  // Without a level to begin with, the comparison after the floor is raised would have nothing to
  // measure.
  ASSERT_FALSE(before.isEmpty());
  EXPECT_FALSE(before.contains("0.90"));

  view.setTab(PricingTab::ppp);
  qobject_cast<PPPView*>(view.tool())->findChild<QSlider*>("floorSlider")->setValue(18);  // 0.9
  const QStringList after = expectedLevels();
  for (const QString& level : after) EXPECT_GE(level.toDouble(), 0.9) << level.toStdString();
  EXPECT_NE(after, before);
}

TEST(PricingView, ScreenshotOfEachTool) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PricingView>(kTidewatch);
  qobject_cast<PPPView*>(view.tool())->plan();
  ASSERT_TRUE(fixture.settle());
  testing::saveScreenshot(view, "pricing_purchasing_power");

  view.setTab(PricingTab::current);
  // This tool and the next load when shown, which takes a round of events; the planner and the
  // verify tool are started by hand.
  QApplication::processEvents();
  ASSERT_TRUE(fixture.settle());
  testing::saveScreenshot(view, "pricing_current_prices");

  view.setTab(PricingTab::subscriptions);
  QApplication::processEvents();
  ASSERT_TRUE(fixture.settle());
  testing::saveScreenshot(view, "pricing_subscriptions");

  view.setTab(PricingTab::verify);
  qobject_cast<PriceVerifyView*>(view.tool())->verify();
  ASSERT_TRUE(fixture.settle());
  testing::saveScreenshot(view, "pricing_verify");
}

TEST(PricingView, ScreenshotOfAnAppWithoutSubscriptions) {
  testing::PricingFixture fixture;
  auto& view = fixture.open<PricingView>(kFernly);
  view.setTab(PricingTab::subscriptions);
  QApplication::processEvents();
  ASSERT_TRUE(fixture.settle());
  // This panel appears only after a successful load with no subscriptions, so it rules out a
  // failed or unfinished load.
  EXPECT_TRUE(view.tool()->findChild<QWidget*>("emptyPanel"));
  testing::saveScreenshot(view, "pricing_subscriptions_none");
}

}  // namespace
}  // namespace cvn::app
