#pragma once
// PPPView: the purchasing-power tool of the pricing section. The user sets the floor, the price
// level below which markets get a discount and whether subscriptions take part (three preferences
// shared with the other pricing tools), then plans: on a worker, with the inputs taken at the
// press, the market data is read, every priced item is planned one after another and the writes are
// gathered into one "ppp-prices" change set. The plan is listed item by item with each item's
// territory table and a summary; "Review Changes…" saves it and queues it for the plan sheet, and
// applying it there marks it applied. The screen never writes to App Store Connect. GUI thread only.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include <QString>
#include <QWidget>

#include "app/loadable.h"
#include "app/ppp_plan_texts.h"
#include "core/client/app_resolver.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/preferences.h"
#include "core/pricing/ppp_prices.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class PlanDetail;

// The market data of the pricing tools: the built-in factors, the day's exchange rates read through
// `rateTransport` (the plain URL-loading transport, never the App Store Connect client) with the
// environment's EXCHANGE_RATES_PATH honoured, and the territories' currencies read through
// `client`. Blocking; call it on a worker. Throws the rate and client errors unchanged.
pricing::PPP::MarketData loadMarketData(const platform::Environment& environment,
                                        client::HTTPTransport& rateTransport, client::ASCClient& client,
                                        std::stop_token stop);
// The price-ladder cache folder: "Corvane/ladders" under Caches, or "Corvane/Demo/ladders" in
// demo mode.
std::filesystem::path ladderDirectory(const platform::Folders& folders, bool demo);

// The shared preferences "ppp.floor" (0.25), "ppp.maxLevel" (0.6), "ppp.includeSubscriptions"
// (true); a stored value that is not a number (or flag) reads as the default.
PPPInputs readPPPInputs(const platform::Preferences& preferences);

class PPPView : public QWidget {
  Q_OBJECT

 public:
  // Named objects: "floorSlider", "levelSlider", "floorLabel", "levelLabel", "planButton",
  // "includeSubscriptions", "planList", "planDetail", "countLine", "dataLine", "noticeLine",
  // "reviewButton"; the panels "idlePanel", "loadingPanel", "failedPanel".
  PPPView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);
  ~PPPView() override;

  const Loadable<PPPResult>& result() const { return result_; }
  const std::optional<std::string>& selectedItem() const { return selectedItem_; }
  const std::optional<QString>& presentError() const { return presentError_; }
  // The current preference values.
  PPPInputs inputs() const { return inputs_; }

  // Plans with the current inputs (the "Plan Prices" button).
  void plan();
  // Saves the shown plan and queues it for review (the "Review Changes…" button).
  void reviewChanges();
  // Marks the shown plan applied when it is the change set `changeSetID`.
  void markApplied(const std::string& changeSetID);
  // Selects the plan of `productID` (a product ID matching no plan shows the first plan).
  void selectItem(std::optional<std::string> productID);

  // The preferences, as the controls set them (each writes the shared preference).
  void setFloor(double floor);
  void setMaxLevel(double maxLevel);
  void setIncludeSubscriptions(bool include);

 signals:
  // After result, selection, presentError or a preference changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildForm(QVBoxLayout* layout);
  void loadPreferences();
  void showInputs();
  void showResult();
  void showSummary();
  void showDetail();
  // Sets one of the two levels and writes its shared preference `key`.
  void setLevel(double PPPInputs::*field, const char* key, double value);

  AppModel& model_;
  client::AppRef app_;
  PPPInputs inputs_;
  Loadable<PPPResult> result_;
  std::optional<std::string> selectedItem_;
  std::optional<QString> presentError_;
  int run_ = 0;  // the planning run whose result is awaited
  bool loadingPreferences_ = false;

  QSlider* floorSlider_ = nullptr;
  QSlider* levelSlider_ = nullptr;
  QLabel* floorLabel_ = nullptr;
  QLabel* levelLabel_ = nullptr;
  QPushButton* planButton_ = nullptr;
  QCheckBox* includeSubscriptions_ = nullptr;
  QLabel* subscriptionNote_ = nullptr;
  QVBoxLayout* resultLayout_ = nullptr;
  QWidget* resultContent_ = nullptr;
  QListWidget* planList_ = nullptr;
  PlanDetail* detail_ = nullptr;
  QLabel* countLine_ = nullptr;
  QLabel* dataLine_ = nullptr;
  QLabel* noticeLine_ = nullptr;
  QPushButton* reviewButton_ = nullptr;
};

}  // namespace cvn::app
