#pragma once
// Test helper: an AppModel whose account is the demo account and whose requests go to a seeded
// demo server through a GateTransport, so a screen can be held mid-load and released. The rest
// (stores, clock, folders, pauses) is testing::ModelFixture's. Ending it opens the gate and waits
// for the workers, so a test that stops early leaves nothing running. GUI thread only.

#include <memory>
#include <utility>

#include <QTest>
#include <QThreadPool>

#include "app/model/app_model.h"
#include "app/model/background.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/gate_transport.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "testing/deadlines.h"

namespace cvn::app::testing {

struct DemoModel {
  // Without an account, nothing is selected; `changeSets` replaces the in-memory plan store.
  explicit DemoModel(bool withAccount = true, std::shared_ptr<changes::ChangeSetStore> changeSets = nullptr) {
    if (withAccount) base.store->save(demo::demoAccount());
    AppModel::Dependencies dependencies = base.dependencies();
    dependencies.transport = gate;
    if (changeSets) dependencies.changeSets = std::move(changeSets);
    model = std::make_unique<AppModel>(std::move(dependencies));
  }
  ~DemoModel() {
    gate->open();
    model.reset();  // cancels the model's work
    QThreadPool::globalInstance()->waitForDone(cvn::testing::kWaitMilliseconds);
    settleWorkers();  // the last outcomes reach nobody, but are counted as delivered
  }

  // Runs the event loop until every background call has delivered its outcome (and those that
  // the deliveries started have too); false when that has not happened within the deadline.
  static bool settleWorkers(int inFlight = 0) {
    return QTest::qWaitFor([inFlight] { return backgroundWorkInFlight() == inFlight; },
                           cvn::testing::kWaitMilliseconds);
  }

  ModelFixture base;
  std::shared_ptr<demo::DemoServer> server = demo::testing::seededDemo().server;
  std::shared_ptr<GateTransport> gate = std::make_shared<GateTransport>(server);
  std::unique_ptr<AppModel> model;
};

}  // namespace cvn::app::testing
