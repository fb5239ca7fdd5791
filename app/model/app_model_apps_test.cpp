/*
 * Loads apps through a model on a demo fixture and checks the steps that follow one another: the
 * sorted list, the platforms, key access and the store facts. done is called after the last step
 * or at an early exit, so the whole chain can be checked once await returns. The list and the
 * platform probes share the path /v1/apps, so an answer set for it either tells them apart by the
 * URL or serves both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/model/app_model.h"
#include "app/testing/routed_demo_model.h"
#include "app/testing/qt_printers.h"
#include "core/api/json_value.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using cvn::testing::ScriptedAnswer;
using testing::await;
using State = Loadable<AppModel::Apps>::State;

// A one-page "/v1/apps" answer listing (id, name) pairs.
ScriptedAnswer appsPage(const std::vector<std::pair<std::string, std::string>>& apps) {
  api::JSONValue::Array data;
  for (const auto& [id, name] : apps) {
    // The bundle ID is made from the app ID: ("1", "Old") gives b.1. The pairs keep their order,
    // so sorting is left to the model.
    data.push_back(api::JSONValue::object(
        {{"type", "apps"}, {"id", id}, {"attributes", api::JSONValue::object({{"name", name}, {"bundleId", "b." + id}})}}));
  }
  return ScriptedAnswer::status(200, api::JSONValue::object({{"data", api::JSONValue(std::move(data))}}).serialized());
}

// Empty when no list is loaded, as value() is then null.
std::vector<std::string> namesOf(const AppModel& model) {
  std::vector<std::string> names;
  if (const AppModel::Apps* apps = model.apps().value()) {
    for (const client::AppRef& app : *apps) names.push_back(app.name);
  }
  return names;
}

class AppModelAppsTest : public ::testing::Test {
 protected:
  // Every platform probe ("/v1/apps?filter[appStoreVersions.platform]=...&limit=1") finds an app
  // only on macOS; the list itself is the plain "/v1/apps" read.
  void onlyOnMac() {
    // The pages are captured by value because the answer runs later, for requests sent after this
    // method has returned.
    fixture.onPath("/v1/apps", ScriptedAnswer([list = appsPage({{demo::testing::kQuillnote, "Zeta"},
                                                               {demo::testing::kTidewatch, "app 10"},
                                                               {demo::testing::kFernly, "App 9"},
                                                               {demo::testing::kTempotap, "alpha"}}),
                                               mac = appsPage({{demo::testing::kQuillnote, "Zeta"}}),
                                               none = appsPage({})](const client::HTTPRequest& request,
                                                                   std::stop_token stop) {
      const std::string& url = request.url;
      if (url.find("platform") == std::string::npos) return list(request, stop);
      return url.find("MAC_OS") != std::string::npos ? mac(request, stop) : none(request, stop);
    }));
  }

  testing::DemoModelFixture fixture;
};

TEST_F(AppModelAppsTest, LoadsTheSortedListThenPlatformsKeyAccessAndStoreFacts) {
  onlyOnMac();
  auto model = fixture.makeModel();
  await<void>([&](Done<> done) { model->loadApps(false, done); });

  // Case is ignored, so alpha comes before App 9, and digit runs count as numbers, so 9 comes
  // before 10; plain byte order would give App 9, Zeta, alpha, app 10.
  EXPECT_THAT(namesOf(*model), ElementsAre("alpha", "App 9", "app 10", "Zeta"));
  EXPECT_THAT(model->platforms(), ElementsAre(api::Platform::macOS));
  // macOS is the only platform in use, so a choice outside that list moves to its first entry.
  EXPECT_EQ(model->platform(), api::Platform::macOS);
  EXPECT_TRUE(model->keyAccess().contains(demo::demoAccount().credentials.keyID));
  EXPECT_EQ(model->listings().size(), 4u);
  // One request covers all four apps.
  EXPECT_EQ(fixture.countPath("/lookup"), 1);
  EXPECT_EQ(model->appWithID(demo::testing::kFernly), "App 9");
  EXPECT_EQ(model->appWithID("42"), "App 42");
  model->setSelection(SidebarItem::app(demo::testing::kTempotap));
  EXPECT_EQ(model->selectedApp()->name, "alpha");
  model->setSelection(SidebarItem::app("42"));
  EXPECT_EQ(model->selectedApp(), std::nullopt);
  model->setSelection(SidebarItem::inbox());
  EXPECT_EQ(model->selectedApp(), std::nullopt);

  // Loaded: an unforced load reads nothing at all.
  const std::size_t sent = fixture.transport->requests().size();
  await<void>([&](Done<> done) { model->loadApps(false, done); });
  EXPECT_EQ(fixture.transport->requests().size(), sent);

  // Forced: the list again, statuses reset once, every app's store facts again.
  const int resets = model->statusesResets();
  await<void>([&](Done<> done) { model->loadApps(true, done); });
  EXPECT_EQ(model->apps().state(), State::loaded);
  EXPECT_EQ(model->statusesResets(), resets + 1);
  EXPECT_EQ(fixture.countPath("/lookup"), 2);
}

TEST_F(AppModelAppsTest, AnAccountSwitchedMidLoadNeverSeesTheOldList) {
  fixture.store->save(testing::account("Other", "K2"));
  testing::Gate gate;
  fixture.onPath("/v1/apps", gate.hold(appsPage({{"1", "Old"}})));
  auto model = fixture.makeModel();

  std::optional<Outcome<void>> ended;
  model->loadApps(false, [&](const Outcome<void>& outcome) { ended = outcome; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000));
  model->setSelectedKeyID("K2");
  gate.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  // The switch left the new account's list idle. The late answer belongs to the earlier key ID, so
  // it is dropped before the follow-up steps and no store facts are asked for.
  EXPECT_EQ(model->apps().state(), State::idle);
  EXPECT_EQ(fixture.countPath("/lookup"), 0);
}

TEST_F(AppModelAppsTest, WithoutAnAccountTheLoadFails) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>();
  auto model = fixture.makeModel();
  // The failure goes into the state of the apps while done still reports success, so the outcome
  // of this wait would not show it.
  await<void>([&](Done<> done) { model->loadApps(false, done); });
  ASSERT_EQ(model->apps().state(), State::failed);
  EXPECT_EQ(*model->apps().failure(), "No App Store Connect account; add one in Settings");

  // Failed is not loaded: the next unforced load runs again.
  fixture.store->save(demo::demoAccount());
  // loadApps works for the selected account, so the model has to pick up the saved one first.
  model->reloadAccounts();
  await<void>([&](Done<> done) { model->loadApps(false, done); });
  EXPECT_EQ(model->apps().state(), State::loaded);
}

TEST_F(AppModelAppsTest, APlatformProbeThatFailsOrFindsNothingKeepsThePlatforms) {
  // One probe is refused and the other succeeds with no apps. An empty result must not replace the
  // platforms, and it has no first entry for the model to choose.
  const ScriptedAnswer answers[] = {ScriptedAnswer::apiError(403, "FORBIDDEN", "no"), appsPage({})};
  for (const ScriptedAnswer& probe : answers) {
    fixture.onPath("/v1/apps", probe);
    auto model = fixture.makeModel();
    model->setPlatform(api::Platform::tvOS);
    await<void>([&](Done<> done) { model->refreshPlatforms(done); });
    EXPECT_EQ(model->platforms().size(), 4u);
    EXPECT_EQ(model->platform(), api::Platform::tvOS);
  }
}

}  // namespace
}  // namespace cvn::app
