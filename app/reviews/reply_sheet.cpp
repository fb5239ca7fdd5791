/*
 * Lets the user write or edit a reply to a review and hands the text over unchanged. The
 * constructor builds the quote, editor, counter and button, then runs textChanged() once for the
 * starting text. After that each edit recounts the text, recolours the counter and switches the
 * button, and confirm() relies on that button state. Counting and confirming both read the editor
 * through typedText(), so the text that was measured is the text that is passed on.
 */
#include "app/reviews/reply_sheet.h"

#include <utility>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/reviews/review_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/sheet_buttons.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

namespace {

// The text exactly as typed: toPlainText() would turn no-break spaces into spaces and line
// separators into line breaks, toRawText() would join paragraphs with U+2029.
QString typedText(const QTextDocument& document) {
  QString text;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The break goes before each block except the first, so no extra one is added at the end.
    // Blocks "Thanks " and "" give "Thanks \n", and an empty document, which holds one empty
    // block, gives "".
    if (block != document.begin()) text += QLatin1Char('\n');
    text += block.text();
  }
  return text;
}

}  // namespace

ReplySheet::ReplySheet(const reviews::ReviewRow& review, std::function<void(const QString&)> onConfirm,
                       QWidget* parent)
    : QDialog(parent), onConfirm_(std::move(onConfirm)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(replySheetTitle(review));
  setFixedWidth(520);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);

  auto* title = new QLabel(replySheetTitle(review), this);
  title->setObjectName(QStringLiteral("replyTitle"));
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  layout->addWidget(title);

  auto* quote = new QLabel(this);
  quote->setObjectName(QStringLiteral("replyQuote"));
  // Review text is shown literally; the label's default format would detect and render markup in
  // it.
  quote->setTextFormat(Qt::PlainText);
  quote->setWordWrap(true);
  quote->setText(QString::fromStdString(review.title) + QStringLiteral(": ") + QString::fromStdString(review.body));
  quote->setMaximumHeight(4 * quote->fontMetrics().lineSpacing());  // at most four lines
  // Top alignment keeps the beginning of a long quote in view when the height limit cuts it off.
  quote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextColor(*quote, SemanticColor::secondary);
  layout->addWidget(quote);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("replyText"));
  editor_->setAccessibleName(QStringLiteral("Reply text"));
  editor_->setToolTip(QStringLiteral(
      "Your public reply. It appears under the review after Apple's moderation, up to 5,970 characters."));
  editor_->setMinimumHeight(160);
  // Tab moves on to the next control instead of inserting a tab character.
  editor_->setTabChangesFocus(true);
  if (review.response) editor_->setPlainText(QString::fromStdString(review.response->body));
  layout->addWidget(editor_, 1);

  auto* row = new QHBoxLayout;
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("replyCounter"));
  QFont digits = styledFont(TextStyle::caption, counter_->font());
  // Only the font families change, the caption size stays. Fixed-width digits keep the counter
  // from shifting as the numbers change.
  digits.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
  counter_->setFont(digits);
  row->addWidget(counter_);
  row->addStretch(1);
  layout->addLayout(row);
  plan_ = addSheetButtons(*this, *row, QStringLiteral("Plan Reply"), [this] { confirm(); });

  connect(editor_, &QPlainTextEdit::textChanged, this, &ReplySheet::textChanged);
  // The prefill happened before the connection, so the counter and button need this first call.
  textChanged();
  editor_->setFocus();
}

void ReplySheet::textChanged() {
  const ReplyCount count = replyCount(typedText(*editor_->document()));
  counter_->setText(replyCounterText(count));
  // Red marks only a text over the limit. A blank text also disables the button but keeps the
  // secondary colour.
  setTextColor(*counter_, count.over ? SemanticColor::red : SemanticColor::secondary);
  plan_->setEnabled(count.acceptable);
}

void ReplySheet::confirm() {
  if (!plan_->isEnabled() || !onConfirm_) return;
  auto confirmed = std::move(onConfirm_);
  // A moved-from std::function has an unspecified value, so it is cleared explicitly for the check
  // above to work.
  onConfirm_ = nullptr;  // at most once
  confirmed(typedText(*editor_->document()));
  accept();
}

}  // namespace cvn::app
