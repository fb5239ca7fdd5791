/*
 * Builds a sheet's Cancel and confirm buttons and wires them to the dialog and to the caller's
 * callback. The confirming button is returned disabled, and the caller enables it once the input
 * is acceptable.
 */
#include "app/widgets/sheet_buttons.h"

#include <utility>

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace cvn::app {

QPushButton* addSheetButtons(QDialog& sheet, QBoxLayout& layout, const QString& confirmTitle,
                             std::function<void()> confirm) {
  auto* buttons = new QDialogButtonBox(&sheet);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  QPushButton* confirming = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
  confirming->setObjectName(QStringLiteral("planButton"));
  // Without auto-default, focus never makes Cancel the button that Return presses.
  cancel->setAutoDefault(false);
  confirming->setAutoDefault(false);
  confirming->setDefault(true);
  confirming->setEnabled(false);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
  // Confirming runs the callback only and does not accept the dialog, so closing the sheet is left
  // to `confirm`.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, std::move(confirm));
  layout.addWidget(buttons);
  return confirming;
}

}  // namespace cvn::app
