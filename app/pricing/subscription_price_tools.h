#pragma once
// SubscriptionToolsView: the "Subscriptions" tool of the pricing section. When first shown it lists
// the app's auto-renewable subscriptions (a load that ends with the view); per subscription it
// plans "Equalize Unpriced…" and "Match US Price…", and for the whole app "Plan Removal…" of every
// future-dated subscription price. One tool runs at a time, on a worker, under a marker (`busy`):
// the subscription's product ID, or "pending" for the removal. Each plan is saved and queued for
// the plan sheet even when it holds no change, and even when the view is gone by then; the view
// only learns how the tool ended. A failed tool's message (`error`) stays until a tool succeeds.
// It never writes to App Store Connect. GUI thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/model/loadable.h"
#include "app/model/outcome.h"
#include "app/model/plan_job.h"
#include "app/sheet/planned_change.h"
#include "app/model/scoped_task.h"
#include "core/changes/change_set.h"
#include "core/client/app_resolver.h"
#include "core/pricing/priced_item.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class ErrorLine;

class SubscriptionToolsView : public QWidget {
  Q_OBJECT

 public:
  using Subscriptions = std::vector<pricing::PricedItem>;

  // Named objects: "removeButton", "allowIncrease", "errorLine" (its text "errorText"),
  // "subscriptionList" with one "subscriptionRow" per subscription (its "rowBusy" indicator and the
  // buttons "equalizeButton", "matchButton"); the panels "loadingPanel" and the EmptyStateViews
  // "failedPanel" and "emptyPanel".
  SubscriptionToolsView(AppModel& model, client::AppRef app, QWidget* parent = nullptr);
  ~SubscriptionToolsView() override;

  const Loadable<Subscriptions>& subscriptions() const { return subscriptions_; }
  const std::optional<QString>& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  bool allowIncrease() const { return allowIncrease_; }
  void setAllowIncrease(bool allow);

  // The tools, as their buttons start them; each does nothing while another tool runs.
  void equalizeUnpriced(const pricing::PricedItem& item);
  void matchUS(const pricing::PricedItem& item);
  void clearPending();

 signals:
  // After subscriptions, busy, error or allowIncrease changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A tool's planner: it always ends in a plan, saved and queued even when it holds no change.
  using Job = Planner<>;

  // The tool runner: `job` on a worker under `marker`, then its plan saved and queued.
  void run(const QString& marker, Job job);
  // How the running tool ended: with the text of its failure, or none when its plan was queued.
  void finishTool(std::optional<QString> failure);
  void load(std::stop_token stop);
  void setSubscriptions(Loadable<Subscriptions> subscriptions);
  void showSubscriptions();
  void refresh();

  AppModel& model_;
  client::AppRef app_;
  Loadable<Subscriptions> subscriptions_;
  bool allowIncrease_ = false;
  std::optional<QString> busy_;
  std::optional<QString> error_;
  ScopedTask<std::string> loadTask_;

  QPushButton* removeButton_ = nullptr;
  QCheckBox* allowIncreaseBox_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QVBoxLayout* areaLayout_ = nullptr;
  QWidget* area_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace cvn::app
