/*
 * Shows a plan in a dialog and applies it on request. The constructor builds a header that stays
 * as it is, a content slot and a footer; showContent() fills the slot with the report, the change
 * list or an empty state, and addRows() builds a long list in batches. apply() hands the plan to
 * the PlanQueue, and its outcome sets report_ or error_. The footer follows from report_, error_,
 * applying_ and the clock, so code that changes one of these has to call updateFooter()
 * afterwards. While applying_ is set, eventFilter() keeps the dialog open.
 */
#include "app/sheet/change_set_sheet.h"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/sheet/change_row.h"
#include "app/sheet/change_set_sheet_rules.h"
#include "app/widgets/display_names.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/sheet/metric_view.h"
#include "app/sheet/report_view.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/plain_label.h"

namespace cvn::app {
namespace {

using std::chrono::system_clock;

constexpr int kTickMilliseconds = 30'000;
// Rows built per turn of the event loop: a screenful and more.
constexpr int kRowsPerBatch = 24;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A symbol followed by a text, as one row; the text label carries `name`. A `tint` colours the
// symbol alone.
QWidget* symbolLabel(std::string_view symbol, const QString& text, QWidget* parent, const char* name = nullptr,
                     bool wrap = false, std::optional<SemanticColor> tint = std::nullopt) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* icon = new QLabel(row);
  const int size = row->fontMetrics().height();
  icon->setPixmap(tint ? Symbols::tintedPixmap(symbol, semanticColor(*tint, parent->palette()), size,
                                                parent->devicePixelRatioF())
                       : Symbols::icon(symbol).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);
  QLabel* label = plainLabel(text, row, name);
  label->setWordWrap(wrap);
  // A wrapping label needs the stretch to take the row's spare width; an unwrapped one gets none.
  layout->addWidget(label, wrap ? 1 : 0);
  return row;
}

QPushButton* footerButton(const QString& title, const char* name, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(QLatin1String(name));
  // Only the default button answers Return, so a focused Cancel never does.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Keeps the plan by value; visible_ is computed from the member planned_, which therefore has to
// be declared before it. An empty clock means the system clock.
ChangeSetSheet::ChangeSetSheet(CatalogueModel& catalogue, PlanQueue& plans, PlannedChange planned, QDialog& sheet, Clock now)
    : QWidget(&sheet),
      catalogue_(catalogue), plans_(plans),
      planned_(std::move(planned)),
      sheet_(sheet),
      now_(now ? std::move(now) : Clock([] { return system_clock::now(); })),
      visible_(app::visibleItems(planned_.changeSet.items)) {
  sheet_.setMinimumSize(640, 480);
  sheet_.resize(760, 720);
  sheet_.setWindowTitle(fromStd(planned_.title));
  sheet_.installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildHeader(*layout);
  layout->addWidget(divider(this));
  contentSlot_ = new QVBoxLayout;
  contentSlot_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(contentSlot_, 1);
  layout->addWidget(divider(this));
  footer_ = new QHBoxLayout;
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  footer_->setContentsMargins(margin, margin, margin, margin);
  layout->addLayout(footer_);

  // The slot must exist before showContent(), and the footer's widgets before the updateFooter()
  // below, which uses them unchecked.
  showContent();
  buildFooter();

  ticks_ = new QTimer(this);
  ticks_->setInterval(kTickMilliseconds);
  connect(ticks_, &QTimer::timeout, this, &ChangeSetSheet::refresh);
  ticks_->start();
  // Apply turns off at the expiry itself, which may fall between two ticks.
  // In milliseconds throughout: the plan's date may lie beyond the clock's nanoseconds.
  const auto untilExpiry = std::chrono::sys_time<std::chrono::milliseconds>(planned_.changeSet.expires) -
                           std::chrono::floor<std::chrono::milliseconds>(now_());
  // A plan already past its expiry needs no timer: the updateFooter() below sees that at once.
  if (untilExpiry.count() >= 0) {
    expiryTimer_ = new QTimer(this);
    expiryTimer_->setSingleShot(true);
    connect(expiryTimer_, &QTimer::timeout, this, &ChangeSetSheet::refresh);
    // The clock is rounded down, so the remainder is rounded up, and one more millisecond puts the
    // delay past the expiry: 11:59:59.9995 against 12:00:00 gives 1 + 1 = 2 ms. QTimer takes an
    // int, so the delay is capped at about 24.8 days; for a later expiry the ticks take over.
    expiryTimer_->start(static_cast<int>(std::min<std::int64_t>(untilExpiry.count() + 1, INT32_MAX)));
  }
  updateFooter();
}

QWidget* ChangeSetSheet::make(CatalogueModel& catalogue, PlanQueue& plans, const PlannedChange& planned, QDialog& sheet) {
  return new ChangeSetSheet(catalogue, plans, planned, sheet);
}

// Runs once, from the constructor, and is not repeated after an apply. Rows for absent data are
// left out altogether, so a plan without version, state, facts or notes gets a shorter header.
void ChangeSetSheet::buildHeader(QVBoxLayout& outer) {
  auto* header = new QWidget(this);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // never compressed; the list gets the rest
  auto* layout = new QVBoxLayout(header);
  layout->setSpacing(6);
  const changes::ChangeSet& changeSet = planned_.changeSet;

  QLabel* title = plainLabel(fromStd(planned_.title), header, "planTitle");
  title->setWordWrap(true);
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  layout->addWidget(title);

  auto* line = new QWidget(header);
  line->setObjectName(QStringLiteral("headerLine"));
  setTextStyle(*line, TextStyle::callout);
  setTextColor(*line, SemanticColor::secondary);
  auto* lineLayout = new QHBoxLayout(line);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  lineLayout->setSpacing(12);
  if (!changeSet.appID.empty()) {  // a review reply names no app
    lineLayout->addWidget(symbolLabel("app", catalogue_.appWithID(changeSet.appID), line, "headerApp"));
  }
  if (changeSet.version) {
    lineLayout->addWidget(symbolLabel("number", QStringLiteral("Version ") + fromStd(*changeSet.version), line, "headerVersion"));
  }
  if (changeSet.state) {
    lineLayout->addWidget(symbolLabel("flag", humanizedState(fromStd(*changeSet.state)), line, "headerState"));
  }
  if (!changeSet.platform.empty()) {
    lineLayout->addWidget(
        symbolLabel("laptopcomputer.and.iphone", platformDisplayName(changeSet.platform), line, "headerPlatform"));
  }
  lineLayout->addWidget(symbolLabel("list.bullet", changeCountText(visible_.size()), line, "headerCount"));
  lineLayout->addStretch(1);
  layout->addWidget(line);

  if (!planned_.facts.empty()) {
    auto* facts = new QHBoxLayout;
    facts->setContentsMargins(0, 6, 0, 6);
    facts->setSpacing(28);
    for (const PlannedChange::Fact& fact : planned_.facts) {
      facts->addWidget(new MetricView(fromStd(fact.label), fromStd(fact.value), QString(), header), 0, Qt::AlignTop);
    }
    facts->addStretch(1);
    layout->addLayout(facts);
  }
  for (const std::string& caution : planned_.cautions) {
    QWidget* row = symbolLabel("exclamationmark.triangle.fill", fromStd(caution), header, "caution", true,
                               SemanticColor::orange);
    setTextStyle(*row, TextStyle::callout, QFont::Medium);
    layout->addWidget(row);
  }
  for (const std::string& note : planned_.notes) {
    QWidget* row = symbolLabel("info.circle", fromStd(note), header, "note", true);
    setTextStyle(*row, TextStyle::callout);
    layout->addWidget(row);
  }
  if (holdsPriceCheck(changeSet.items)) {
    QWidget* row = symbolLabel("checkmark.shield", QString::fromUtf8(kPriceCheckCaution), header, "priceCheckCaution", true);
    setTextStyle(*row, TextStyle::callout);
    layout->addWidget(row);
  }
  if (!changeSet.unchanged.empty()) {
    QLabel* unchanged = plainLabel(alreadySetText(changeSet.unchanged), header, "alreadySet");
    unchanged->setWordWrap(true);
    setTextStyle(*unchanged, TextStyle::callout);
    setTextColor(*unchanged, SemanticColor::secondary);
    layout->addWidget(unchanged);
  }
  outer.addWidget(header);
}

// Replaces what the slot holds: called at construction and again when a report arrives. The order
// of cases matters: a report wins over the items, which are still in planned_ after the apply.
void ChangeSetSheet::showContent() {
  // Makes a batch that addRows() has already queued return without touching the list that is about
  // to go.
  list_.clear();
  if (content_ != nullptr) {
    contentSlot_->removeWidget(content_);
    // Hidden now because deleteLater() waits for the event loop, and the old content would
    // otherwise remain on screen until then.
    content_->hide();
    content_->deleteLater();
  }
  if (report_) {
    content_ = new ReportView(*report_, visible_.size(), this);
    content_->setObjectName(QStringLiteral("reportView"));
  } else if (!planned_.changeSet.items.empty()) {
    // Decided by all items, as the Apply button is, and not by visible_.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("changeList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setSpacing(4);
    // The trailing stretch stays the last entry; rows go in before it and so gather at the top.
    listLayout_->addStretch(1);
    sections_ = changeSections(visible_);
    nextSection_ = nextRow_ = 0;
    list_ = list;
    addRows();
    scroll->setWidget(list);
    content_ = scroll;
  } else if (!planned_.emptyFailure.empty()) {
    // Empty because its work failed: not the reassuring "No changes needed".
    content_ = new EmptyStateView(fromStd(planned_.emptyFailure), "exclamationmark.triangle", QString(), QString(), this);
    content_->setObjectName(QStringLiteral("emptyState"));
    content_->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->setWordWrap(true);
  } else {
    content_ = new EmptyStateView(QString::fromUtf8(kNoChangesTitle), "checkmark.circle",
                                  QString::fromUtf8(kNoChangesDescription), QString(), this);
    content_->setObjectName(QStringLiteral("emptyState"));
  }
  contentSlot_->addWidget(content_);
  content_->show();
}

// Builds up to kRowsPerBatch change rows and queues itself for the rest: 60 rows take three turns,
// of 24, 24 and 12. Titles and spacing do not count. nextSection_ and nextRow_ carry the position
// from one turn to the next.
void ChangeSetSheet::addRows() {
  if (list_.isNull() || listComplete()) return;
  QWidget* list = list_.data();
  for (int built = 0; built < kRowsPerBatch && !listComplete(); ++built) {
    const ChangeSection& section = sections_[nextSection_];
    const int end = listLayout_->count() - 1;  // before the stretch
    if (nextRow_ == 0) {
      // Adds one entry, so end no longer points before the stretch; the title's position is
      // therefore counted afresh.
      if (nextSection_ > 0) listLayout_->insertSpacing(end, 10);
      QLabel* title = plainLabel(section.title, list, "sectionTitle");
      setTextStyle(*title, TextStyle::caption, QFont::DemiBold);
      setTextColor(*title, SemanticColor::secondary);
      listLayout_->insertWidget(listLayout_->count() - 1, title);
    }
    // A section has to hold at least one row, since its row 0 is read without a check.
    const ChangeSection::Row& row = section.rows[nextRow_];
    // Details are looked up by field; an item without one gets a row titled with its field.
    const auto detail = planned_.details.find(row.item.field);
    auto* changeRow = new ChangeRow(
        row.item,
        detail == planned_.details.end() ? std::nullopt : std::optional<PlannedChange::ItemDetail>(detail->second), list);
    changeRow->setProperty("position", row.position);
    listLayout_->insertWidget(listLayout_->count() - 1, changeRow);
    changeRow->show();
    if (++nextRow_ == section.rows.size()) {
      ++nextSection_;
      nextRow_ = 0;
    }
  }
  // Long plans fill in over the next turns of the event loop, so the sheet shows at once.
  if (!listComplete()) QTimer::singleShot(0, this, &ChangeSetSheet::addRows);
}

bool ChangeSetSheet::listComplete() const { return nextSection_ >= sections_.size(); }

// Makes the lasting footer widgets once; updateFooter() then picks which of them show. Cancel and
// Done end the dialog, Apply leaves it open.
void ChangeSetSheet::buildFooter() {
  footerLeading_ = new QWidget(this);
  auto* leading = new QHBoxLayout(footerLeading_);
  leading->setContentsMargins(0, 0, 0, 0);
  expiry_ = plainLabel(QString(), footerLeading_, "expiryLine");
  setTextStyle(*expiry_, TextStyle::callout);
  leading->addWidget(expiry_);
  footer_->addWidget(footerLeading_, 1);

  cancel_ = footerButton(QStringLiteral("Cancel"), "cancelButton", this);
  connect(cancel_, &QPushButton::clicked, &sheet_, &QDialog::reject);
  footer_->addWidget(cancel_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("applyProgress"));
  // A minimum and maximum of 0 turn QProgressBar into a busy indicator.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(60);
  footer_->addWidget(progress_);
  apply_ = footerButton(applyButtonTitle(visible_.size()), "applyButton", this);
  connect(apply_, &QPushButton::clicked, this, &ChangeSetSheet::apply);
  footer_->addWidget(apply_);
  done_ = footerButton(QStringLiteral("Done"), "doneButton", this);
  connect(done_, &QPushButton::clicked, &sheet_, &QDialog::accept);
  footer_->addWidget(done_);
}

// Works out the footer from the current state and can be called again at any time after
// buildFooter(). Apply, Cancel and the progress bar belong to a plan with items and no report yet;
// Done replaces them otherwise.
void ChangeSetSheet::updateFooter() {
  const bool offersApply = !report_ && !planned_.changeSet.items.empty();

  // Leading side: the error, else the expiry line while the plan can still be applied.
  QWidget* errorRow = footerLeading_->findChild<QWidget*>(QStringLiteral("errorRow"));
  if (errorRow != nullptr) {
    errorRow->hide();
    errorRow->deleteLater();
  }
  if (error_) {
    QWidget* row =
        symbolLabel("exclamationmark.triangle.fill", *error_, footerLeading_, "errorLine", true, SemanticColor::red);
    row->setObjectName(QStringLiteral("errorRow"));
    auto* text = row->findChild<QLabel*>(QStringLiteral("errorLine"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3);
    setTextColor(*text, SemanticColor::red);
    footerLeading_->layout()->addWidget(row);
    row->show();
  }
  expiry_->setVisible(!error_ && offersApply);
  // isVisibleTo() answers for the label's own flag even while the dialog is not shown yet, as in
  // the constructor, where isVisible() would be false.
  if (expiry_->isVisibleTo(footerLeading_)) {
    const StyledText line = expiryLine(planned_.changeSet.expires, now_());
    expiry_->setText(line.text);
    setTextColor(*expiry_, line.color);
  }

  cancel_->setVisible(offersApply);
  cancel_->setEnabled(!applying_);
  cancel_->setToolTip(applying_ ? plainToolTip(QString::fromUtf8(kWritesInProgress)) : QString());
  progress_->setVisible(offersApply && applying_);
  apply_->setVisible(offersApply);
  // applyAllowed() is asked again at every refresh, which is how Apply turns off when the plan
  // expires while open.
  apply_->setEnabled(!applying_ && applyAllowed(planned_.changeSet.expires, now_()));
  done_->setVisible(!offersApply);
  apply_->setDefault(offersApply);
  done_->setDefault(!offersApply);
}

// Both timers land here; the footer is the one part worked out again as time passes.
void ChangeSetSheet::refresh() { updateFooter(); }

// Locks the sheet, hands the plan over and stores a report or an error when the outcome comes.
// After a failure report_ stays empty, so the change list remains and Apply can be pressed again
// while the expiry allows it.
void ChangeSetSheet::apply() {
  if (applying_) return;
  applying_ = true;
  updateFooter();
  plans_.apply(planned_, Done<changes::ApplyReport>(this, [this](const Outcome<changes::ApplyReport>& outcome) {
                 try {
                   // value() throws for a failed outcome, so the reset of error_ is reached on
                   // success alone.
                   report_ = outcome.value();
                   error_.reset();
                 } catch (...) {
                   error_ = errorMessage(std::current_exception());
                 }
                 // Cleared on both paths; left set, it would keep the dialog from closing.
                 applying_ = false;
                 if (report_) showContent();
                 updateFooter();
               }));
}

// Installed on the dialog by the constructor. Returning true stops the event there; ignore() also
// marks the close as refused. Cancel, the other way out, is disabled by updateFooter() for the
// same period.
bool ChangeSetSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &sheet_ && applying_) {
    // While the writes run, the sheet stays: no Escape, no closing the window.
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace cvn::app
