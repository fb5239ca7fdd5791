#pragma once
// PPPView: the purchasing-power tool of the pricing section. The user sets the floor, the price
// level below which markets get a discount and whether subscriptions take part (the pricing
// settings shared with the other pricing tools and `cvn`), then plans: on a worker, with the
// inputs taken at the press, the core's planning run reads the market data, plans every priced
// item and gathers the writes into one "ppp-prices" change set. The plan is listed item by item
// with each item's territory table and a summary; "Review Changes…" saves it and queues it for the
// plan sheet, and applying it there marks it applied. The screen never writes to App Store
// Connect. GUI thread only.

#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/pricing/ppp_plan_rules.h"
#include "core/client/app_resolver.h"
#include "core/pricing/pricing_settings.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class PlanDetail;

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
  // Writes the shared preference of `key` and shows the inputs as they now are.
  void saveSetting(pricing::PricingSettings::Key key);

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
