/*
 * Asks for a version string in a small dialog and passes an accepted answer to a callback. The
 * constructor builds the widgets from the prompt, and every edit runs canPlan() to enable or
 * disable the plan button. Pressing that button runs plan(), which checks the text again, gives up
 * the stored callback, closes the dialog and then calls back. The emptied callback is the state
 * that marks the sheet as used.
 */
#include "app/release/version_sheet.h"

#include <utility>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/sheet_buttons.h"
#include "app/widgets/text_styles.h"
#include "core/platform/text.h"
#include "core/release/versions.h"

namespace cvn::app {

bool VersionSheet::canPlan(const VersionPrompt& prompt, std::string_view text) {
  const std::string trimmed = platform::trimSpacesAndTabs(text);
  // Blank text never reaches isValid(): it is a valid answer when creating and a refusal when
  // renaming.
  if (trimmed.empty()) return prompt.kind == VersionPrompt::Kind::create;
  return release::Versions::isValid(trimmed);
}

VersionSheet::VersionSheet(VersionPrompt prompt, Confirm onConfirm, QWidget* parent)
    : QDialog(parent), prompt_(std::move(prompt)), onConfirm_(std::move(onConfirm)) {
  const bool renaming = prompt_.kind == VersionPrompt::Kind::rename;
  setObjectName(QStringLiteral("versionSheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(renaming ? QStringLiteral("Rename Version") : QStringLiteral("Create Next Version"));
  setFixedWidth(380);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  auto* title = new QLabel(windowTitle(), this);
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  auto* caption = new QLabel(renaming ? QStringLiteral("Only possible while the version is still being prepared.")
                                      : QStringLiteral("Leave blank to use the next number after the live version. "
                                                       "A new version can only be created once the current one is live."),
                             this);
  caption->setWordWrap(true);
  setTextColor(*caption, SemanticColor::secondary);

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("versionField"));
  field_->setPlaceholderText(QStringLiteral("1.2.0"));
  field_->setToolTip(QStringLiteral("Version number as it appears on the App Store, for example 1.2.0."));
  field_->setAccessibleName(QStringLiteral("Version"));
  // Prefilled before textChanged is connected, so this change triggers no update; the explicit
  // update() below sets the button's first state.
  if (renaming) field_->setText(QString::fromStdString(prompt_.current));
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("Version"), field_);

  layout->addWidget(title);
  layout->addWidget(caption);
  layout->addLayout(form);
  planButton_ = addSheetButtons(*this, *layout, QStringLiteral("Plan"), [this] { plan(); });

  // Reads planButton_, so the button has to exist before this is connected or called.
  auto update = [this] { planButton_->setEnabled(canPlan(prompt_, field_->text().toStdString())); };
  connect(field_, &QLineEdit::textChanged, this, update);
  update();
}

void VersionSheet::plan() {
  const std::string text = field_->text().toStdString();
  // With no callback the press does nothing and the sheet stays open.
  if (!onConfirm_ || !canPlan(prompt_, text)) return;
  const std::string trimmed = platform::trimSpacesAndTabs(text);
  // Taken first: a second press while the sheet closes finds nothing to call.
  Confirm confirm = std::exchange(onConfirm_, nullptr);
  accept();
  // Uses only locals, because accept() has already closed the sheet. Text " 2.1 " arrives as
  // "2.1"; blank text arrives as nullopt, which only a create gets this far with.
  confirm(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
}

}  // namespace cvn::app
