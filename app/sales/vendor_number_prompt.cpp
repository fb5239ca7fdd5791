/*
 * Builds a small form for the vendor number inside an empty-state panel and hands the text to the
 * sales model. Return and the Save button both end in save(), which stores the number first and
 * then calls onSaved_. The sales model and the opener are held by reference, so both must outlive
 * the prompt.
 */
#include "app/sales/vendor_number_prompt.h"

#include <utility>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/sales_model.h"
#include "app/widgets/empty_state_view.h"
#include "app/shell/onboarding_view.h"
#include "app/widgets/symbols.h"
#include "app/shell/url_opener.h"

namespace cvn::app {

namespace {

// Blank once spaces and tabs are trimmed from both ends (the vendor-number store's own rule).
bool isBlank(const QString& text) {
  // Empty text has no character to fail the test and so counts as blank.
  for (const QChar c : text) {
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
  }
  return true;
}

}  // namespace

VendorNumberPrompt::VendorNumberPrompt(SalesModel& sales, UrlOpener& opener, std::function<void()> onSaved,
                                       QWidget* parent)
    : QWidget(parent), sales_(sales), onSaved_(std::move(onSaved)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new EmptyStateView(
      QStringLiteral("Add your vendor number to see downloads"), "chart.bar",
      QStringLiteral("Sales reports need your vendor number. App Store Connect shows it as Vendor # under Payments "
                     "and Financial Reports."),
      {}, this);
  layout->addWidget(panel);

  // The actions go below the description, above the panel's closing stretch.
  auto* panelLayout = static_cast<QVBoxLayout*>(panel->layout());
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  field_ = new QLineEdit(panel);
  field_->setObjectName(QStringLiteral("vendorNumberField"));
  field_->setAccessibleName(QStringLiteral("Vendor number"));
  field_->setPlaceholderText(QStringLiteral("e.g. 85012345"));
  field_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  field_->setFixedWidth(180);
  field_->setToolTip(QStringLiteral(
      "Your vendor number, shown as Vendor # in App Store Connect under Payments and Financial Reports."));
  row->addWidget(field_, 0, Qt::AlignVCenter);
  save_ = new QPushButton(QStringLiteral("Save"), panel);
  save_->setObjectName(QStringLiteral("saveVendorNumber"));
  // The field starts empty and textChanged fires only on a change, so the button's first state is
  // set by hand.
  save_->setEnabled(false);
  row->addWidget(save_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  // Inserts before the last item: among four items the row takes index 3 and the stretch moves to
  // 4. The button added below then takes index 4, under the row.
  panelLayout->insertLayout(panelLayout->count() - 1, row);

  auto* open =
      new QPushButton(Symbols::icon("arrow.up.forward.app"), QStringLiteral("Open in App Store Connect"), panel);
  open->setObjectName(QStringLiteral("openPaymentsPage"));
  panelLayout->insertWidget(panelLayout->count() - 1, open, 0, Qt::AlignHCenter);

  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { save_->setEnabled(!isBlank(text)); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { save(); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(open, &QPushButton::clicked, this, [&opener] { opener.open(paymentsAndFinancialReportsURL()); });
  // Giving the prompt the focus puts the cursor in the field.
  setFocusProxy(field_);
}

void VendorNumberPrompt::save() {
  // Saving may make the sales screen replace this prompt at once: nothing of it is used after.
  const std::function<void()> onSaved = onSaved_;
  sales_.setVendorNumber(field_->text().toStdString());
  // Calling an empty std::function would throw, so a prompt made without a callback just saves.
  if (onSaved) onSaved();
}

}  // namespace cvn::app
