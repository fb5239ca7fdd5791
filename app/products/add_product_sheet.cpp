/*
 * Turns the controls of the sheet into one AddProduct request. form() snapshots the controls into
 * a plain Form, and the static canPlan and makeRequest work on that snapshot alone, without a
 * window. A change of the product ID or price runs update(), which switches the Plan button;
 * pressing it runs plan(), which takes a new snapshot, closes the sheet and calls the callback.
 * The pickers carry codes as item data, and those codes, not the labels, travel into the form.
 */
#include "app/products/add_product_sheet.h"

#include <array>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/semantic_colors.h"
#include "app/widgets/sheet_buttons.h"
#include "app/widgets/text_styles.h"
#include "core/platform/text.h"

namespace cvn::app {
namespace {

// A picker entry: the label is shown, the code is stored as the item's data. The codes must match
// the strings Form and makeRequest use; with another code for "subscription" the period and trial
// would be hidden and left out of requests.
struct Choice {
  const char* label;
  const char* code;
};
constexpr std::array<Choice, 3> typeChoices = {{{"Auto-renewable subscription", "subscription"},
                                                {"Non-consumable", "non_consumable"},
                                                {"Consumable", "consumable"}}};
constexpr std::array<Choice, 3> periodChoices = {{{"Weekly", "weekly"}, {"Monthly", "monthly"}, {"Yearly", "yearly"}}};

QComboBox* picker(const std::array<Choice, 3>& choices, const std::string& current, QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (const Choice& choice : choices) box->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.code));
  // Selects by code, not position. A code missing from the choices gives index -1: nothing is
  // selected and code() returns an empty string.
  box->setCurrentIndex(box->findData(QString::fromStdString(current)));
  return box;
}

std::string code(const QComboBox& box) { return box.currentData().toString().toStdString(); }

// US dollars in the user's locale: the locale's own placement of the "$" sign around its number.
void formatAsDollars(QDoubleSpinBox& box) {
  // Formats 1.00 with and without the sign and keeps what surrounds the number. Where the amount
  // reads $1.00, the prefix is $ and the suffix empty; where it reads 1,00 $, the number starts at
  // 0, so the prefix is empty and the suffix is the space and the sign.
  const QLocale locale;
  const QString number = locale.toString(1.0, 'f', 2);
  const QString money = locale.toCurrencyString(1.0, QStringLiteral("$"), 2);
  const qsizetype at = money.indexOf(number);
  box.setLocale(locale);
  box.setDecimals(2);
  // The C locale has no currency format of its own ("4.99$"): the sign goes first as in the US.
  if (at < 0 || locale.language() == QLocale::C) {
    box.setPrefix(QStringLiteral("$"));
    return;
  }
  box.setPrefix(money.left(at));
  box.setSuffix(money.mid(at + number.size()));
}

}  // namespace

bool AddProductSheet::canPlan(const Form& form) {
  return !platform::trimmedSpacesAndTabs(form.productID).empty() && form.price > 0;
}

products::AddProduct::Request AddProductSheet::makeRequest(const Form& form) {
  const bool subscription = form.type == "subscription";
  products::AddProduct::Request request;
  request.productID = platform::trimSpacesAndTabs(form.productID);
  request.price = form.price;
  request.type = form.type;
  if (subscription) {
    request.period = form.period;
    // A yearly subscription with the trial on gets neither trial nor noTrial, since noTrial
    // follows the checkbox alone. Monthly with the trial on gives ONE_WEEK and noTrial false.
    if (form.trial && form.period != "yearly") request.trial = "ONE_WEEK";
    request.noTrial = !form.trial;
  }
  request.keepPrice = false;
  request.platform = api::Platform::iOS;
  return request;
}

AddProductSheet::AddProductSheet(const QString& appBundleID, Confirm onConfirm, QWidget* parent)
    : QDialog(parent), onConfirm_(std::move(onConfirm)) {
  setObjectName(QStringLiteral("addProductSheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Add Product"));
  setFixedWidth(480);
  const Form start;

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Add Product"), this);
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  auto* caption = new QLabel(
      QStringLiteral("Creates the product or updates the one with this ID: English name and description, availability "
                     "everywhere, the US price with every other market equalized, and the App Review screenshot from "
                     "the app's own screenshots."),
      this);
  caption->setWordWrap(true);
  setTextColor(*caption, SemanticColor::secondary);

  productID_ = new QLineEdit(this);
  productID_->setObjectName(QStringLiteral("productIDField"));
  productID_->setPlaceholderText(appBundleID + QStringLiteral(".pro.monthly"));
  productID_->setAccessibleName(QStringLiteral("Product ID"));
  productID_->setToolTip(QStringLiteral(
      "The product identifier your app's code asks StoreKit for. It cannot be changed or reused once created."));

  type_ = picker(typeChoices, start.type, this);
  type_->setObjectName(QStringLiteral("typePicker"));
  type_->setAccessibleName(QStringLiteral("Type"));
  type_->setToolTip(QStringLiteral("Subscription renews until cancelled; non-consumable is bought once and kept; "
                                   "consumable can be bought again, like credits."));

  period_ = picker(periodChoices, start.period, this);
  period_->setObjectName(QStringLiteral("periodPicker"));
  period_->setAccessibleName(QStringLiteral("Period"));
  period_->setToolTip(QStringLiteral("How often the subscription renews and charges."));

  trial_ = new QCheckBox(QStringLiteral("Free trial"), this);
  trial_->setObjectName(QStringLiteral("trialToggle"));
  trial_->setChecked(start.trial);
  trial_->setToolTip(QStringLiteral("Give new subscribers an introductory free period before the first charge."));

  price_ = new QDoubleSpinBox(this);
  price_->setObjectName(QStringLiteral("priceField"));
  formatAsDollars(*price_);
  // Range before value: setValue clamps to the range in force, and a new spin box ends at 99.99.
  // Zero can be entered; canPlan is what refuses it.
  price_->setRange(0, 999999.99);
  price_->setValue(start.price);
  price_->setAccessibleName(QStringLiteral("US price"));
  price_->setToolTip(QStringLiteral("Price in the United States. Other markets start at Apple's equivalent, which you "
                                    "can then adjust under Pricing."));

  // From here on the name means this layout, not the form() method. showSubscriptionRows captures
  // the pointer, which stays valid because the sheet's layout owns it.
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("Product ID"), productID_);
  form->addRow(QStringLiteral("Type"), type_);
  form->addRow(QStringLiteral("Period"), period_);
  form->addRow(QString(), trial_);
  form->addRow(QStringLiteral("US price"), price_);

  layout->addWidget(title);
  layout->addWidget(caption);
  layout->addLayout(form);
  planButton_ = addSheetButtons(*this, *layout, QStringLiteral("Plan"), [this] { plan(); });

  // Hiding the subscription rows leaves their values alone for when "subscription" comes back.
  auto showSubscriptionRows = [this, form] {
    const bool subscription = code(*type_) == "subscription";
    // Hides the row's label together with its field.
    form->setRowVisible(period_, subscription);
    form->setRowVisible(trial_, subscription);
  };
  connect(type_, &QComboBox::currentIndexChanged, this, showSubscriptionRows);
  connect(productID_, &QLineEdit::textChanged, this, &AddProductSheet::update);
  connect(price_, &QDoubleSpinBox::valueChanged, this, &AddProductSheet::update);
  // Connecting runs nothing by itself, so the rows and the button get their first state here.
  // update() uses planButton_, so it has to come after addSheetButtons.
  showSubscriptionRows();
  update();
}

AddProductSheet::Form AddProductSheet::form() const {
  return Form{productID_->text().toStdString(), code(*type_), code(*period_), price_->value(), trial_->isChecked()};
}

// Hides QWidget::update() by name: called on a sheet, this sets the Plan button instead of asking
// for a repaint.
void AddProductSheet::update() { planButton_->setEnabled(canPlan(form())); }

void AddProductSheet::plan() {
  const Form current = form();
  if (!onConfirm_ || !canPlan(current)) return;
  // Taken first: a second press while the sheet closes finds nothing to call.
  Confirm confirm = std::exchange(onConfirm_, nullptr);
  accept();
  // Uses only locals and a static method, since accept() has closed the sheet and WA_DeleteOnClose
  // has it deleted.
  confirm(makeRequest(current));
}

}  // namespace cvn::app
