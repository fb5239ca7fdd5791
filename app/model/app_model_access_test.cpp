/*
 * Runs refreshKeyAccess on models whose transport answers from a script and whose clock, store and
 * preferences come from the fixture. SetUp stores one account, key ID KA, and lets its apps probe
 * succeed; a test then changes the cache, the answers or the accounts, and counts probes to see
 * whether a result was reused. The model reads its cache when it is built, so whatever it should
 * find there has to be written before makeModel.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/model/app_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"

namespace cvn::app {
namespace {

using namespace std::chrono_literals;
using client::KeyAccess;
using testing::account;
using testing::appsProbeLine;
using testing::await;
using testing::Gate;
using testing::ModelFixture;
using cvn::testing::ScriptedAnswer;

const std::string kNoApps = R"({"data":[]})";
const std::string kSalesLine =
    "Sales and Trends: add the vendor number in Settings > Accounts to check it. Without it: downloads, proceeds "
    "and sorting apps by downloads.";

KeyAccess result(std::chrono::system_clock::time_point checked, KeyAccess::State appsState) {
  KeyAccess access;
  access.areas.push_back(KeyAccess::Area{"apps", "Apps and metadata", "nothing works", std::move(appsState)});
  access.checked = checked;
  return access;
}

class KeyAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.store->save(account("Alpha", "KA"));
    fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kNoApps));
  }
  void cache(const KeyAccess& access) {
    fixture.preferences().setJSON("keyAccess", KeyAccess::cacheToJSONText({{"KA", access}}));
  }
  // refreshKeyAccess reports success on every path, even after a failed probe, so true says only
  // that done was called, not that the key has access.
  bool refresh(AppModel& model, bool force) {
    return await<>([&](Done<> done) { model.refreshKeyAccess(force, done); }).ok();
  }
  ModelFixture fixture;
};

TEST_F(KeyAccessTest, ReusesACompleteResultForOneDayUnlessForced) {
  const auto now = fixture.clock.now();
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point checked;
    KeyAccess::State state;
    bool force;
    bool probes;
  };
  // The age has to be below 86,400 s: 23 hours is 82,800 s and is reused, exactly a day is probed,
  // and a check one hour ahead has an age of -3,600 s, which passes as fresh. An unknown area or
  // force leads to a probe whatever the age.
  const Case cases[] = {
      {"23 hours old", now - 23h, KeyAccess::State::available(), false, false},
      {"exactly a day old", now - 86'400s, KeyAccess::State::available(), false, true},
      {"checked in the future", now + 1h, KeyAccess::State::available(), false, false},
      {"an unknown area", now - 1min, KeyAccess::State::unknown("timed out"), false, true},
      {"forced", now - 1min, KeyAccess::State::available(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache(result(c.checked, c.state));
    const auto model = fixture.makeModel();
    // The cases share one transport whose count keeps growing, so only the difference belongs to
    // this case.
    const auto before = fixture.transport->count(appsProbeLine());
    ASSERT_TRUE(refresh(*model, c.force));
    EXPECT_EQ(fixture.transport->count(appsProbeLine()) - before, c.probes ? 1u : 0u);
    // No case starts with a check dated now, so that date can come only from a new probe under the
    // fixture's clock.
    EXPECT_EQ(model->keyAccess().at("KA").checked == now, c.probes);
  }
}

TEST_F(KeyAccessTest, NoticesOnlyForNewProblemLines) {
  const auto model = fixture.makeModel();
  ASSERT_TRUE(refresh(*model, false));
  ASSERT_TRUE(model->accessNotice());
  const AccessNotice first = *model->accessNotice();
  EXPECT_EQ(first.accountName, "Alpha");
  EXPECT_EQ(first.problems, std::vector<std::string>{kSalesLine});

  // The same lines again, even forced: no notice.
  model->setAccessNotice(std::nullopt);
  // Without force the result just stored would be reused and no lines would be compared.
  ASSERT_TRUE(refresh(*model, true));
  EXPECT_EQ(model->accessNotice(), std::nullopt);

  // Other lines: a new notice with a new id.
  auto prefs = fixture.preferences();
  client::VendorNumbers::setVendorNumber("8901", "KA", prefs);
  // The apps probe keeps its own 200 answer and the 403 goes to the other requests, so one problem
  // line is left, now from a sales check that has a vendor number to ask about.
  fixture.transport->otherwise(ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  ASSERT_TRUE(refresh(*model, true));
  ASSERT_TRUE(model->accessNotice());
  EXPECT_NE(model->accessNotice()->id, first.id);
  ASSERT_EQ(model->accessNotice()->problems.size(), 1u);
  EXPECT_EQ(model->accessNotice()->problems[0].rfind("Sales and Trends: this key cannot read it", 0), 0u)
      << model->accessNotice()->problems[0];

  // Only areas whose check failed: no lines, and the pending notice stays.
  const AccessNotice pending = *model->accessNotice();
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(500, "{}"));
  ASSERT_TRUE(refresh(*model, true));
  // The incomplete result replaces the complete one all the same, so the next unforced refresh
  // would probe again.
  EXPECT_FALSE(model->keyAccess().at("KA").isComplete());
  EXPECT_EQ(model->accessNotice(), pending);
}

TEST_F(KeyAccessTest, ResultsPersistInThePreferences) {
  {
    const auto model = fixture.makeModel();
    ASSERT_TRUE(refresh(*model, false));
  }
  const auto stored = KeyAccess::cacheFromJSONText(*fixture.preferences().getJSON("keyAccess"));
  ASSERT_TRUE(stored.contains("KA"));
  // A relaunch within the day probes nothing.
  const auto model = fixture.makeModel();
  EXPECT_EQ(model->keyAccess(), stored);
  const auto before = fixture.transport->count(appsProbeLine());
  // The missing vendor number gives a problem line but leaves the result complete, so it is
  // reused.
  ASSERT_TRUE(refresh(*model, false));
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), before);
}

TEST_F(KeyAccessTest, UndecodableCacheReadsAsEmptyAndStaysUntilTheNextSave) {
  fixture.preferences().setJSON("keyAccess", R"({"KA":{"areas":"no"}})");
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->keyAccess().empty());
  EXPECT_EQ(fixture.preferences().getJSON("keyAccess"), R"({"KA":{"areas":"no"}})");
}

TEST_F(KeyAccessTest, DemoModeNeitherReadsNorWritesTheCache) {
  const client::DemoMode::ScopedOverride demo(true);
  cache(result(fixture.clock.now() - 1h, KeyAccess::State::available()));
  const auto written = fixture.preferences().getJSON("keyAccess");
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->keyAccess().empty());
  ASSERT_TRUE(refresh(*model, false));
  // The cached entry is an hour old and complete, so it would have prevented this probe had it
  // been loaded.
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), 1u) << "the check still probes";
  EXPECT_TRUE(model->keyAccess().contains("KA"));
  EXPECT_EQ(fixture.preferences().getJSON("keyAccess"), written);
}

// Storing the result of a removed account would bring back its dropped entry and raise a notice
// naming an account that is gone.
TEST_F(KeyAccessTest, ProbeEndingAfterItsAccountWasRemovedIsDropped) {
  Gate gate;
  fixture.transport->on(appsProbeLine(), gate.hold(ScriptedAnswer::status(200, kNoApps)));
  const auto model = fixture.makeModel();
  std::optional<Outcome<void>> ended;
  model->refreshKeyAccess(false, [&](const Outcome<void>& outcome) { ended = outcome; });
  // The removal must fall while the probe is under way, so wait until its request is held at the
  // gate.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000));
  model->removeAccount("KA");
  gate.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  EXPECT_TRUE(model->keyAccess().empty());
  EXPECT_EQ(model->accessNotice(), std::nullopt);
  // Reads the preferences again, since the entry must be missing there as well as in memory.
  EXPECT_FALSE(model->loadKeyAccessCache().contains("KA"));
}

TEST_F(KeyAccessTest, NoAccountNoProbe) {
  // Removed before the model is built, so there is no account to select; force does not get past
  // that check, which comes first.
  fixture.store->remove("KA");
  const auto model = fixture.makeModel();
  ASSERT_TRUE(refresh(*model, true));
  EXPECT_TRUE(fixture.transport->requestLines().empty());
}

}  // namespace
}  // namespace cvn::app
