/*
 * Shows one app's reviews with a single current load. The first show, the switch, the Reload
 * button, another account and an applied plan all lead to load(), which gives startReviewLoad a
 * read for the background and a function that receives each state. setList is where a state
 * becomes visible: it stores the value, updates the count and swaps in newly built content.
 */
#include "app/reviews/reviews_view.h"

#include <exception>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/reviews/review_list_view.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "core/reviews/review_list.h"

namespace cvn::app {

QWidget* makeReviewProgress(const QString& label, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("reviewProgress"));
  auto* layout = new QVBoxLayout(panel);
  layout->addStretch(1);
  auto* spinner = new QProgressBar(panel);
  // Equal limits put the bar in its busy state, which shows no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(200);
  spinner->setAccessibleName(label);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* text = new QLabel(label, panel);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  layout->addStretch(1);
  return panel;
}

QWidget* makeReviewFailure(const QString& message, QWidget* parent) {
  auto* panel = new EmptyStateView(QStringLiteral("Could not read reviews"), "exclamationmark.triangle", message,
                                   {}, parent);
  panel->setObjectName(QStringLiteral("reviewFailure"));
  return panel;
}

void replaceReviewContent(QStackedLayout& stack, QWidget* content) {
  // takeAt only detaches an item, so the item and its widget are both disposed of here. `content`
  // must not be in the stack yet, or it would be deleted with the rest.
  while (QLayoutItem* item = stack.takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // The old widget stays a child of the screen until the event loop deletes it, so it is
      // hidden at once. Deletion waits because a callback given to the old list can lead here
      // while its code still runs.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  stack.addWidget(content);
  stack.setCurrentWidget(content);
}

ReviewsView::ReviewsView(AppModel& model, client::AppRef app, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 12, 8);
  unansweredOnly_ = new QCheckBox(QStringLiteral("Unanswered only"), this);
  unansweredOnly_->setObjectName(QStringLiteral("unansweredOnly"));
  unansweredOnly_->setToolTip(QStringLiteral("Show only reviews without a published reply."));
  header->addWidget(unansweredOnly_);
  header->addStretch(1);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("unansweredCount"));
  setTextColor(*count_, SemanticColor::secondary);
  count_->hide();
  header->addWidget(count_);
  reload_ = new QPushButton(Symbols::icon("arrow.clockwise"), QStringLiteral("Reload"), this);
  reload_->setObjectName(QStringLiteral("reloadButton"));
  reload_->setToolTip(QStringLiteral("Read this app's reviews again."));
  header->addWidget(reload_);
  layout->addLayout(header);

  layout->addWidget(divider(this));

  content_ = new QStackedLayout;
  layout->addLayout(content_, 1);
  // Needs count_ and content_ to exist already. Idle has neither value nor failure, so the
  // progress panel shows until the first load.
  setList(Loadable<reviews::ReviewList>::idle());

  connect(unansweredOnly_, &QCheckBox::toggled, this, [this] { load(); });
  connect(reload_, &QPushButton::clicked, this, [this] { load(); });
  // Another account makes the shown list stale: read it again for the new one.
  connect(&model_.accounts(), &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    // Other account fields do not affect the list. A screen that has not started a load is left
    // alone; its first show reads with the account selected by then.
    if (field == AccountsModel::Field::selectedKeyID && task_.isActive()) load();
  });
}

void ReviewsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the constructor sets idle, so showing the screen again keeps its list or failure.
  if (list_.state() == Loadable<reviews::ReviewList>::State::idle) load();
}

void ReviewsView::load() {
  const bool unanswered = unansweredOnly_->isChecked();
  // The read runs off the GUI thread, so it captures copies of the app's id and the switch, not
  // `this`. The same copy of the switch goes into the identity and the query, so the two agree.
  startReviewLoad<reviews::ReviewList>(
      model_.accounts(), *this, task_, Identity{model_.accounts().selectedKeyID(), unanswered},
      [appID = app_.id, unanswered](client::ASCClient& client, std::stop_token stop) {
        return reviews::Reviews::list(client, appID, reviews::ReviewQuery(100, std::nullopt, std::nullopt, unanswered),
                                      stop);
      },
      [this](Loadable<reviews::ReviewList> list) { setList(std::move(list)); });
}

void ReviewsView::setList(Loadable<reviews::ReviewList> list) {
  list_ = std::move(list);
  // The old list is about to be deleted; only the loaded branch below sets the pointer again.
  reviewList_ = nullptr;
  count_->setVisible(list_.value() != nullptr);
  QWidget* content = nullptr;
  if (const reviews::ReviewList* loaded = list_.value()) {
    count_->setText(QString::number(loaded->unanswered) + QStringLiteral(" unanswered"));
    QPointer<ReviewsView> self(this);
    // A plan can be applied after this screen is gone, so the callback holds a QPointer, which is
    // null by then, instead of a bare `this`.
    reviewList_ = new ReviewListView(model_, loaded->reviews, false, [self] {
      if (self) self->load();
    }, this);
    content = reviewList_;
  } else if (const QString* failure = list_.failure()) {
    content = makeReviewFailure(*failure, this);
  } else {
    content = makeReviewProgress(QStringLiteral("Reading reviews…"), this);
  }
  // Every state builds its content afresh: a new list has no error line and no open sheet.
  replaceReviewContent(*content_, content);
}

}  // namespace cvn::app
