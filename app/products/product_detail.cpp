/*
 * Shows one product and its offer codes, and starts the plans that submit it, add a custom code or
 * deactivate one. The offers live in offers_ and pass through setOffers, which redraws their area
 * and emits offersChanged; they are read in the background when the pane is first shown and again
 * after an offer-code plan is applied. The planning buttons hand run_ a job that works on copied
 * values and returns a change set with its texts. Product facts come from row_, which update() can
 * replace without touching the offers.
 */
#include "app/products/product_detail.h"

#include <utility>

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/widgets/display_names.h"
#include "app/model/background.h"
#include "app/model/error_message.h"
#include "app/widgets/grouped_form.h"
#include "app/products/products_rules.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/text_styles.h"
#include "app/shell/url_opener.h"
#include "core/products/product_actions.h"
#include "core/products/product_submission.h"

namespace cvn::app {
namespace {

using products::OfferCodeListing;

// Returns the label it was given, so a label can be built, named and added in one expression.
QLabel* named(QLabel* label, const char* name) {
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// Builds the fixed controls once; what can change later is filled in by showRow and showOffers at
// the end, after the labels and layouts they write to exist. No offers are read here: that waits
// for the first show event.
ProductDetail::ProductDetail(AppModel& model, client::AppRef app, Row row, bool isSubscription, ProductRunner run,
                             UrlOpener& opener, QWidget* parent)
    : QWidget(parent),
      model_(model),
      app_(std::move(app)),
      row_(std::move(row)),
      isSubscription_(isSubscription),
      run_(std::move(run)),
      opener_(opener) {
  setObjectName(QStringLiteral("productDetail"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new GroupedForm(this);
  layout->addWidget(form);

  QFormLayout* product = form->addSection();
  product->addRow(QStringLiteral("Product ID"),
                  named(GroupedForm::textLabel(QString::fromStdString(row_.productID)), "productIDValue"));
  state_ = named(GroupedForm::textLabel(QString()), "stateValue");
  price_ = named(GroupedForm::textLabel(QString()), "priceValue");
  product->addRow(QStringLiteral("State"), state_);
  product->addRow(QStringLiteral("US price"), price_);
  auto* submit = new QPushButton(QStringLiteral("Submit for Review…"));
  submit->setObjectName(QStringLiteral("submitButton"));
  submit->setToolTip(QStringLiteral("Products are submitted on their own once the app has a version on the store; "
                                    "the first one rides with an app version"));
  auto* submitRow = new QHBoxLayout;
  submitRow->addWidget(submit);
  submitRow->addStretch(1);
  product->addRow(submitRow);

  QFormLayout* codes = form->addSection(QStringLiteral("Offer codes"));
  offersArea_ = new QWidget;
  offersLayout_ = new QVBoxLayout(offersArea_);
  offersLayout_->setContentsMargins(0, 0, 0, 0);
  codes->addRow(offersArea_);

  auto* newCodeRow = new QWidget;
  auto* newCodeLayout = new QHBoxLayout(newCodeRow);
  newCodeLayout->setContentsMargins(0, 0, 0, 0);
  newCode_ = new QLineEdit(newCodeRow);
  newCode_->setObjectName(QStringLiteral("newCodeField"));
  newCode_->setPlaceholderText(QStringLiteral("LAUNCH2026"));
  newCode_->setAccessibleName(QStringLiteral("New custom code"));
  newCode_->setToolTip(
      QStringLiteral("A custom offer code customers type to redeem this offer. Letters and numbers, no spaces."));
  duration_ = new QComboBox(newCodeRow);
  duration_->setObjectName(QStringLiteral("durationPicker"));
  duration_->setAccessibleName(QStringLiteral("Free trial"));
  duration_->setFixedWidth(200);
  duration_->setToolTip(QStringLiteral("How long the free period lasts for anyone who redeems the code."));
  // Each item shows a readable form of the code and carries the code itself as data, which
  // planOfferCode passes on. The length is given because a string_view need not end in a zero
  // byte.
  for (std::string_view code : products::ProductActions::offerDurations) {
    const QString word = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
    duration_->addItem(humanizedState(word), word);
  }
  duration_->setCurrentIndex(duration_->findData(QStringLiteral("ONE_MONTH")));
  planCode_ = new QPushButton(QStringLiteral("Plan Code…"), newCodeRow);
  planCode_->setObjectName(QStringLiteral("planCodeButton"));
  // textChanged fires only on a change, so the state for the empty field has to be set by hand.
  planCode_->setEnabled(false);
  auto* codeLabel = new QLabel(QStringLiteral("New custom code"), newCodeRow);
  codeLabel->setBuddy(newCode_);
  durationLabel_ = new QLabel(QStringLiteral("Free trial"), newCodeRow);
  durationLabel_->setBuddy(duration_);
  newCodeLayout->addWidget(codeLabel);
  newCodeLayout->addWidget(newCode_, 1);
  newCodeLayout->addWidget(durationLabel_);
  newCodeLayout->addWidget(duration_);
  newCodeLayout->addWidget(planCode_);
  codes->addRow(newCodeRow);

  explanation_ = named(GroupedForm::textLabel(QString()), "offerExplanation");
  setTextStyle(*explanation_, TextStyle::callout);
  setTextColor(*explanation_, SemanticColor::secondary);
  codes->addRow(explanation_);

  connect(submit, &QPushButton::clicked, this, &ProductDetail::planSubmit);
  connect(planCode_, &QPushButton::clicked, this, &ProductDetail::planOfferCode);
  // The code is tested whole, as typed: no trimming.
  connect(newCode_, &QLineEdit::textChanged, this,
          [this](const QString& text) { planCode_->setEnabled(ProductsTexts::isOfferCode(text.toStdString())); });

  showRow();
  showOffers();
}

// Asks the first load to stop. A reload through loadOffers has no link to this stop source.
ProductDetail::~ProductDetail() { lifetime_.request_stop(); }

void ProductDetail::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever the pane is hidden and shown; only the first starts a load,
  // and later ones keep the offers already there.
  if (shown_) return;
  shown_ = true;
  startLoad(lifetime_.get_token());
}

// Meant for a fresh row of the same product: state, price and trial picker follow it, but the
// product ID label is set only in the constructor and the offers are not read again.
void ProductDetail::update(Row row, bool isSubscription) {
  row_ = std::move(row);
  isSubscription_ = isSubscription;
  showRow();
}

// A default stop_token never reports a stop, so the check in startLoad lets this result through.
void ProductDetail::loadOffers() { startLoad(std::stop_token()); }

void ProductDetail::startLoad(std::stop_token stop) {
  // Replaces the old listing at once. A load that is not stopped therefore emits offersChanged
  // twice: for the spinner, then for the result or the failure.
  setOffers(Offers::loading());
  SelectedClient selected;
  try {
    // Getting the client can throw; the message then takes the place of the offers and no job is
    // started.
    selected = selectedClient(model_.accounts());
  } catch (...) {
    setOffers(Offers::failed(errorMessage(std::current_exception())));
    return;
  }
  // The job owns copies of the IDs and has the client moved in, so the worker reads none of the
  // pane's members.
  runInBackground<OfferCodeListing>(
      stop,
      [client = std::move(selected.client), appID = app_.id, productID = row_.productID](std::stop_token stop) {
        return products::OfferCodes::list(*client, appID, productID, stop);
      },
      // Reads are not serialised: the one that ends last is shown.
      Done<OfferCodeListing>(this, [this, stop](const Outcome<OfferCodeListing>& outcome) {
        if (stop.stop_requested()) return;
        setOffers(outcome.ok() ? Offers::loaded(outcome.value()) : Offers::failed(errorMessage(outcome.error())));
      }));
}

// Unlike the offer-code plans, this passes no callback to run after applying, so the offers stay
// as loaded.
void ProductDetail::planSubmit() {
  run_(QStringLiteral("Planning…"),
       planningJob(model_, app_.id, [productID = row_.productID](const PlanInputs& c, std::stop_token stop) {
         products::ProductSubmission::Plan plan =
             products::ProductSubmission::plan(*c.client, c.accountKeyID, c.appID, productID, c.now, stop);
         return PlanResult<>{std::move(plan.changeSet), ProductsTexts::submission(productID)};
       }));
}

// Makes no check of its own: the button is enabled only while isOfferCode accepts the text.
void ProductDetail::planOfferCode() {
  // The code as it stands at the press titles the plan, whatever is typed while it is made.
  const std::string code = newCode_->text().toStdString();
  const std::string duration = duration_->currentData().toString().toStdString();
  run_(QStringLiteral("Planning…"),
       planningJob(
           model_, app_.id,
           [productID = row_.productID, code, duration](const PlanInputs& c, std::stop_token stop) {
             products::OfferCodeWrites::Plan plan = products::OfferCodeWrites::planAdd(
                 *c.client, c.accountKeyID, c.appID, productID, code, duration, c.now, stop);
             return PlanResult<>{std::move(plan.changeSet), ProductsTexts::offerCode(code, plan.redeemURL)};
           },
           [pane = QPointer<ProductDetail>(this)](const changes::ApplyReport&) {
             // Reads the offers again whatever the report says, so that an added code shows up.
             // The pane may have been destroyed meanwhile; the QPointer is then null.
             if (pane) pane->loadOffers();
           }));
}

// The code's text is copied into the job, so planning can go on when a redraw deletes the row and,
// with it, the customCode its button holds.
void ProductDetail::planDeactivate(const OfferCodeListing::CustomCode& customCode) {
  run_(QStringLiteral("Planning…"),
       planningJob(
           model_, app_.id,
           [productID = row_.productID, code = customCode.code](const PlanInputs& c, std::stop_token stop) {
             auto [plan, names] = products::OfferCodeWrites::planDeactivate(*c.client, c.accountKeyID, c.appID,
                                                                             productID, code, c.now, stop);
             return PlanResult<>{std::move(plan.changeSet), ProductsTexts::deactivation(code, std::move(names))};
           },
           [pane = QPointer<ProductDetail>(this)](const changes::ApplyReport&) {
             if (pane) pane->loadOffers();
           }));
}

// Keeps value, widgets and signal in step: listeners hear of a change once the area shows it.
// Assigning offers_ directly would skip both the redraw and the signal.
void ProductDetail::setOffers(Offers offers) {
  offers_ = std::move(offers);
  showOffers();
  emit offersChanged();
}

void ProductDetail::showRow() {
  state_->setText(humanizedState(QString::fromStdString(row_.state)));
  price_->setText(ProductsTexts::usPrice(row_));
  // The trial length is offered for subscriptions only, so label and picker come and go together.
  durationLabel_->setVisible(isSubscription_);
  duration_->setVisible(isSubscription_);
  explanation_->setText(ProductsTexts::offerCodeExplanation(isSubscription_));
}

void ProductDetail::showOffers() {
  // takeAt takes the item out of the layout but leaves its widget a child of offersArea_, so both
  // are disposed of here. The widget is hidden now and deleted from the event loop, which keeps a
  // button alive until its click handler has returned.
  while (QLayoutItem* item = offersLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  switch (offers_.state()) {
    case Offers::State::idle:
    case Offers::State::loading: {
      auto* spinner = new QProgressBar(offersArea_);
      spinner->setObjectName(QStringLiteral("offersLoading"));
      // Equal bounds turn the bar into a busy indicator without a percentage.
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setMaximumWidth(160);
      offersLayout_->addWidget(spinner);
      return;
    }
    case Offers::State::failed: {
      // failure() is dereferenced only in the failed state, just as value() is read only after the
      // switch, which loaded alone gets past.
      QLabel* failure = named(GroupedForm::textLabel(*offers_.failure(), offersArea_), "offersFailed");
      setTextColor(*failure, SemanticColor::red);
      offersLayout_->addWidget(failure);
      return;
    }
    case Offers::State::loaded:
      break;
  }
  const OfferCodeListing& listing = *offers_.value();
  // The loop below then adds nothing, so this label is all the area shows.
  if (listing.offers.empty()) {
    QLabel* none = named(GroupedForm::textLabel(QStringLiteral("No offer codes"), offersArea_), "noOfferCodes");
    setTextColor(*none, SemanticColor::secondary);
    offersLayout_->addWidget(none);
  }
  for (const OfferCodeListing::Offer& offer : listing.offers) {
    auto* block = new QWidget(offersArea_);
    block->setObjectName(QStringLiteral("offerBlock"));
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(4);
    QLabel* name = named(GroupedForm::textLabel(QString::fromStdString(offer.name) +
                                                    (offer.active ? QString() : QStringLiteral(" (inactive)")),
                                                block),
                         "offerName");
    setTextStyle(*name, TextStyle::headline);
    blockLayout->addWidget(name);
    for (const OfferCodeListing::CustomCode& customCode : offer.customCodes) {
      auto* row = new QWidget(block);
      row->setObjectName(QStringLiteral("customCodeRow"));
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      QLabel* code = named(GroupedForm::textLabel(QString::fromStdString(customCode.code), row), "codeText");
      code->setWordWrap(false);
      code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
      QLabel* expiry = named(GroupedForm::textLabel(customCode.expirationDate
                                                        ? QStringLiteral("expires ") +
                                                              QString::fromStdString(*customCode.expirationDate)
                                                        : QString(),
                                                    row),
                             "expiryText");
      expiry->setWordWrap(false);
      setTextColor(*expiry, SemanticColor::secondary);
      rowLayout->addWidget(code);
      rowLayout->addWidget(expiry);
      rowLayout->addStretch(1);
      // A code for which redeemLink gives no URL gets no button. The click handlers here keep
      // their own copies of the URL and the code, because the listing they come from is replaced
      // by the next setOffers.
      if (const std::optional<QUrl> page = ProductsTexts::redeemLink(customCode.redeemURL)) {
        auto* link = new QPushButton(QStringLiteral("Redeem Link"), row);
        link->setObjectName(QStringLiteral("redeemLink"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(page->toDisplayString());
        connect(link, &QPushButton::clicked, this, [this, url = *page] { opener_.open(url); });
        rowLayout->addWidget(link);
      }
      // Depends on the code alone: an active code of an inactive offer still gets the button.
      if (customCode.active) {
        auto* deactivate = new QPushButton(QStringLiteral("Deactivate…"), row);
        deactivate->setObjectName(QStringLiteral("deactivateButton"));
        connect(deactivate, &QPushButton::clicked, this, [this, customCode] { planDeactivate(customCode); });
        rowLayout->addWidget(deactivate);
      }
      blockLayout->addWidget(row);
    }
    offersLayout_->addWidget(block);
  }
}

}  // namespace cvn::app
