/*
 * Shows the unanswered reviews of the account's apps as one page that follows the state of a load.
 * load starts the fetch and passes each state to setInbox, which stores it, builds a new page for
 * it and swaps that into content_. A loaded inbox becomes either the empty state or a panel with a
 * summary, the failed apps and a ReviewListView, whose reload callback leads back to load.
 */
#include "app/reviews/reviews_inbox_view.h"

#include <exception>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/reviews/review_list_view.h"
#include "app/reviews/review_rules.h"
#include "app/reviews/reviews_view.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "core/reviews/reviews_inbox.h"

namespace cvn::app {

ReviewsInboxView::ReviewsInboxView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(QStringLiteral("Reviews Inbox"));
  content_ = new QStackedLayout(this);
  // Puts a page into the layout before the first show; idle has neither value nor failure, so it
  // is the progress page.
  setInbox(Loadable<reviews::ReviewInbox>::idle());
  connect(&model_.accounts(), &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    // Other account changes are ignored, and so is a new selection while task_ is not active.
    if (field == AccountsModel::Field::selectedKeyID && task_.isActive()) load();
  });
}

void ReviewsInboxView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the view again fetches nothing once the state has left idle, so a loaded inbox or a
  // failure stays as it was.
  if (inbox_.state() == Loadable<reviews::ReviewInbox>::State::idle) load();
}

void ReviewsInboxView::load() {
  startReviewLoad<reviews::ReviewInbox>(
      model_.accounts(), *this, task_, model_.accounts().selectedKeyID(),
      [](client::ASCClient& client, std::stop_token stop) {
        // Counted back from the client's clock. The 90 days are also written out in
        // inboxZeroDescription, so both must change together.
        const std::string since = reviews::Reviews::parseSince("90d", client.now());
        return reviews::Reviews::inbox(
            client, reviews::ReviewQuery(reviews::Reviews::maxInboxLimit, std::nullopt, std::nullopt, true, since),
            stop);
      },
      [this](Loadable<reviews::ReviewInbox> inbox) { setInbox(std::move(inbox)); });
}

void ReviewsInboxView::setInbox(Loadable<reviews::ReviewInbox> inbox) {
  // Stored before the page is built, because makeLoaded is handed a reference into inbox_.
  inbox_ = std::move(inbox);
  // The old list goes with the page being replaced. makeLoaded alone sets the pointer again, and
  // only for a panel, so it stays null for progress, failure and "Inbox zero".
  reviewList_ = nullptr;
  QWidget* content = nullptr;
  if (const reviews::ReviewInbox* loaded = inbox_.value()) {
    content = makeLoaded(*loaded);
  } else if (const QString* failure = inbox_.failure()) {
    content = makeReviewFailure(*failure, this);
  } else {
    content = makeReviewProgress(QStringLiteral("Checking every app for unanswered reviews…"), this);
  }
  replaceReviewContent(*content_, content);
}

QWidget* ReviewsInboxView::makeLoaded(const reviews::ReviewInbox& inbox) {
  if (inboxIsEmpty(inbox)) {
    auto* zero = new EmptyStateView(QStringLiteral("Inbox zero"), "tray", inboxZeroDescription(inbox), {}, this);
    zero->setObjectName(QStringLiteral("inboxZero"));
    return zero;
  }
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* summary = new QLabel(inboxSummary(inbox), panel);
  summary->setObjectName(QStringLiteral("inboxSummary"));
  summary->setContentsMargins(12, 8, 12, 8);
  setTextColor(*summary, SemanticColor::secondary);
  layout->addWidget(summary);

  // Can appear above an empty list: failures without a single review still lead here, as
  // inboxIsEmpty is false then.
  if (!inbox.failed.empty()) {
    auto* group = new QWidget(panel);
    group->setObjectName(QStringLiteral("failedApps"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(12, 0, 12, 8);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName(QStringLiteral("failedAppsToggle"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // Unchecked, right arrow and hidden lines must agree from the start, because toggled fires
    // only on a change and would not correct them.
    toggle->setChecked(false);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setText(failedAppsLabel(inbox.failed.size()));
    toggle->setToolTip(QStringLiteral("Show the apps whose reviews could not be read, with the reason."));
    setTextColor(*toggle, SemanticColor::orange);
    auto* lines = new QLabel(group);
    lines->setObjectName(QStringLiteral("failedAppsLines"));
    // The reasons come from outside, so markup in them must show as typed.
    lines->setTextFormat(Qt::PlainText);
    lines->setWordWrap(true);
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(*lines, TextStyle::callout);
    // Names are looked up once, while the page is built; a later change in the catalogue shows
    // after the next setInbox.
    lines->setText(failedAppLines(inbox.failed, [this](const std::string& appID) { return model_.catalogue().appWithID(appID); })
                       .join(QLatin1Char('\n')));
    lines->setContentsMargins(20, 4, 0, 0);
    lines->hide();
    // The lines label is the connection's context, so the lambda is disconnected when that label
    // is destroyed.
    connect(toggle, &QToolButton::toggled, lines, [toggle, lines](bool open) {
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      lines->setVisible(open);
    });
    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    auto* symbol = new QLabel(group);
    symbol->setObjectName(QStringLiteral("failedAppsSymbol"));
    // Sized by the toggle's font, so the symbol matches the text beside it.
    const int size = toggle->fontMetrics().height();
    symbol->setPixmap(Symbols::tintedPixmap("exclamationmark.triangle.fill",
                                            semanticColor(SemanticColor::orange, palette()), size, devicePixelRatioF()));
    heading->addWidget(symbol);
    heading->addWidget(toggle);
    heading->addStretch(1);
    groupLayout->addLayout(heading);
    groupLayout->addWidget(lines);
    layout->addWidget(group);
  }

  layout->addWidget(divider(panel));

  // The callback travels with a planned reply and runs when that plan is applied, which can be
  // after this view is gone; the guarded pointer then makes it do nothing.
  QPointer<ReviewsInboxView> self(this);
  // `true` adds the app's name to each row, since this list mixes the reviews of several apps.
  reviewList_ = new ReviewListView(model_, inbox.reviews, true, [self] {
    if (self) self->load();
  }, panel);
  layout->addWidget(reviewList_, 1);
  return panel;
}

}  // namespace cvn::app
