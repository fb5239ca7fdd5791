#pragma once
// Test helper for the pricing section's tools: an AppModel on the demo account (or none) whose
// requests go to a seeded demo server through a GateTransport, with the exchange rates of the
// committed demo file and the caches in the fixture's temporary folder, and the pricing steps
// registered with the applier. `open` builds a tool (or the whole section) on one demo app and
// shows it. Ending it opens the gate, destroys the view and waits for the workers. GUI thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include "app/model/app_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/demo_model.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/gate_transport.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/pricing_steps.h"
#include "testing/deadlines.h"

namespace cvn::app::testing {

struct PricingFixture {
  explicit PricingFixture(bool withAccount = true, std::shared_ptr<changes::ChangeSetStore> store = nullptr) {
    if (withAccount) base.store->save(demo::demoAccount());
    AppModel::Dependencies dependencies = base.dependencies();
    dependencies.transport = gate;
    dependencies.environment = platform::Environment{{"EXCHANGE_RATES_PATH", CVN_DEMO_RATES_FILE}};
    if (store) dependencies.changeSets = std::move(store);
    model = std::make_unique<AppModel>(std::move(dependencies));
    pricing::registerSteps();
  }
  ~PricingFixture() {
    gate->open();
    delete view;
    model.reset();  // cancels the model's work
    QThreadPool::globalInstance()->waitForDone(cvn::testing::kWaitMilliseconds);
    DemoModel::settleWorkers();
  }

  // Builds `View` on the demo app `appID`, shows it and lets its first events run.
  template <class View>
  View& open(const std::string& appID) {
    View* built = nullptr;
    if constexpr (std::is_constructible_v<View, AccountsModel&, client::AppRef>) {
      built = new View(model->accounts(), client::AppRef{appID, "App " + appID, ""});
    } else {
      built = new View(*model, client::AppRef{appID, "App " + appID, ""});
    }
    view = built;
    built->resize(1000, 640);
    built->show();
    QApplication::processEvents();
    return *built;
  }
  // Runs the event loop until every background call has delivered its outcome.
  static bool settle() { return DemoModel::settleWorkers(); }

  ModelFixture base;
  std::shared_ptr<demo::DemoServer> server = demo::testing::seededDemo().server;
  std::shared_ptr<GateTransport> gate = std::make_shared<GateTransport>(server);
  std::unique_ptr<AppModel> model;
  QPointer<QWidget> view;
};

}  // namespace cvn::app::testing
