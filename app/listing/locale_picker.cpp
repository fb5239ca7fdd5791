/*
 * Shows a modal sheet with a checkable list of locales and passes the ticked codes to a callback.
 * The check boxes drive everything: each change updates chosen_, and refresh() then sets the
 * buttons from it. The select button works by ticking rows, so it takes the same path as the
 * user's clicks. On confirmation the callback runs first and the sheet closes after it.
 */
#include "app/listing/locale_picker.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/display_names.h"
#include "app/widgets/empty_state_view.h"
#include "app/listing/localization_view_rules.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/sheet_buttons.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

LocalePickerSheet::LocalePickerSheet(Options options, Confirm onConfirm, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), onConfirm_(std::move(onConfirm)) {
  setObjectName(QStringLiteral("localePickerSheet"));
  // The sheet deletes itself when it closes, so it must be created with new, and callers must not
  // use the pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(options_.title);
  setFixedWidth(440);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  auto* title = new QLabel(options_.title, this);
  title->setTextFormat(Qt::PlainText);
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  auto* message = new QLabel(options_.message, this);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  setTextColor(*message, SemanticColor::secondary);
  layout->addWidget(title);
  layout->addWidget(message);

  // Without choices list_ stays null, and later code has to allow for that.
  if (options_.choices.empty()) {
    auto* empty = new EmptyStateView(QStringLiteral("Nothing to choose"), "checkmark.circle", {}, {}, this);
    empty->setObjectName(QStringLiteral("nothingToChoose"));
    layout->addWidget(empty, 1);
  } else {
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("localeList"));
    list_->setMinimumHeight(260);
    list_->setAccessibleName(options_.title);
    for (const std::string& code : options_.choices) {
      const QString name = localeDisplayName(code);
      auto* item = new QListWidgetItem(name + QStringLiteral(" (") + QString::fromStdString(code) + QLatin1Char(')'), list_);
      // The code is stored apart from the visible label, so the change handler never has to parse
      // it out of the text.
      item->setData(Qt::UserRole, QString::fromStdString(code));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      // A row shows a check box only once it has a check state. The handler is connected after
      // this loop, so filling the list does not trigger it.
      item->setCheckState(Qt::Unchecked);
      // The paragraph tag makes the tooltip rich text, which wraps when long; the help is escaped
      // so that its own characters are not read as markup.
      if (options_.rowHelp) item->setToolTip(QStringLiteral("<p>") + options_.rowHelp(name).toHtmlEscaped() + QStringLiteral("</p>"));
    }
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
      const std::string code = item->data(Qt::UserRole).toString().toStdString();
      if (item->checkState() == Qt::Checked) {
        chosen_.insert(code);
      } else {
        chosen_.erase(code);
      }
      refresh();
    });
    layout->addWidget(list_, 1);
  }

  auto* row = new QHBoxLayout();
  selectButton_ = new QPushButton(this);
  selectButton_->setObjectName(QStringLiteral("selectButton"));
  selectButton_->setAutoDefault(false);
  row->addWidget(selectButton_);
  row->addStretch(1);
  actionButton_ = addSheetButtons(*this, *row, options_.actionTitle, [this] {
    if (chosen_.empty()) return;
    // The codes are passed on before accept(), which closes the sheet.
    if (onConfirm_) onConfirm_(chosen());
    accept();
  });
  layout->addLayout(row);

  connect(selectButton_, &QPushButton::clicked, this, [this] {
    // Decided once, before the loop, because every tick changes chosen_. With 3 of 3 chosen, a
    // test inside the loop would see 2 after the first row was cleared and leave the others
    // ticked. Comparing sizes needs the codes in choices to be distinct.
    const bool all = chosen_.size() == options_.choices.size();
    // Ticking the rows reports each change; the set follows them.
    for (int i = 0; list_ != nullptr && i < list_->count(); ++i) {
      list_->item(i)->setCheckState(all ? Qt::Unchecked : Qt::Checked);
    }
  });
  refresh();
}

std::vector<std::string> LocalePickerSheet::chosen() const { return confirmedCodes(options_.choices, chosen_); }

// Runs after each change and once at the end of the constructor, when both buttons exist. The
// action needs at least one ticked row, the select button at least one row to tick.
void LocalePickerSheet::refresh() {
  selectButton_->setText(selectButtonTitle(chosen_.size(), options_.choices.size()));
  selectButton_->setEnabled(!options_.choices.empty());
  actionButton_->setEnabled(!chosen_.empty());
}

}  // namespace cvn::app
