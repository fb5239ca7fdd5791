#pragma once
// ProductDetail: the detail pane of the products screen for the one in-app purchase or
// subscription selected in its list. It shows the product's ID, state and US price, reads the
// product's offer codes when first shown (that read ends with the pane), and plans the product's
// submission for App Review, a new custom offer code and the deactivation of an offer code. The
// plans run through the screen's runner, which shows their progress and failures; an applied
// offer-code or deactivation plan reads the offer codes again (a read that runs to its end; the
// read that ends last is shown). Selecting another product builds a new pane. GUI thread only.

#include <optional>
#include <stop_token>
#include <string>

#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/products/products_jobs.h"
#include "core/client/app_resolver.h"
#include "core/products/offer_codes.h"
#include "core/products/product_lookup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class UrlOpener;

class ProductDetail : public QWidget {
  Q_OBJECT

 public:
  using Row = products::ProductListing::Row;
  using Offers = Loadable<products::OfferCodeListing>;

  // Named objects: "productIDValue", "stateValue", "priceValue", "submitButton"; the offer area
  // "offersLoading", "offersFailed", "noOfferCodes", one "offerBlock" per offer (its name label
  // "offerName") with one "customCodeRow" per custom code ("codeText", "expiryText",
  // "redeemLink", "deactivateButton"); "newCodeField", "durationPicker" (subscriptions only),
  // "planCodeButton", "offerExplanation".
  ProductDetail(AppModel& model, client::AppRef app, Row row, bool isSubscription, ProductRunner run,
                UrlOpener& opener, QWidget* parent = nullptr);
  ~ProductDetail() override;

  const std::string& productID() const { return row_.productID; }
  const Row& row() const { return row_; }
  bool isSubscription() const { return isSubscription_; }
  const Offers& offers() const { return offers_; }

  // The same product read again: its values shown in place, the offer codes and the typed code kept.
  void update(Row row, bool isSubscription);

  // Reads the offer codes again through `loading`; runs to its end.
  void loadOffers();

  // The pane's plans, each through the runner with the label "Planning…".
  void planSubmit();
  void planOfferCode();
  void planDeactivate(const products::OfferCodeListing::CustomCode& code);

 signals:
  // After offers changed.
  void offersChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startLoad(std::stop_token stop);
  void setOffers(Offers offers);
  void showRow();
  void showOffers();

  AppModel& model_;
  client::AppRef app_;
  Row row_;
  bool isSubscription_ = false;
  ProductRunner run_;
  UrlOpener& opener_;
  Offers offers_;
  bool shown_ = false;
  std::stop_source lifetime_;  // the read started when the pane is first shown

  QLabel* state_ = nullptr;
  QLabel* price_ = nullptr;
  QWidget* offersArea_ = nullptr;
  QVBoxLayout* offersLayout_ = nullptr;
  QLineEdit* newCode_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QComboBox* duration_ = nullptr;
  QPushButton* planCode_ = nullptr;
  QLabel* explanation_ = nullptr;
};

}  // namespace cvn::app
