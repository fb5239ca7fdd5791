#pragma once
// AddProductSheet: the sheet of the products screen in which the user describes an in-app purchase
// or subscription to create, or to update when a product with that ID exists: product ID, type,
// for a subscription its renewal period and free trial, and the US price. It plans nothing: "Plan"
// hands the finished request to `onConfirm`, at most once, and closes the sheet; "Cancel" and
// Escape close it without a word. Open it with open() (window-modal); it deletes itself when
// closed. GUI thread only.

#include <functional>
#include <string>

#include <QDialog>
#include <QString>

#include "core/products/add_product.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace cvn::app {

class AddProductSheet : public QDialog {
  Q_OBJECT

 public:
  using Confirm = std::function<void(products::AddProduct::Request)>;

  // What the form holds, with the values a new sheet starts with.
  struct Form {
    std::string productID;
    std::string type = "subscription";  // "subscription", "non_consumable" or "consumable"
    std::string period = "monthly";     // "weekly", "monthly" or "yearly"; kept while hidden
    double price = 4.99;                // US dollars
    bool trial = true;                  // kept while hidden
  };

  // Named objects: "productIDField", "typePicker", "periodPicker", "trialToggle", "priceField",
  // "planButton", "cancelButton".
  AddProductSheet(const QString& appBundleID, Confirm onConfirm, QWidget* parent = nullptr);

  // Whether "Plan" may be pressed: a product ID that is not empty once spaces and tabs are trimmed
  // from both ends (line breaks stay), and a price above 0.
  static bool canPlan(const Form& form);
  // The request of `form`: the trimmed product ID; the price and type; for a subscription its
  // period, the one-week trial ("ONE_WEEK", unless yearly) and noTrial when the trial is off; for
  // other types neither period nor trial. Never keepPrice; the platform is iOS until the products
  // screen puts the chosen one in.
  static products::AddProduct::Request makeRequest(const Form& form);

  // The form as the controls hold it now.
  Form form() const;

 private:
  void plan();
  void update();

  Confirm onConfirm_;
  QLineEdit* productID_ = nullptr;
  QComboBox* type_ = nullptr;
  QWidget* periodLabel_ = nullptr;
  QComboBox* period_ = nullptr;
  QCheckBox* trial_ = nullptr;
  QDoubleSpinBox* price_ = nullptr;
  QPushButton* planButton_ = nullptr;
};

}  // namespace cvn::app
