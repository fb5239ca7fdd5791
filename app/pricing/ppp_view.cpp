/*
 * Keeps a form of pricing settings above one replaceable result panel, both drawn from two
 * members: inputs_, the settings as they now are, and result_, the state of the latest planning
 * run. A control change goes through its setter and saveSetting, which stores it and redraws the
 * form and summary but leaves the plan alone. plan() moves result_ to loading and its callback
 * moves it to failed or loaded; showResult rebuilds the panel after each, and showDetail and
 * showSummary then fill it in. A loaded plan carries the settings it was made with, so the summary
 * can tell when they differ from inputs_.
 */
#include "app/pricing/ppp_view.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/plan_job.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/widgets/flow_layout.h"
#include "app/model/error_message.h"
#include "app/pricing/ppp_plan_detail.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "core/client/asc_client.h"
#include "core/client/demo_mode.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/locale_text.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_ladders.h"

namespace cvn::app {
namespace {

using Key = pricing::PricingSettings::Key;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The purchasing-power plan of the app under `settings`. The plan is shown first: its change set
// goes back in the extra and is queued only when the user asks for review.
PlanResult<PPPResult> planPrices(const PlanInputs& inputs, const PPPInputs& settings, std::stop_token stop) {
  // The ladders are built anew for each run, inside the planning function, from a directory that
  // depends on the account folders and on demo mode.
  const pricing::PriceLadders ladders{
      pricing::PriceLadders::defaultDirectory(inputs.folders, client::DemoMode::isEnabled()),
      pricing::PriceLadders::kDefaultMaxAge};
  // Client, account key, transport, environment and clock all arrive in `inputs`, so the run needs
  // neither the model nor a widget and can work off the GUI thread. `stop` is handed on so that
  // the core can end early.
  pricing::PPP::PricesPlan planned =
      pricing::PPP::planAppPrices(*inputs.client, inputs.accountKeyID, inputs.appID, settings, inputs.environment,
                                  *inputs.transport, ladders, inputs.now, stop);
  PlanResult<PPPResult> result;
  // The settings travel with the plan because showDetail, staleNotice and reviewAllowed need the
  // values it was made with, not those the sliders have now. The closing false starts the plan as
  // not applied; markApplied sets it later.
  result.extra = PPPResult{std::move(planned.plans), std::move(planned.changeSet), std::move(planned.fxUpdated),
                           settings, false};
  return result;
}

// Keeps `label` wide enough for the widest text it shows (`widest`), in the body font: it never
// clips, and the slider beside it stays put as the value changes.
void fitWidest(QLabel& label, const QString& widest) {
  // The width is measured once, in the font the label has at this call, with two pixels to spare.
  // The Minimum policy then lets the label grow but not shrink below it.
  label.setMinimumWidth(label.fontMetrics().horizontalAdvance(widest) + 2);
  label.setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
}

}  // namespace

// The order matters: buildForm creates the controls that loadPreferences fills and the plan button
// that showResult enables, and resultLayout_ must exist before showResult puts the first panel,
// the idle one, into it.
PPPView::PPPView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  setObjectName(QStringLiteral("pppView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildForm(layout);
  layout->addWidget(divider(this));
  resultLayout_ = new QVBoxLayout;
  resultLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(resultLayout_, 1);
  loadPreferences();
  showResult();
}

// The raw widget pointers need no cleanup here: the widgets sit in this view's parent tree, and
// QWidget deletes its children.
PPPView::~PPPView() = default;

void PPPView::buildForm(QVBoxLayout* layout) {
  auto* form = new QWidget(this);
  auto* column = new QVBoxLayout(form);
  column->setSpacing(10);

  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  floorLabel_ = new QLabel(form);
  floorLabel_->setObjectName(QStringLiteral("floorLabel"));
  // Three digits leave room beyond the slider's top value, which reads "Floor 90%".
  fitWidest(*floorLabel_, QStringLiteral("Floor 100%"));
  floorSlider_ = new QSlider(Qt::Horizontal, form);
  floorSlider_->setObjectName(QStringLiteral("floorSlider"));
  // QSlider holds integers only, so its position counts steps. sliderStep and sliderValue convert
  // between the two: a floor of 0.25 sits at position 5.
  floorSlider_->setRange(0, 18);  // 0 to 0.9 in steps of 0.05
  floorSlider_->setMinimumWidth(120);
  floorSlider_->setMaximumWidth(180);
  floorSlider_->setAccessibleName(QStringLiteral("Floor"));
  levelLabel_ = new QLabel(form);
  levelLabel_->setObjectName(QStringLiteral("levelLabel"));
  fitWidest(*levelLabel_, QStringLiteral("Discount below level 0.00"));
  levelSlider_ = new QSlider(Qt::Horizontal, form);
  levelSlider_->setObjectName(QStringLiteral("levelSlider"));
  // The same step of 0.05 as the floor: 4 * 0.05 = 0.2 and 24 * 0.05 = 1.2, so a level of 0.6 sits
  // at position 12.
  levelSlider_->setRange(4, 24);  // 0.2 to 1.2
  levelSlider_->setMinimumWidth(120);
  levelSlider_->setMaximumWidth(180);
  levelSlider_->setAccessibleName(QStringLiteral("Discount below price level"));
  planButton_ = new QPushButton(QStringLiteral("Plan Prices"), form);
  planButton_->setObjectName(QStringLiteral("planButton"));
  planButton_->setDefault(true);
  planButton_->setToolTip(QStringLiteral(
      "Work out new prices for every market and show them as a plan. Nothing is written until you apply it."));
  row->addWidget(floorLabel_);
  row->addWidget(floorSlider_);
  row->addWidget(levelLabel_);
  row->addWidget(levelSlider_);
  row->addStretch(1);
  row->addWidget(planButton_);
  column->addLayout(row);

  includeSubscriptions_ = new QCheckBox(QStringLiteral("Include subscriptions"), form);
  includeSubscriptions_->setObjectName(QStringLiteral("includeSubscriptions"));
  includeSubscriptions_->setToolTip(QStringLiteral(
      "Also plan purchasing-power prices for this app's auto-renewable subscriptions, not only the app price and "
      "one-time purchases."));
  column->addWidget(includeSubscriptions_);
  // Created without regard to the check box; showInputs shows or hides the note with the setting.
  subscriptionNote_ =
      new QLabel(QStringLiteral("A subscription price decrease also reaches existing subscribers at their next renewal."),
                 form);
  setTextColor(*subscriptionNote_, SemanticColor::secondary);
  column->addWidget(subscriptionNote_);
  layout->addWidget(form);

  // valueChanged fires for setValue calls from code as well as for the user's moves. The flag
  // tells them apart: without it, showing a stored value that lies between two steps would save
  // the value of the step in its place.
  connect(floorSlider_, &QSlider::valueChanged, this, [this](int step) {
    if (!loadingPreferences_) setFloor(sliderValue(step));
  });
  connect(levelSlider_, &QSlider::valueChanged, this, [this](int step) {
    if (!loadingPreferences_) setMaxLevel(sliderValue(step));
  });
  connect(includeSubscriptions_, &QCheckBox::toggled, this, [this](bool on) {
    if (!loadingPreferences_) setIncludeSubscriptions(on);
  });
  connect(planButton_, &QPushButton::clicked, this, &PPPView::plan);
}

void PPPView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Another tool or window may have changed the shared preferences meanwhile.
  loadPreferences();
  // loadPreferences redraws only the form. A plan already on screen must be compared with the
  // reloaded settings too, as they may have made it stale.
  showSummary();
}

void PPPView::loadPreferences() {
  try {
    // A load that throws never reaches the assignment, so inputs_ stays as it was: the earlier
    // settings, or in the constructor the default-constructed ones.
    inputs_ = pricing::PricingSettings::load(model_.preferences());
  } catch (...) {
    // Reported; the controls keep the values they show.
    errorMessage(std::current_exception(), "PricingView");
  }
  showInputs();
}

void PPPView::showInputs() {
  // Setting the controls from the preferences never writes them back.
  loadingPreferences_ = true;
  // setValue and setChecked emit their signals before they return, so a flag held just around
  // these three calls is enough to silence the handlers.
  floorSlider_->setValue(sliderStep(inputs_.floor));
  levelSlider_->setValue(sliderStep(inputs_.maxLevel));
  includeSubscriptions_->setChecked(inputs_.includeSubscriptions);
  loadingPreferences_ = false;

  // The texts are built from inputs_, not from the slider positions, so label and tooltip describe
  // the value a plan would use. A floor of 0.25 gives "Floor 25%" and a level of 0.6 gives "0.60".
  const QString percent = QString::number(floorPercent(inputs_.floor));
  const QString level = q(platform::decimalText(inputs_.maxLevel, 2));
  floorLabel_->setText("Floor " + percent + "%");
  const QString floorHelp = "Floor: no market is priced below " + percent +
                            "% of Apple's automatic price, however low its purchasing power.";
  floorLabel_->setToolTip(floorHelp);
  floorSlider_->setToolTip(floorHelp);
  // The slider's own value is a step number, 5 for a floor of 0.25, which says nothing to someone
  // listening to a screen reader; the description gives the percentage.
  floorSlider_->setAccessibleDescription(percent + " percent");
  levelLabel_->setText("Discount below level " + level);
  const QString levelHelp = "Discount below level: only markets whose price level is under " + level +
                            " get a lower price (US is 1.00). Markets at or above it keep Apple's price.";
  levelLabel_->setToolTip(levelHelp);
  levelSlider_->setToolTip(levelHelp);
  levelSlider_->setAccessibleDescription(QString::number(inputs_.maxLevel, 'f', 2));
  subscriptionNote_->setVisible(inputs_.includeSubscriptions);
}

void PPPView::setFloor(double floor) {
  // An exact comparison is enough, since the same slider step yields the same double. Returning
  // here spares a write to the preferences and a stateChanged for a value that is already set.
  if (floor == inputs_.floor) return;
  inputs_.floor = floor;
  saveSetting(Key::floor);
}

void PPPView::setMaxLevel(double maxLevel) {
  if (maxLevel == inputs_.maxLevel) return;
  // inputs_ changes before the save because saveSetting writes from it and then redraws the form
  // and summary from it.
  inputs_.maxLevel = maxLevel;
  saveSetting(Key::maxLevel);
}

void PPPView::setIncludeSubscriptions(bool include) {
  if (include == inputs_.includeSubscriptions) return;
  inputs_.includeSubscriptions = include;
  saveSetting(Key::includeSubscriptions);
}

// The setter has already changed inputs_, so after a failed write the form still shows the new
// value and plan() uses it, until a later loadPreferences succeeds and brings back the stored one.
// The redraw and the signal follow in both cases.
void PPPView::saveSetting(pricing::PricingSettings::Key key) {
  try {
    platform::Preferences preferences = model_.preferences();
    inputs_.save(preferences, key);
  } catch (...) {
    errorMessage(std::current_exception(), "PricingView");  // reported; the control keeps its place
  }
  showInputs();
  // The changed setting may make the shown plan stale, or match it again, which alters the notice
  // and the review button.
  showSummary();
  emit stateChanged();
}

void PPPView::plan() {
  // The button is disabled during a run, but plan() is public, so it refuses a second start
  // itself.
  if (result_.state() == Loadable<PPPResult>::State::loading) return;
  result_ = Loadable<PPPResult>::loading();
  // The callback captures this number by value and compares it with run_ when the outcome arrives;
  // the outcome of any run but the latest is dropped without touching result_ or the screen.
  const int run = ++run_;
  showResult();
  emit stateChanged();

  // The planning lambda takes a copy of inputs_ and not the view. Moving a slider during the run
  // therefore leaves the run's settings alone, and the finished plan shows up as stale against the
  // new ones.
  runPlan<PPPResult>(
      model_, {.appID = app_.id, .screen = this},
      [settings = inputs_](const PlanInputs& inputs, std::stop_token stop) { return planPrices(inputs, settings, stop); },
      [this, run](const Outcome<PlanEnd<PPPResult>>& outcome) {
        if (run != run_) return;
        if (!outcome.ok()) {
          result_ = Loadable<PPPResult>::failed(errorMessage(outcome.error(), "PricingView"));
        } else {
          const PPPResult& value = outcome.value().extra;
          // Selection starts over at the first plan, or at none when there are no plans, as
          // front() needs a non-empty list. It is set before showResult, which reads it to pick
          // the row and the detail.
          selectedItem_ = value.plans.empty() ? std::nullopt : std::optional(value.plans.front().item.productID);
          // A fresh plan replaces the failure to hand over an earlier one.
          presentError_.reset();
          result_ = Loadable<PPPResult>::loaded(value);
        }
        showResult();
        emit stateChanged();
      });
}

void PPPView::reviewChanges() {
  const PPPResult* shown = result_.value();
  if (shown == nullptr) return;
  PlannedChange::Display display = reviewDisplay(*shown);
  // Applying happens later, when this view may be gone or may show a newer plan. The QPointer
  // covers the first case; the copied change set ID lets markApplied turn down the second.
  display.onApplied = [view = QPointer<PPPView>(this), id = shown->changeSet.id](const changes::ApplyReport&) {
    if (view) view->markApplied(id);
  };
  try {
    queuePlan(model_, shown->changeSet, std::move(display));
  } catch (...) {
    // A failed hand-over keeps the plan on screen with the reason beside it, so the user can press
    // the button again. The early return keeps the error from being cleared below.
    presentError_ = errorMessage(std::current_exception(), "PricingView");
    showSummary();
    emit stateChanged();
    return;
  }
  // This attempt worked, so the message of an earlier failed one goes.
  presentError_.reset();
  showSummary();
  emit stateChanged();
}

void PPPView::markApplied(const std::string& changeSetID) {
  const PPPResult* shown = result_.value();
  if (shown == nullptr || shown->changeSet.id != changeSetID) return;
  // `shown` points into result_, so the copy is made before result_ is replaced. Only the summary
  // is redrawn afterwards: the list, the detail and the user's selection stay as they are.
  PPPResult applied = *shown;
  applied.applied = true;
  result_ = Loadable<PPPResult>::loaded(std::move(applied));
  showSummary();
  emit stateChanged();
}

void PPPView::selectItem(std::optional<std::string> productID) {
  // The ID is kept even when it matches no plan; showDetail then falls back to the first plan
  // without changing selectedItem_.
  selectedItem_ = std::move(productID);
  showDetail();
  emit stateChanged();
}

void PPPView::showResult() {
  // Each call builds a fresh panel. The old one leaves the layout at once, but deleteLater keeps
  // the object alive until control is back in the event loop, so code still running in one of its
  // widgets does not lose it.
  if (resultContent_ != nullptr) {
    resultLayout_->removeWidget(resultContent_);
    resultContent_->deleteLater();
  }
  // These pointed into the old panel. Null also tells showDetail and showSummary that there is no
  // plan panel to fill, and only the loaded case below sets them again.
  planList_ = nullptr;
  detail_ = nullptr;
  countLine_ = dataLine_ = noticeLine_ = nullptr;
  reviewButton_ = nullptr;
  planButton_->setEnabled(result_.state() != Loadable<PPPResult>::State::loading);

  switch (result_.state()) {
    case Loadable<PPPResult>::State::idle:
      resultContent_ = new EmptyStateView(
          "Price for each market's buying power", "globe.americas",
          "Plans lower prices where a US price is out of reach, using purchasing-power data and today's exchange "
          "rates. Rich markets keep Apple's own price, and no price drops below the floor share of Apple's.",
          {}, this);
      resultContent_->setObjectName(QStringLiteral("idlePanel"));
      break;
    case Loadable<PPPResult>::State::loading: {
      resultContent_ = new QWidget(this);
      resultContent_->setObjectName(QStringLiteral("loadingPanel"));
      auto* column = new QVBoxLayout(resultContent_);
      column->addStretch(1);
      auto* bar = new QProgressBar(resultContent_);
      // An empty range makes the bar a busy indicator, as the run reports no progress to show.
      bar->setRange(0, 0);
      bar->setMaximumWidth(240);
      column->addWidget(bar, 0, Qt::AlignHCenter);
      column->addWidget(new QLabel(QStringLiteral("Reading prices and price points…"), resultContent_), 0,
                        Qt::AlignHCenter);
      column->addStretch(1);
      break;
    }
    case Loadable<PPPResult>::State::failed:
      resultContent_ =
          new EmptyStateView("Could not plan prices", "exclamationmark.triangle", *result_.failure(), {}, this);
      resultContent_->setObjectName(QStringLiteral("failedPanel"));
      break;
    case Loadable<PPPResult>::State::loaded: {
      const PPPResult& shown = *result_.value();
      resultContent_ = new QWidget(this);
      auto* column = new QVBoxLayout(resultContent_);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      auto* row = new QHBoxLayout;
      row->setSpacing(0);
      planList_ = new QListWidget(resultContent_);
      planList_->setObjectName(QStringLiteral("planList"));
      planList_->setFixedWidth(280);
      planList_->setAccessibleName(QStringLiteral("Priced items"));
      // Rows are added in plan order, and showDetail relies on that: the index of a plan is also
      // its row.
      for (const pricing::PPP::ItemPlan& plan : shown.plans) {
        const StyledText status = planRowStatus(plan);
        auto* item = new QListWidgetItem(planList_);
        // The selection handler reads the product ID back from here, so it need not map a row to a
        // plan.
        item->setData(Qt::UserRole, q(plan.item.productID));
        auto* cell = new QWidget;
        auto* lines = new QVBoxLayout(cell);
        lines->setSpacing(2);
        auto* title = new QLabel(itemTitle(plan.item), cell);
        // Plain text keeps a name with markup characters from being drawn as rich text.
        title->setTextFormat(Qt::PlainText);
        auto* statusLine = new QLabel(status.text, cell);
        statusLine->setTextFormat(Qt::PlainText);
        QFont caption = statusLine->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        statusLine->setFont(caption);
        setTextColor(*statusLine, status.color);
        lines->addWidget(title);
        lines->addWidget(statusLine);
        // The list sizes a row by its item, not by the widget placed on it, so the hint is taken
        // once both labels have their text and font.
        item->setSizeHint(cell->sizeHint());
        // The item has no text of its own, as the labels draw it; this gives assistive tools the
        // title and status as one phrase.
        item->setData(Qt::AccessibleTextRole, itemTitle(plan.item) + ", " + status.text);
        planList_->setItemWidget(item, cell);
      }
      followSelection(*planList_);
      // A null current item means that the list has lost its current row, which is not a choice by
      // the user, so the selection is kept.
      connect(planList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current != nullptr) selectItem(current->data(Qt::UserRole).toString().toStdString());
      });
      row->addWidget(planList_);
      row->addWidget(divider(resultContent_, QFrame::VLine));
      detail_ = new PlanDetail(resultContent_);
      detail_->setObjectName(QStringLiteral("planDetail"));
      row->addWidget(detail_, 1);
      column->addLayout(row, 1);
      column->addWidget(divider(resultContent_));

      auto* bar = new QHBoxLayout;
      bar->setSpacing(12);
      // The panel's column has no margins, so that the list and dividers reach the edges; the bar
      // brings the style's usual ones itself.
      bar->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                              style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                              style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                              style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
      // The count and data lines side by side, or the data line under the count line where the
      // bar is too narrow for both at the text size: never cut.
      auto* summary = new QWidget(resultContent_);
      auto* lines = new FlowLayout(summary, 12, 2);
      lines->setContentsMargins(0, 0, 0, 0);
      countLine_ = new QLabel(summary);
      countLine_->setObjectName(QStringLiteral("countLine"));
      dataLine_ = new QLabel(summary);
      dataLine_->setObjectName(QStringLiteral("dataLine"));
      dataLine_->setTextFormat(Qt::PlainText);
      setTextColor(*dataLine_, SemanticColor::secondary);
      lines->addWidget(countLine_);
      lines->addWidget(dataLine_);
      noticeLine_ = new QLabel(resultContent_);
      noticeLine_->setObjectName(QStringLiteral("noticeLine"));
      noticeLine_->setTextFormat(Qt::PlainText);
      reviewButton_ = new QPushButton(QStringLiteral("Review Changes…"), resultContent_);
      reviewButton_->setObjectName(QStringLiteral("reviewButton"));
      connect(reviewButton_, &QPushButton::clicked, this, &PPPView::reviewChanges);
      bar->addWidget(summary, 1);
      bar->addWidget(noticeLine_);
      bar->addWidget(reviewButton_);
      column->addLayout(bar);
      break;
    }
  }
  // The panel is complete and in place before it is filled. In the idle, loading and failed states
  // both calls return at once.
  resultLayout_->addWidget(resultContent_);
  showDetail();
  showSummary();
}

void PPPView::showDetail() {
  const PPPResult* shown = result_.value();
  if (shown == nullptr || detail_ == nullptr) return;
  // With no plans there is no first one to fall back to, so this return must come before the
  // search below.
  if (shown->plans.empty()) {
    detail_->hide();
    return;
  }
  auto selected = std::find_if(shown->plans.begin(), shown->plans.end(), [this](const pricing::PPP::ItemPlan& plan) {
    return selectedItem_ && plan.item.productID == *selectedItem_;
  });
  if (selected == shown->plans.end()) selected = shown->plans.begin();
  // The level passed is the one the plan was made with; the slider may have moved since.
  detail_->setPlan(*selected, shown->inputs.maxLevel);
  const int row = static_cast<int>(selected - shown->plans.begin());
  if (planList_ != nullptr && planList_->currentRow() != row) {
    // Without the blocker, setCurrentRow would call selectItem through currentItemChanged. That
    // would run showDetail again, emit another stateChanged and overwrite an unmatched
    // selectedItem_ with the first plan's ID.
    const QSignalBlocker block(planList_);
    planList_->setCurrentRow(row);
  }
}

void PPPView::showSummary() {
  const PPPResult* shown = result_.value();
  if (shown == nullptr || countLine_ == nullptr) return;
  countLine_->setText(countLine(*shown));
  dataLine_->setText(dataLine(*shown));
  // One line serves two messages, and a failed hand-over wins over a stale or applied notice. With
  // neither, the text is cleared and the line hidden, so that it takes no room in the bar.
  if (presentError_) {
    noticeLine_->setText(*presentError_);
    setTextColor(*noticeLine_, SemanticColor::red);
  } else if (const std::optional<QString> notice = staleNotice(*shown, inputs_)) {
    noticeLine_->setText(*notice);
    setTextColor(*noticeLine_, SemanticColor::secondary);
  } else {
    noticeLine_->clear();
  }
  noticeLine_->setVisible(!noticeLine_->text().isEmpty());
  // Judged anew on each call from the plan and the current settings, so moving a slider back to
  // the planned value can enable the button again.
  reviewButton_->setEnabled(reviewAllowed(*shown, inputs_));
}

}  // namespace cvn::app
