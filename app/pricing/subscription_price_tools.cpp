/*
 * Lists an app's subscriptions and runs one planning tool at a time on them. Showing the view
 * starts a load on a worker, whose outcome reaches setSubscriptions and rebuilds the area under
 * the header. The three tools each hand a job to run, which marks the view busy, lets runPlan
 * carry it out and ends in finishTool. State changes are written to the members first, then copied
 * to the widgets by refresh, then announced with stateChanged. Loading and planning are
 * independent: the removal works after a failed load, and a finished plan does not reload the
 * list.
 */
#include "app/pricing/subscription_price_tools.h"

#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/pricing/pricing_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"
#include "core/client/demo_mode.h"
#include "core/pricing/price_ladders.h"
#include "core/pricing/subscription_pricing.h"

namespace cvn::app {
namespace {

using pricing::PricedItem;
using Subscriptions = SubscriptionToolsView::Subscriptions;
namespace SubscriptionPricing = pricing::SubscriptionPricing;

// Run markers made from product IDs and the rows' productID property both pass through this
// conversion, so refresh can compare them as equal strings.
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the parts that stay for the life of the view; only the widget in areaLayout_ is replaced
// later. Nothing is requested here, since the load waits for showEvent.
SubscriptionToolsView::SubscriptionToolsView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  setObjectName(QStringLiteral("subscriptionToolsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  auto* texts = new QVBoxLayout;
  auto* headline = new QLabel(QStringLiteral("Pending price changes"), header);
  setTextStyle(*headline, TextStyle::headline);
  auto* explanation = new QLabel(
      QStringLiteral("Remove every future-dated subscription price change, for example to undo a scheduled repricing."),
      header);
  setTextStyle(*explanation, TextStyle::callout);
  setTextColor(*explanation, SemanticColor::secondary);
  explanation->setWordWrap(true);
  texts->addWidget(headline);
  texts->addWidget(explanation);
  removeButton_ = new QPushButton(QStringLiteral("Plan Removal…"), header);
  removeButton_->setObjectName(QStringLiteral("removeButton"));
  headerRow->addLayout(texts, 1);
  headerRow->addWidget(removeButton_, 0, Qt::AlignVCenter);
  layout->addWidget(header);
  layout->addWidget(divider(this));

  allowIncreaseBox_ =
      new QCheckBox(QStringLiteral("Match US may also raise prices (undoes purchasing-power discounts there)"), this);
  allowIncreaseBox_->setObjectName(QStringLiteral("allowIncrease"));
  allowIncreaseBox_->setToolTip(
      QStringLiteral("Off: Match US only lowers prices that sit above the US price. On: it also raises lower prices "
                     "back up, which removes purchasing-power discounts."));
  auto* toggleRow = new QHBoxLayout;
  // A layout nested in another has no margins of its own by default, unlike the one set on the
  // header widget. Taking the style's margin keeps the toggle and the error line flush with the
  // header.
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  toggleRow->setContentsMargins(margin, margin, margin, margin);
  toggleRow->addWidget(allowIncreaseBox_);
  layout->addLayout(toggleRow);

  errorLine_ = new ErrorLine(this);
  auto* errorRow = new QHBoxLayout;
  // No top margin, because the toggle row above already leaves that gap.
  errorRow->setContentsMargins(margin, 0, margin, margin);
  errorRow->addWidget(errorLine_);
  layout->addLayout(errorRow);

  areaLayout_ = new QVBoxLayout;
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(areaLayout_, 1);

  connect(removeButton_, &QPushButton::clicked, this, &SubscriptionToolsView::clearPending);
  connect(allowIncreaseBox_, &QCheckBox::toggled, this, &SubscriptionToolsView::setAllowIncrease);
  // Has to come last: it ends in refresh, which uses the button, the box and the error line
  // without a null check.
  showSubscriptions();
}

SubscriptionToolsView::~SubscriptionToolsView() = default;

void SubscriptionToolsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadTask_.start(app_.id, [this](std::stop_token stop) { load(std::move(stop)); });
}

// Shows the loading panel, gets the client on the GUI thread, then lists the items on a worker.
// Both ways to fail, before the worker starts and on it, end in the failed state with a message.
void SubscriptionToolsView::load(std::stop_token stop) {
  setSubscriptions(Loadable<Subscriptions>::loading());
  SelectedClient selected;
  try {
    selected = selectedClient(model_.accounts());
  } catch (...) {
    // Having no account ends here, for example. Without the catch the exception would leave the
    // view stuck on its loading panel.
    setSubscriptions(Loadable<Subscriptions>::failed(errorMessage(std::current_exception(), "PricingView")));
    return;
  }
  // The worker gets its own client and a copy of the app ID and touches no member, as the view may
  // be destroyed while it runs. The callback does use the view, so it is bound to it and guarded
  // by loadTask_.
  runInBackground<Subscriptions>(
      stop,
      [client = std::move(selected.client), appID = app_.id](std::stop_token stop) {
        Subscriptions subscriptions;
        // The list can hold other kinds of priced items, which are dropped here. The loop keeps
        // the returned list alive, so the kept items can be moved out of it.
        for (PricedItem& item : PricedItem::list(appID, true, *client, stop)) {
          if (item.kind == pricing::PriceKind::subscription) subscriptions.push_back(std::move(item));
        }
        return subscriptions;
      },
      Done<Subscriptions>(this, loadTask_.guard([this](const Outcome<Subscriptions>& outcome) {
        if (!outcome.ok()) {
          return setSubscriptions(Loadable<Subscriptions>::failed(errorMessage(outcome.error(), "PricingView")));
        }
        setSubscriptions(Loadable<Subscriptions>::loaded(outcome.value()));
      })));
}

// Serves callers and the box's toggled signal alike. An unchanged value returns early, so
// stateChanged is emitted only for a real change.
void SubscriptionToolsView::setAllowIncrease(bool allow) {
  if (allow == allowIncrease_) return;
  allowIncrease_ = allow;
  refresh();
  emit stateChanged();
}

// The job owns a copy of the product ID because it can outlast both the row that was pressed and
// the view. It returns the change set together with the title and notes shown for it.
void SubscriptionToolsView::equalizeUnpriced(const PricedItem& item) {
  run(q(item.productID), [productID = item.productID](const PlanInputs& inputs, std::stop_token stop) {
    SubscriptionPricing::ToolPlan planned = SubscriptionPricing::equalizeChangeSet(
        *inputs.client, inputs.accountKeyID, inputs.appID, productID, inputs.now, stop);
    return PlanResult<>{std::move(planned.changeSet),
                        subscriptionDisplay(equalizeTitle(productID), SubscriptionPricing::planNotes(planned.plan))};
  });
}

// With the box off and a US price of 9.99, a territory at 12.99 is a candidate for lowering and
// one at 5.99 is left alone; with it on, the 5.99 may be raised too. Apple's price points limit
// how close either can get.
void SubscriptionToolsView::matchUS(const PricedItem& item) {
  // The toggle as it stands at the press.
  run(q(item.productID), [productID = item.productID, allowIncrease = allowIncrease_](const PlanInputs& inputs,
                                                                                   std::stop_token stop) {
    // Created inside the job, so this happens on the worker. The directory depends on whether demo
    // mode is on.
    const pricing::PriceLadders ladders{
        pricing::PriceLadders::defaultDirectory(inputs.folders, client::DemoMode::isEnabled()),
        pricing::PriceLadders::kDefaultMaxAge};
    SubscriptionPricing::ToolPlan planned = SubscriptionPricing::matchUSChangeSet(
        *inputs.client, inputs.accountKeyID, inputs.appID, productID, ladders, allowIncrease, inputs.now, stop);
    return PlanResult<>{std::move(planned.changeSet),
                        subscriptionDisplay(matchUSTitle(productID), SubscriptionPricing::planNotes(planned.plan))};
  });
}

// Covers the whole app, so it needs no product and works without a loaded list. Its marker
// disables all rows, and a row shows its spinner only if its product ID is that same text.
void SubscriptionToolsView::clearPending() {
  run(QString::fromLatin1(kPendingMarker), [](const PlanInputs& inputs, std::stop_token stop) {
    SubscriptionPricing::PendingPlan planned = SubscriptionPricing::clearPendingChangeSet(
        *inputs.client, inputs.accountKeyID, inputs.appID, inputs.now, stop);
    return PlanResult<>{std::move(planned.changeSet),
                        subscriptionDisplay(kRemovePendingTitle, {SubscriptionPricing::pendingNote(planned.pending)})};
  });
}

// The check and the setting of busy_ happen together on the GUI thread, before any work starts, so
// a second press cannot slip in between. Every accepted run must reach finishTool while the view
// lives, or the tools would stay disabled.
void SubscriptionToolsView::run(const QString& marker, Job job) {
  if (busy_) return;
  busy_ = marker;  // an earlier failure stays visible while this tool runs
  refresh();
  emit stateChanged();
  // The plan is still saved and queued when the view is gone.
  runPlan<>(model_, {.appID = app_.id, .screen = this}, std::move(job), [this](const Outcome<PlanEnd<>>& end) {
    // Staying empty means success: the plan was saved and queued, even if it changes nothing.
    std::optional<QString> failure;
    if (!end.ok()) failure = errorMessage(end.error(), "PricingView");
    finishTool(std::move(failure));
  });
}

// Both members are settled before the signal goes out, so a listener sees the finished state and
// may start the next tool straight from stateChanged.
void SubscriptionToolsView::finishTool(std::optional<QString> failure) {
  error_ = std::move(failure);  // a success clears the last failure
  busy_.reset();
  refresh();
  emit stateChanged();
}

// The only place that replaces subscriptions_, which keeps the area in step with it.
void SubscriptionToolsView::setSubscriptions(Loadable<Subscriptions> subscriptions) {
  subscriptions_ = std::move(subscriptions);
  showSubscriptions();
  emit stateChanged();
}

// Replaces the whole area with the widget for the current state. Each case must set area_, since
// the old pointer is stale after the first block.
void SubscriptionToolsView::showSubscriptions() {
  if (area_ != nullptr) {
    areaLayout_->removeWidget(area_);
    // Deletion waits for the event loop, so the old widget is still a child of the view for a
    // moment after its replacement is in place.
    area_->deleteLater();
  }
  // Cleared at once because it may point to the widget just given up. Null tells refresh that
  // there are no rows.
  list_ = nullptr;
  using State = Loadable<Subscriptions>::State;
  switch (subscriptions_.state()) {
    // A view that has not begun to load looks the same as one that is loading.
    case State::idle:
    case State::loading:
      area_ = progressPanel({}, this);
      area_->setObjectName(QStringLiteral("loadingPanel"));
      break;
    case State::failed:
      area_ = new EmptyStateView(QStringLiteral("Could not read subscriptions"), "exclamationmark.triangle",
                                 *subscriptions_.failure(), {}, this);
      area_->setObjectName(QStringLiteral("failedPanel"));
      break;
    case State::loaded:
      // An empty result gets an explanatory panel instead of a blank list, and list_ stays null.
      if (subscriptions_.value()->empty()) {
        area_ = new EmptyStateView(QStringLiteral("No subscriptions"), "repeat.circle",
                                   QStringLiteral("This app sells no auto-renewable subscriptions."), {}, this);
        area_->setObjectName(QStringLiteral("emptyPanel"));
        break;
      }
      list_ = new QListWidget(this);
      list_->setObjectName(QStringLiteral("subscriptionList"));
      list_->setSelectionMode(QAbstractItemView::NoSelection);
      list_->setFocusPolicy(Qt::NoFocus);
      list_->setAccessibleName(QStringLiteral("Subscriptions"));
      for (const PricedItem& item : *subscriptions_.value()) {
        // Made without a parent: setItemWidget below hands the row to the list, which then owns
        // it.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("subscriptionRow"));
        // The key by which refresh finds the row whose tool is running.
        row->setProperty("productID", q(item.productID));
        auto* line = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(subscriptionRowName(item), row));
        QLabel* caption = plainLabel(subscriptionRowCaption(item), row);
        setTextStyle(*caption, TextStyle::caption);
        setTextColor(*caption, SemanticColor::secondary);
        texts->addWidget(caption);
        line->addLayout(texts, 1);
        auto* spinner = new QProgressBar(row);
        spinner->setObjectName(QStringLiteral("rowBusy"));
        // An empty range turns the bar into a moving busy indicator, as a plan reports no
        // progress.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(3 * style()->pixelMetric(QStyle::PM_SmallIconSize));
        spinner->setAccessibleName(QStringLiteral("Planning"));
        line->addWidget(spinner);
        auto* equalize = new QPushButton(QStringLiteral("Equalize Unpriced…"), row);
        equalize->setObjectName(QStringLiteral("equalizeButton"));
        equalize->setToolTip(QStringLiteral("Price every territory without a price at Apple's equalization of the US price"));
        auto* match = new QPushButton(QStringLiteral("Match US Price…"), row);
        match->setObjectName(QStringLiteral("matchButton"));
        match->setToolTip(QStringLiteral(
            "Lower inflated territory prices to the US price number where Apple's price points allow"));
        line->addWidget(equalize);
        line->addWidget(match);
        // The item is captured by value. A reference into subscriptions_ would dangle once another
        // load replaced the list.
        connect(equalize, &QPushButton::clicked, this, [this, item] { equalizeUnpriced(item); });
        connect(match, &QPushButton::clicked, this, [this, item] { matchUS(item); });
        auto* entry = new QListWidgetItem(list_);
        // The list does not size an entry by its widget, so without this hint the row would be cut
        // off.
        entry->setSizeHint(row->sizeHint());
        // The entry has no text of its own, so assistive tools get the name and caption this way.
        entry->setData(Qt::AccessibleTextRole, subscriptionRowName(item) + ", " + subscriptionRowCaption(item));
        list_->setItemWidget(entry, row);
      }
      area_ = list_;
      break;
  }
  areaLayout_->addWidget(area_);
  // New rows start enabled with their spinners unhidden. This applies the current state, including
  // a tool that was started before the list arrived.
  refresh();
}

// Copies the state to the widgets and changes none of it, so it can be called at any time after
// construction.
void SubscriptionToolsView::refresh() {
  removeButton_->setEnabled(!busy_);
  {
    // Setting the box from code would otherwise emit toggled and call setAllowIncrease again. The
    // braces end the block right after.
    const QSignalBlocker block(allowIncreaseBox_);
    allowIncreaseBox_->setChecked(allowIncrease_);
  }
  errorLine_->setError(error_);
  if (list_ == nullptr) return;
  for (int i = 0; i < list_->count(); ++i) {
    QWidget* row = list_->itemWidget(list_->item(i));
    row->setEnabled(!busy_);
    // An empty busy_ equals no string, so all spinners hide when nothing runs. While one product's
    // tool runs, each row is disabled but only the row with that ID spins.
    row->findChild<QProgressBar*>(QStringLiteral("rowBusy"))->setVisible(busy_ == row->property("productID").toString());
  }
}

}  // namespace cvn::app
