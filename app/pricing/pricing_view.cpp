/*
 * Hosts the pricing tools behind a tab bar, with one tool widget alive at a time. A click or an
 * outside call reaches setTab(), which records the tab, has showTool() replace the widget and then
 * signals. The tabs are matched by position, so the order of allPricingTabs and the values of
 * PricingTab must agree.
 */
#include "app/pricing/pricing_view.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/pricing/current_prices_view.h"
#include "app/pricing/ppp_view.h"
#include "app/pricing/price_verification_view.h"
#include "app/widgets/screen_parts.h"
#include "app/pricing/subscription_price_tools.h"

namespace cvn::app {

PricingView::PricingView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  setObjectName(QStringLiteral("pricingView"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 8,
                             style()->pixelMetric(QStyle::PM_LayoutRightMargin), 8);
  picker_ = new QTabBar(this);
  picker_->setObjectName(QStringLiteral("toolPicker"));
  picker_->setAccessibleName(QStringLiteral("Pricing tool"));
  picker_->setExpanding(false);
  picker_->setDrawBase(false);
  picker_->setToolTip(
      QStringLiteral("Pricing tool: purchasing-power repricing, today's prices per market, subscription tools, or a "
                     "read-back check of prices already set."));
  for (PricingTab tab : allPricingTabs) picker_->addTab(pricingTabTitle(tab));
  header->addWidget(picker_);
  header->addStretch(1);
  layout_->addLayout(header);
  layout_->addWidget(divider(this));

  // Connected after the tabs are added, because adding the first one makes it current and would
  // already call setTab().
  connect(picker_, &QTabBar::currentChanged, this, [this](int index) {
    // QTabBar reports -1 when no tab is current.
    if (index >= 0 && index < static_cast<int>(allPricingTabs.size())) {
      setTab(allPricingTabs[static_cast<std::size_t>(index)]);
    }
  });
  showTool();
}

PricingView::~PricingView() = default;

void PricingView::setTab(PricingTab tab) {
  // Choosing the shown tab again keeps its tool, with whatever it has loaded.
  if (tab == tab_ && tool_ != nullptr) return;
  tab_ = tab;
  showTool();
  emit tabChanged(tab);
}

void PricingView::showTool() {
  if (tool_ != nullptr) {
    layout_->removeWidget(tool_);
    // Destroyed now, so its loads stop and their results find nobody.
    delete tool_;
    tool_ = nullptr;
  }
  {
    // Moves the picker along when the tab was set from code; without the blocker the change would
    // come back into setTab().
    const QSignalBlocker block(picker_);
    // Uses the enumerator's value as the tab's index.
    picker_->setCurrentIndex(static_cast<int>(tab_));
  }
  switch (tab_) {
    case PricingTab::ppp: tool_ = new PPPView(model_, app_, this); break;
    case PricingTab::current: tool_ = new CurrentPricesView(model_.accounts(), app_, this); break;
    case PricingTab::subscriptions: tool_ = new SubscriptionToolsView(model_, app_, this); break;
    case PricingTab::verify: tool_ = new PriceVerifyView(model_, app_, this); break;
  }
  layout_->addWidget(tool_, 1);
  tool_->show();  // now, so that a tool that loads when shown starts at once
}

}  // namespace cvn::app
