#pragma once
// VendorNumberPrompt: what the sales section shows while the selected account has no vendor
// number. It explains what is missing, takes the number and saves it for the selected account
// (SalesModel::setVendorNumber trims spaces and tabs and stores nothing when nothing is left), then
// calls `onSaved`; a button opens the App Store Connect page that shows the number. GUI thread only.

#include <functional>

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace cvn::app {

class SalesModel;
class UrlOpener;

class VendorNumberPrompt final : public QWidget {
  Q_OBJECT
 public:
  // objectNames: "vendorNumberField", "saveVendorNumber", "openPaymentsPage".
  VendorNumberPrompt(SalesModel& sales, UrlOpener& opener, std::function<void()> onSaved, QWidget* parent = nullptr);

  // Stores the field's text exactly as typed (the model trims it), then calls onSaved. Return in
  // the field runs it even when the field is blank; the Save button is disabled then.
  void save();

 private:
  SalesModel& sales_;
  std::function<void()> onSaved_;
  QLineEdit* field_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace cvn::app
