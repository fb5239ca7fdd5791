/*
 * Builds the sales screen of one app and keeps three things in step: the load key, the result of
 * the last load and the one content widget on show. Refresh and changes of period, vendor number
 * or account go to startLoad(), which hands the work to task_; the outcome comes back through
 * setResult(), which updates the controls and lets showContent() pick the widget. The metric and
 * the country split bypass that path and redraw the existing chart. chart_, strip_ and table_
 * point into the current report, so they are cleared when other content takes its place. Hover and
 * territory order live in the view and outlast a report.
 */
#include "app/sales/sales_view.h"

#include <exception>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/sales_model.h"
#include "app/model/accounts_model.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/sales/sales_chart.h"
#include "app/sales/sales_event_cards.h"
#include "app/sales/sales_rules.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "app/sales/vendor_number_prompt.h"

namespace cvn::app {

namespace {

using State = Loadable<SalesLoad>::State;

// One option of a segmented control: a checkable button of a row that draws as one piece.
QToolButton* segment(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setCheckable(true);
  button->setAutoRaise(false);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// The options arrive as children of the view and are moved into the control here. Nothing in the
// row makes them exclusive: a click toggles just the button hit, and updateControls() then sets
// the checks of the whole row from the view's state.
QWidget* segmentedControl(const QString& label, const QString& help, std::initializer_list<QToolButton*> options,
                          QWidget* parent) {
  auto* control = new QWidget(parent);
  control->setAccessibleName(label);
  control->setToolTip(help);
  auto* row = new QHBoxLayout(control);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (QToolButton* option : options) {
    option->setParent(control);
    option->setToolTip(help);
    row->addWidget(option);
  }
  control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return control;
}

// A line with the warning symbol and an orange callout text.
QWidget* warningLine(const QString& text, const char* name, bool selectable, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  auto* symbol = new QLabel(line);
  symbol->setPixmap(Symbols::icon("exclamationmark.triangle").pixmap(16, 16));
  row->addWidget(symbol, 0, Qt::AlignTop);
  auto* label = new QLabel(text, line);
  label->setObjectName(QLatin1String(name));
  // Plain text, because a message can carry an error reason or a file path whose characters must
  // not be read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextStyle(*label, TextStyle::callout);
  setTextColor(*label, SemanticColor::orange);
  row->addWidget(label, 1);
  return line;
}

// A title over a large value, read as one element.
QWidget* totalBlock(const QString& title, const QString& value, const char* name, const QString& help,
                    QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setToolTip(help);
  // Joins both labels into one accessible name: "Downloads" and "1,234" give "Downloads 1,234".
  block->setAccessibleName(title + QStringLiteral(" ") + value);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* heading = new QLabel(title, block);
  setTextStyle(*heading, TextStyle::callout);
  setTextColor(*heading, SemanticColor::secondary);
  column->addWidget(heading);
  auto* number = new QLabel(value, block);
  number->setObjectName(QLatin1String(name));
  setTextStyle(*number, TextStyle::title, QFont::DemiBold);
  column->addWidget(number);
  return block;
}

}  // namespace

// days_, metric_ and byCountry_ are read from the member preferences_, as the parameter has been
// moved from by then; this relies on preferences_ being declared before them in the class. No load
// starts here: with a vendor number the idle result shows the progress page, and showEvent()
// starts the reading.
SalesView::SalesView(AccountsModel& accounts, SalesModel& sales, platform::Preferences preferences,
                     client::AppRef app, UrlOpener& opener, SalesFormat format, QWidget* parent)
    : QWidget(parent),
      accounts_(accounts),
      sales_(sales),
      preferences_(std::move(preferences)),
      app_(std::move(app)),
      opener_(opener),
      format_(std::move(format)),
      days_(readSalesDays(preferences_)),
      metric_(readSalesMetric(preferences_)),
      byCountry_(readSalesByCountry(preferences_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 8, 12, 8);
  auto* p30 = segment(QStringLiteral("30 Days"), "period30", this);
  auto* p90 = segment(QStringLiteral("90 Days"), "period90", this);
  period30_ = p30;
  period90_ = p90;
  controls->addWidget(segmentedControl(
      QStringLiteral("Period"),
      QStringLiteral("How many days to show, ending with the newest daily report (Apple publishes each day's report "
                     "the next day)."),
      {p30, p90}, this));
  auto* downloads = segment(title(Metric::downloads), "chartDownloads", this);
  auto* proceeds = segment(title(Metric::proceeds), "chartProceeds", this);
  chartDownloads_ = downloads;
  chartProceeds_ = proceeds;
  controls->addWidget(segmentedControl(
      QStringLiteral("Chart"),
      QStringLiteral("Chart first-time downloads, or proceeds in US dollars after Apple's commission."),
      {downloads, proceeds}, this));
  byCountryBox_ = new QCheckBox(QStringLiteral("By Country"), this);
  byCountryBox_->setObjectName(QStringLiteral("byCountry"));
  byCountryBox_->setToolTip(
      QStringLiteral("Split each day's bar by country: the top five over this period and everything else as Others."));
  controls->addWidget(byCountryBox_);
  controls->addStretch(1);
  refresh_ = new QPushButton(Symbols::icon("arrow.clockwise"), QStringLiteral("Refresh"), this);
  refresh_->setObjectName(QStringLiteral("refreshButton"));
  refresh_->setToolTip(QStringLiteral("Download any daily reports published since the last read."));
  controls->addWidget(refresh_);
  layout->addLayout(controls);

  layout->addWidget(divider(this));

  content_ = new QStackedLayout;
  layout->addLayout(content_, 1);
  // Runs before the connections below, so a stored split of true checks the box without a call to
  // setByCountry().
  updateControls();
  showContent();

  // The segments use clicked, which setChecked() does not emit, so updateControls() can set them
  // without starting a load. The check box uses toggled, which also follows a change made from
  // code.
  connect(period30_, &QAbstractButton::clicked, this, [this] { setDays(30); });
  connect(period90_, &QAbstractButton::clicked, this, [this] { setDays(90); });
  connect(chartDownloads_, &QAbstractButton::clicked, this, [this] { setMetric(Metric::downloads); });
  connect(chartProceeds_, &QAbstractButton::clicked, this, [this] { setMetric(Metric::proceeds); });
  connect(byCountryBox_, &QCheckBox::toggled, this, [this](bool on) { setByCountry(on); });
  connect(refresh_, &QPushButton::clicked, this, [this] { load(); });
  // What the load key reads: the vendor number, the selected account and its reports key.
  connect(&sales_, &SalesModel::changed, this, [this](SalesModel::Field field) {
    if (field == SalesModel::Field::vendorRevision) loadKeyInputChanged();
  });
  connect(&accounts_, &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    if (field == AccountsModel::Field::selectedKeyID || field == AccountsModel::Field::accounts) loadKeyInputChanged();
  });
}

// Being shown is what starts the first load. Showing the screen again while task_ is active leaves
// that run alone; otherwise the key decides.
void SalesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!task_.isActive()) loadIfKeyChanged();
}

// The last part stays empty when no account is selected or the account has no reports credentials:
// 30 days and vendor number 89012345 give "30|89012345|". It reads days_ and both models at the
// time of the call, so these must be updated before a load is asked for.
std::string SalesView::loadKey() const {
  std::optional<std::string> reportsKeyID;
  if (const std::optional<client::Account> account = accounts_.selectedAccount(); account && account->reportsCredentials) {
    reportsKeyID = account->reportsCredentials->keyID;
  }
  return salesLoadKey(days_, sales_.vendorNumber(), reportsKeyID);
}

void SalesView::load() { startLoad(true); }

void SalesView::loadKeyInputChanged() {
  loadIfKeyChanged();
  // A number saved or cleared swaps the prompt and the report; a new load has shown its progress.
  const bool promptShown = shown_ != nullptr && shown_->objectName() == QLatin1String("vendorPrompt");
  // True when prompt and number disagree. If the number was cleared under a report, startLoad()
  // only cancelled, so this is false != true and the prompt is built here. If a number was saved
  // and a load began, the progress page has already replaced the prompt, so false != false skips a
  // second pass.
  if (promptShown != sales_.vendorNumber().empty()) showContent();
  updateControls();
}

void SalesView::loadIfKeyChanged() { startLoad(false); }

void SalesView::startLoad(bool replace) {
  if (sales_.vendorNumber().empty()) {
    // Nothing to load; a load of an earlier key must not write its result.
    task_.cancel();
    return;
  }
  // The loading result goes in before the request, so the progress page replaces the old content
  // first. The guard wraps the callback so that a run that was cancelled or replaced cannot write
  // its outcome over a newer one.
  const auto begin = [this](std::stop_token stop) {
    setResult(Loadable<SalesLoad>::loading());
    sales_.loadSales(app_.id, days_,
                     Done<SalesLoad>(this, task_.guard([this](const Outcome<SalesLoad>& outcome) {
                       // A failed read surfaces as an exception from outcome.value() and becomes
                       // the text of the failure page. setResult() is inside the try as well, so
                       // an exception thrown while the report is being built ends on that page
                       // too.
                       try {
                         setResult(Loadable<SalesLoad>::loaded(outcome.value()));
                       } catch (...) {
                         setResult(Loadable<SalesLoad>::failed(errorMessage(std::current_exception())));
                       }
                     })),
                     stop);
  };
  // Refresh must run even though the key is unchanged, hence restart(). The other callers use
  // start(), which leaves a run with the same key alone.
  if (replace) {
    task_.restart(loadKey(), begin);
  } else {
    task_.start(loadKey(), begin);
  }
}

// days_ changes before loadIfKeyChanged(), because loadKey() reads it. updateControls() runs even
// for the same period: clicking the chosen segment has just unchecked it, and this checks it
// again.
void SalesView::setDays(int days) {
  if (days != days_) {
    days_ = days;
    platform::Preferences preferences = preferences_;
    writeSalesDays(preferences, days);
  }
  updateControls();
  loadIfKeyChanged();
}

// The metric is no part of the load key, so the loaded summary is drawn again without a request.
// As with the period, the controls are updated even when nothing changed, to restore the check
// that a click on the chosen segment removed.
void SalesView::setMetric(Metric metric) {
  if (metric != metric_) {
    metric_ = metric;
    platform::Preferences preferences = preferences_;
    writeSalesMetric(preferences, metric);
    redrawChart();
  }
  updateControls();
}

// The check box already shows the new value when it calls this, so the controls need no update.
// The early return also ends the call made when updateControls() sets the box to the value already
// held.
void SalesView::setByCountry(bool byCountry) {
  if (byCountry == byCountry_) return;
  byCountry_ = byCountry;
  platform::Preferences preferences = preferences_;
  writeSalesByCountry(preferences, byCountry);
  redrawChart();
}

// Does nothing while no report is shown; the next makeReport() reads metric_ and byCountry_
// itself, so a change made during a load is not lost.
void SalesView::redrawChart() {
  if (chart_ != nullptr && result_.value() != nullptr) chart_->setData(result_.value()->summary, metric_, byCountry_);
}

// The day is stored even without a chart, and makeReport() hands it to the next one. The chart is
// told first because the strip's highlight is derived from it by highlightedEventDay(). A report
// without events has no strip.
void SalesView::setHovered(std::optional<QDateTime> hovered) {
  hovered_ = std::move(hovered);
  if (chart_ == nullptr) return;
  chart_->setHovered(hovered_);
  if (strip_ != nullptr) strip_->setHighlighted(chart_->highlightedEventDay());
}

// The one place where result_ changes. It is stored first because both calls below read it.
void SalesView::setResult(Loadable<SalesLoad> result) {
  result_ = std::move(result);
  updateControls();
  showContent();
}

void SalesView::updateControls() {
  // A period other than 30 or 90 shows no option chosen.
  period30_->setChecked(days_ == 30);
  period90_->setChecked(days_ == 90);
  chartDownloads_->setChecked(metric_ == Metric::downloads);
  chartProceeds_->setChecked(metric_ == Metric::proceeds);
  byCountryBox_->setChecked(byCountry_);
  // A load cancelled because the vendor number went away leaves `loading` behind: the prompt's
  // Refresh stays usable (it does nothing).
  refresh_->setEnabled(result_.state() != State::loading || sales_.vendorNumber().empty());
}

// The order of the tests matters: a missing vendor number wins over a result that is still held,
// so clearing the number hides a loaded report. Prompt and progress page are kept if already
// shown, which preserves text typed into the prompt; failure and report are built anew.
void SalesView::showContent() {
  QWidget* content = nullptr;
  if (sales_.vendorNumber().empty()) {
    if (shown_ != nullptr && shown_->objectName() == QLatin1String("vendorPrompt")) return;
    content = new VendorNumberPrompt(sales_, opener_, [this] { loadIfKeyChanged(); }, this);
    content->setObjectName(QStringLiteral("vendorPrompt"));
  } else if (const SalesLoad* loaded = result_.value()) {
    content = makeReport(*loaded);
  } else if (const QString* failure = result_.failure()) {
    content = new EmptyStateView(QStringLiteral("Could not read sales"), "exclamationmark.triangle", *failure, {},
                                 this);
    content->setObjectName(QStringLiteral("salesFailure"));
  } else {
    // Idle and loading both end here, so the page made by the constructor stays in place when the
    // first load reports its start.
    if (shown_ != nullptr && shown_->objectName() == QLatin1String("salesProgress")) return;
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("salesProgress"));
    auto* column = new QVBoxLayout(content);
    column->addStretch(1);
    const QString label = QStringLiteral("Reading daily sales reports…");
    auto* spinner = new QProgressBar(content);
    // With minimum and maximum both 0, Qt draws a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    spinner->setAccessibleName(label);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = new QLabel(label, content);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
  }
  // These point into the report about to be deleted. A new report is left out of this because
  // makeReport() has already set them to its own parts.
  if (content->objectName() != QLatin1String("salesReport")) {
    chart_ = nullptr;
    strip_ = nullptr;
    table_ = nullptr;
  }
  // The old content may be the prompt whose Save brought us here: it goes once control returns.
  if (shown_ != nullptr) {
    // Removing the widget from the layout leaves it a child of the view, so it is hidden until the
    // deferred delete runs.
    content_->removeWidget(shown_);
    shown_->hide();
    shown_->deleteLater();
  }
  shown_ = content;
  content_->addWidget(content);
  content_->setCurrentWidget(content);
}

// Sets chart_, strip_ and table_ as a side effect. strip_ is assigned only when there are events;
// otherwise it keeps the null left by the progress page that precedes a loaded result. Code that
// shows one report directly after another would have to clear it first.
QWidget* SalesView::makeReport(const SalesLoad& load) {
  const sales::SalesHistory::Summary& summary = load.summary;
  auto* report = new QWidget(this);
  report->setObjectName(QStringLiteral("salesReport"));
  auto* column = new QVBoxLayout(report);
  column->setSpacing(12);

  if (load.failedDays > 0) {
    column->addWidget(warningLine(downloadWarningText(load.failedDays, load.failureReason), "downloadWarning", true,
                                  report));
  }
  if (load.cacheNotice) {
    column->addWidget(warningLine(QString::fromStdString(*load.cacheNotice), "cacheWarning", true, report));
  }

  auto* totals = new QHBoxLayout;
  totals->setSpacing(32);
  const QString downloadsHelp =
      QStringLiteral("First-time downloads. Updates, redownloads and restores are not counted.");
  const QString proceedsHelp = QStringLiteral(
      "What Apple pays you for the app, its in-app purchases and subscriptions, converted to US dollars at today's "
      "rates.");
  totals->addWidget(totalBlock(QStringLiteral("Downloads"), format_.integer(static_cast<double>(summary.downloads)),
                               "downloadsTotal", downloadsHelp, report),
                    0, Qt::AlignBottom);
  totals->addWidget(
      totalBlock(QStringLiteral("Proceeds"), format_.usd(summary.proceedsUSD), "proceedsTotal", proceedsHelp, report),
      0, Qt::AlignBottom);
  auto* range = new QLabel(dateRangeText(summary.from, summary.to, format_), report);
  range->setObjectName(QStringLiteral("dateRange"));
  range->setTextFormat(Qt::PlainText);
  setTextColor(*range, SemanticColor::secondary);
  totals->addWidget(range, 0, Qt::AlignBottom);
  totals->addStretch(1);
  column->addLayout(totals);

  if (!summary.unconverted.empty()) {
    column->addWidget(warningLine(currencyWarningText(summary.unconverted), "currencyWarning", false, report));
  }

  chart_ = new SalesChart(format_, report);
  chart_->setData(summary, metric_, byCountry_);
  // Restores the hover kept from an earlier report. It comes before the connection, so a signal
  // sent by this call does not reach setHovered(), and before the strip, which asks the chart for
  // the highlighted day.
  chart_->setHovered(hovered_);
  connect(chart_, &SalesChart::hoveredChanged, this,
          [this](const std::optional<QDateTime>& hovered) { setHovered(hovered); });
  column->addWidget(chart_);

  if (!summary.events.empty()) {
    strip_ = new EventStrip(summary.events, format_, report);
    strip_->setHighlighted(chart_->highlightedEventDay());
    column->addWidget(strip_);
  }

  // The table starts in the order last chosen, and the connection stores each later change, so
  // sorting survives a refresh or a new period.
  table_ = new TerritoryTable(summary, territoryOrder_, format_, report);
  connect(&table_->rows(), &TerritoryTableModel::orderChanged, this,
          [this](const TerritoryOrder& order) { territoryOrder_ = order; });
  column->addWidget(table_, 1);
  return report;
}

}  // namespace cvn::app
