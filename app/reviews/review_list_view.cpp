/*
 * Joins the row model, the painting delegate and a hidden error row into one widget. Link clicks,
 * row activation and the row menu end in reply or planDeleteReply; a reply first goes through a
 * ReplySheet, whose text comes back to planReply, while a removal is planned at once. Both jobs
 * report to setError, which shows or clears the error row.
 */
#include "app/reviews/review_list_view.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/reviews/reply_sheet.h"
#include "app/reviews/review_list_model.h"
#include "app/reviews/review_reply_jobs.h"
#include "app/reviews/review_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"

namespace cvn::app {

namespace {

// Rows are re-measured when the list's width changes.
class ReviewListWidget final : public QListView {
 public:
  ReviewListWidget(ReviewRowDelegate& delegate, QWidget* parent) : QListView(parent), delegate_(delegate) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // A new height leaves the measured heights valid, so they are dropped for a new width alone.
    // This comes before the base class's handling, so that a layout it starts measures afresh.
    if (event->size().width() != event->oldSize().width()) delegate_.clearHeights();
    QListView::resizeEvent(event);
  }

 private:
  ReviewRowDelegate& delegate_;
};

}  // namespace

ReviewListView::ReviewListView(AppModel& model, std::vector<reviews::ReviewRow> reviews, bool showApp,
                               std::function<void()> reload, QWidget* parent)
    : QWidget(parent), app_(model), reload_(std::move(reload)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* errorRow = new QWidget(this);
  auto* errorLayout = new QHBoxLayout(errorRow);
  auto* errorIcon = new QLabel(errorRow);
  errorIcon->setPixmap(Symbols::tintedPixmap("exclamationmark.triangle.fill",
                                             semanticColor(SemanticColor::red, palette()), 16, devicePixelRatioF()));
  errorLine_ = new QLabel(errorRow);
  errorLine_->setObjectName(QStringLiteral("reviewError"));
  errorLine_->setTextFormat(Qt::PlainText);
  errorLine_->setWordWrap(true);
  errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*errorLine_, SemanticColor::red);
  errorLayout->addWidget(errorIcon);
  errorLayout->addWidget(errorLine_, 1);
  // Hidden until setError has a text. setError reaches this row as errorLine_'s parent widget, so
  // the label must stay its direct child.
  errorRow->hide();
  layout->addWidget(errorRow);

  model_ = new ReviewListModel(std::move(reviews), showApp, this);
  delegate_ = new ReviewRowDelegate(this);
  list_ = new ReviewListWidget(*delegate_, this);
  list_->setObjectName(QStringLiteral("reviewList"));
  list_->setAccessibleName(QStringLiteral("Reviews"));
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  // Rows differ in height, so scrolling by whole items would move by uneven jumps.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setResizeMode(QListView::Adjust);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(list_, 1);

  connect(delegate_, &ReviewRowDelegate::replyClicked, this, &ReviewListView::reply);
  connect(delegate_, &ReviewRowDelegate::deleteReplyClicked, this,
          [this](int index) { planDeleteReply(model_->row(index)); });
  connect(list_, &QListView::customContextMenuRequested, this, &ReviewListView::showMenu);
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { reply(index.row()); });
  // Bound to the list's own focus, so Ctrl+C in the selectable error line is left to that label.
  auto* copy = new QShortcut(QKeySequence::Copy, list_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, &ReviewListView::copySelected);
}

void ReviewListView::reply(int index) {
  // replying_ is a QPointer: while a sheet exists a further request is dropped, and the pointer
  // turns null by itself once the sheet is destroyed.
  if (index < 0 || index >= model_->rowCount() || replying_) return;
  const reviews::ReviewRow row = model_->row(index);
  replying_ = new ReplySheet(
      row, [this, row](const QString& text) { planReply(row, text); }, this);
  replying_->open();
}

void ReviewListView::planReply(const reviews::ReviewRow& row, const QString& text) {
  // The reported value is empty when the plan was handed over, so a success also clears the error
  // of an earlier attempt.
  planReviewReply(app_, row, text, reload_,
                  PlanReport(this, [this](const Outcome<std::optional<QString>>& outcome) { setError(outcome.value()); }));
}

void ReviewListView::planDeleteReply(const reviews::ReviewRow& row) {
  planReviewReplyDeletion(
      app_, row, reload_,
      PlanReport(this, [this](const Outcome<std::optional<QString>>& outcome) { setError(outcome.value()); }));
}

void ReviewListView::setError(std::optional<QString> error) {
  error_ = std::move(error);
  errorLine_->setText(error_.value_or(QString()));
  // Tool tips guess whether a text is rich; converting it keeps markup in the message literal and
  // lets long text wrap.
  errorLine_->setToolTip(error_ ? Qt::convertFromPlainText(*error_, Qt::WhiteSpaceNormal) : QString());
  errorLine_->parentWidget()->setVisible(error_.has_value());
}

void ReviewListView::copySelected() const {
  const QModelIndex current = list_->currentIndex();
  if (!current.isValid()) return;
  QApplication::clipboard()->setText(model_->data(current, Qt::DisplayRole).toString());
}

void ReviewListView::showMenu(const QPoint& at) {
  const QModelIndex index = list_->indexAt(at);
  if (!index.isValid()) return;
  // Made current first because copySelected reads the current index, not the one under the
  // pointer.
  list_->setCurrentIndex(index);
  const reviews::ReviewRow& row = model_->row(index.row());
  QMenu menu(this);
  const int rowIndex = index.row();
  menu.addAction(replyButtonTitle(row), this, [this, rowIndex] { reply(rowIndex); });
  if (row.response) {
    menu.addAction(QStringLiteral("Delete Reply…"), this,
                   [this, rowIndex] { planDeleteReply(model_->row(rowIndex)); });
  }
  menu.addSeparator();
  menu.addAction(QStringLiteral("Copy"), this, &ReviewListView::copySelected);
  // `at` is in viewport coordinates, hence the mapping through the viewport. exec blocks until the
  // menu closes, so the menu can live on the stack.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

}  // namespace cvn::app
