/*
 * Builds the form for one locale's listing and keeps its widgets in step with a draft held outside
 * the class. A user edit goes from the editor widget through fieldEdited(), which rewrites the
 * draft through the binding, and then refresh() reads the draft back and updates texts, counters
 * and buttons. Revert takes the same path with the report's values, so the widgets are never the
 * source of truth. The constructor must have filled fields_ and made both buttons before refresh()
 * runs, because refresh() dereferences them all.
 */
#include "app/listing/locale_editor.h"

#include <utility>

#include <QAction>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/widgets/display_names.h"
#include "app/widgets/grouped_form.h"
#include "app/widgets/screen_parts.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "core/platform/text.h"

namespace cvn::app {
namespace {

// A string_view need not end in a zero byte, so the size is passed along with the pointer.
QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

QString displayName(std::string_view key) { return humanizedState(keyText(key)); }

// A plain-text editor `minLines` to `maxLines` lines of the current font high (0: no maximum).
void setLineHeights(QPlainTextEdit& editor, int minLines, int maxLines) {
  const int line = editor.fontMetrics().lineSpacing();
  // The frame and the document margin each take space at the top and the bottom. Without them a
  // height of two lines would show less than two full lines.
  const int frame = 2 * editor.frameWidth() + static_cast<int>(2 * editor.document()->documentMargin());
  editor.setMinimumHeight(minLines * line + frame);
  if (maxLines > 0) editor.setMaximumHeight(maxLines * line + frame);
}

}  // namespace

// The member order in the class matters here: report_ is declared before reportValues_, so the
// values are computed from the member that already owns the report. The parameter itself has been
// moved from by then. reportValues_ stays fixed afterwards as the baseline that edits are compared
// with and that Revert writes.
LocaleEditor::LocaleEditor(localization::MetadataReport report, DraftBinding draft, bool editable,
                           std::function<void()> review, QWidget* parent)
    : QWidget(parent),
      report_(std::move(report)),
      reportValues_(listingFieldValues(report_)),
      draft_(std::move(draft)),
      editable_(editable),
      review_(std::move(review)) {
  setObjectName(QStringLiteral("localeEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* form = new GroupedForm(this);
  form->setObjectName(QStringLiteral("editorForm"));
  // The fields, not the scroll area, are disabled: a read-only listing still scrolls.
  form->widget()->setEnabled(editable_);

  // The lock section is added first so that it stands above the disabled fields.
  if (!editable_) {
    QFormLayout* rows = form->addSection();
    auto* lock = new QWidget(form->widget());
    lock->setObjectName(QStringLiteral("lockLine"));
    auto* lockLayout = new QHBoxLayout(lock);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(lock);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(Symbols::icon("lock").pixmap(iconSize, iconSize));
    QLabel* text = GroupedForm::textLabel(lockLine(report_), lock);
    setTextColor(*text, SemanticColor::secondary);
    lockLayout->addWidget(icon);
    lockLayout->addWidget(text, 1);
    rows->addRow(lock);
  }

  // The index runs on through both loops, so the two key lists together must have exactly
  // kFieldCount entries. More would write past the array, and fewer would leave a Field with a
  // null editor and counter for refresh() to dereference.
  std::size_t index = 0;
  QFormLayout* singleLine = form->addSection();
  for (std::string_view key : kSingleLineFields) {
    Field& field = fields_[index++];
    field.key = key;
    auto* label = new QWidget(form->widget());
    auto* labelLayout = new QVBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(2);
    labelLayout->addWidget(new QLabel(displayName(key), label));
    field.counter = makeCounter(key, label);
    labelLayout->addWidget(field.counter);
    field.editor = makeField(key, form->widget());
    singleLine->addRow(label, field.editor);
  }
  for (std::string_view key : kMultiLineFields) {
    Field& field = fields_[index++];
    field.key = key;
    auto* header = new QWidget(form->widget());
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new QLabel(displayName(key), header));
    headerLayout->addStretch(1);
    field.counter = makeCounter(key, header);
    headerLayout->addWidget(field.counter);
    field.editor = makeField(key, form->widget());
    form->addSection(header)->addRow(field.editor);
  }

  // Both an absent address and a present but empty one leave the row out.
  if (report_.supportURL && !report_.supportURL->empty()) {
    QLabel* address = GroupedForm::textLabel(QString::fromStdString(*report_.supportURL), form->widget());
    address->setObjectName(QStringLiteral("supportURL"));
    form->addSection()->addRow(QStringLiteral("Support URL"), address);
  }

  QFrame* footerLine = divider(this);

  auto* footer = new QWidget(this);
  auto* footerLayout = new QHBoxLayout(footer);
  revertButton_ = new QPushButton(QStringLiteral("Revert"), footer);
  revertButton_->setObjectName(QStringLiteral("revertButton"));
  reviewButton_ = new QPushButton(QStringLiteral("Review Changes…"), footer);
  reviewButton_->setObjectName(QStringLiteral("reviewButton"));
  reviewButton_->setToolTip(QStringLiteral("Plan writing this locale's edits (Ctrl+S)"));
  reviewButton_->setDefault(true);
  footerLayout->addWidget(revertButton_);
  footerLayout->addStretch(1);
  footerLayout->addWidget(reviewButton_);

  // Only the form stretches. The divider and the footer sit outside its scroll area, so the
  // buttons stay in view however far the fields are scrolled.
  layout->addWidget(form, 1);
  layout->addWidget(footerLine);
  layout->addWidget(footer);

  connect(revertButton_, &QPushButton::clicked, this, [this] {
    // Writing the draft does not touch the widgets by itself; the refresh() that follows puts the
    // report's texts back into the editors and disables Revert.
    draft_.write(reportValues_);
    refresh();
  });
  connect(reviewButton_, &QPushButton::clicked, this, [this] {
    // The rule is checked again on the draft as it reads now, since the button's state dates from
    // the last refresh() and the draft can change outside this widget. An empty review function is
    // tolerated.
    if (canReview(editable_, draft_.read(), reportValues_) && review_) review_();
  });
  // Ctrl+S anywhere in the window presses the button at once (a button's own shortcut clicks it
  // after an animation), and only while it is enabled.
  auto* save = new QAction(this);
  save->setObjectName(QStringLiteral("reviewShortcut"));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save->setShortcutContext(Qt::WindowShortcut);
  addAction(save);
  connect(save, &QAction::triggered, this, [this] {
    if (reviewButton_->isEnabled()) reviewButton_->click();
  });

  // This first call also puts the texts into the editors, which makeField() leaves empty.
  refresh();
}

// Makes the editor for one key and connects its change signal to fieldEdited(). The handlers look
// the field up by key when the signal fires, because field.editor is assigned only after this
// returns. They keep the string_view itself, so the characters behind the key must outlive the
// editor.
QWidget* LocaleEditor::makeField(std::string_view key, QWidget* parent) {
  const QString name = displayName(key);
  const QString help = listingFieldHelp(keyText(key));
  QWidget* editor = nullptr;
  if (key == "name" || key == "subtitle" || key == "keywords") {
    auto* line = new QLineEdit(parent);
    line->setMaxLength(32767);  // over-long texts are allowed; the counter shows them
    // textEdited is emitted for user edits but not for setText(), so this handler needs no
    // refreshing_ check.
    connect(line, &QLineEdit::textEdited, this, [this, key] {
      for (const Field& field : fields_) {
        if (field.key == key) fieldEdited(field);
      }
    });
    editor = line;
  } else {
    auto* text = new QPlainTextEdit(parent);
    text->setTabChangesFocus(true);
    if (key == "promotionalText") {
      setLineHeights(*text, 2, 4);
    } else {
      text->setMinimumHeight(key == "description" ? 180 : 90);
    }
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires when refresh()
    // calls setPlainText(). Without the guard, that call would write the draft again and start a
    // nested refresh().
    connect(text, &QPlainTextEdit::textChanged, this, [this, key] {
      if (refreshing_) return;
      for (const Field& field : fields_) {
        if (field.key == key) fieldEdited(field);
      }
    });
    editor = text;
  }
  editor->setObjectName(QStringLiteral("field-") + keyText(key));
  editor->setAccessibleName(name);
  editor->setToolTip(help);
  return editor;
}

QLabel* LocaleEditor::makeCounter(std::string_view key, QWidget* parent) {
  auto* counter = new QLabel(parent);
  counter->setObjectName(QStringLiteral("counter-") + keyText(key));
  setTextStyle(*counter, TextStyle::caption);
  setTextColor(*counter, SemanticColor::secondary);
  return counter;
}

QString LocaleEditor::widgetText(const Field& field) const {
  if (auto* line = qobject_cast<QLineEdit*>(field.editor)) return line->text();
  // The unchecked cast holds because makeField() creates only these two kinds of editor.
  return static_cast<QPlainTextEdit*>(field.editor)->toPlainText();
}

// Starts from the whole current dictionary and replaces one entry, so the other fields' edits
// survive the write. In the refresh() that follows, the edited widget already matches the draft
// and is left alone.
void LocaleEditor::fieldEdited(const Field& field) {
  ListingFields draft = draft_.read();
  draft[std::string(field.key)] = widgetText(field).toStdString();
  draft_.write(std::move(draft));
  refresh();
}

void LocaleEditor::refresh() {
  // One reading of the draft serves the texts, the counters and both button rules, so they can't
  // disagree within a pass.
  const ListingFields draft = draft_.read();
  refreshing_ = true;
  for (Field& field : fields_) {
    const std::string& text = fieldText(draft, field.key);
    const QString shown = widgetText(field);
    // Setting the text again, even to the same value, would also clear the editor's undo history.
    if (shown.toStdString() != text) {
      const QString value = QString::fromStdString(text);
      if (auto* line = qobject_cast<QLineEdit*>(field.editor)) {
        line->setText(value);
      } else {
        static_cast<QPlainTextEdit*>(field.editor)->setPlainText(value);
      }
    }
    // The count is of scalars, not bytes: "Lumière" takes 8 bytes in UTF-8 but counts as 7.
    const std::size_t count = platform::scalarCount(text);
    const std::size_t limit = fieldLimit(field.key);
    field.counter->setText(counterText(count, limit));
    field.counter->setAccessibleName(counterAccessibleText(count, limit));
    // The colour is set only when the limit is crossed. The starting value false matches the
    // secondary colour from makeCounter(). With a limit of 30, a count of 30 stays secondary, 31
    // turns red, and 32 changes nothing more.
    if (const bool over = count > limit; over != field.over) {
      field.over = over;
      setTextColor(*field.counter, over ? SemanticColor::red : SemanticColor::secondary);
    }
  }
  refreshing_ = false;
  // Revert does not depend on editable_, so a draft left over from when the listing could be
  // edited can still be dropped.
  revertButton_->setEnabled(canRevert(draft, reportValues_));
  reviewButton_->setEnabled(canReview(editable_, draft, reportValues_));
}

}  // namespace cvn::app
