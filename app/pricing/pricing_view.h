#pragma once
// PricingView: the pricing section of one app. A segmented switch chooses one of four tools:
// purchasing-power repricing (PPPView), today's prices per market (CurrentPricesView), the
// subscription price tools (SubscriptionToolsView) and the read-back check of live prices
// (PriceVerifyView). Only the chosen tool exists: switching destroys the old one (its loads are
// cancelled and their results dropped; plans it handed over stay queued) and builds the new one
// afresh. The tools share their settings through the application preferences ("ppp.floor",
// "ppp.maxLevel", "ppp.includeSubscriptions"), so those survive a switch. The screen itself reads
// and writes nothing. GUI thread only.

#include <QWidget>

#include "app/pricing/pricing_rules.h"
#include "core/client/app_resolver.h"

class QTabBar;
class QVBoxLayout;

namespace cvn::app {

class AppModel;

class PricingView : public QWidget {
  Q_OBJECT

 public:
  // Named objects: the switch "toolPicker" (a QTabBar, one tab per PricingTab in order); the tool
  // shown is named by its own class ("pppView", "currentPricesView", "subscriptionToolsView",
  // "priceVerifyView").
  PricingView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);
  ~PricingView() override;

  // Starts at ppp each time the screen is built.
  PricingTab tab() const { return tab_; }
  // Shows `tab`'s tool, built anew (nothing when it is already shown).
  void setTab(PricingTab tab);
  // The tool shown now.
  QWidget* tool() const { return tool_; }

 signals:
  void tabChanged(cvn::app::PricingTab tab);

 private:
  void showTool();

  AppModel& model_;
  client::AppRef app_;
  PricingTab tab_ = PricingTab::ppp;
  QTabBar* picker_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* tool_ = nullptr;
};

}  // namespace cvn::app
