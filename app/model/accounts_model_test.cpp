/*
 * Drives the accounts model inside a whole AppModel, with scripted network answers, and checks
 * what it leaves in memory, in the store and in the preferences. What a test seeds must be in
 * place before its model is made, because construction reads the accounts and the key-access
 * cache. Asynchronous calls then run to their Done, and the assertions compare getters, stored
 * data and the number of apps probes sent. The transport, store and preferences belong to the
 * fixture and outlive a model, so a second model in one test acts as a relaunch and request counts
 * carry over.
 */
#include "app/model/accounts_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/demo_model.h"
#include "app/testing/failing_starts.h"
#include "app/testing/qt_printers.h"
#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "testing/caught_asc_error.h"
#include "testing/failing_allocations.h"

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

// An empty list still counts as readable: with status 200 it lets the apps probe and the
// verification of a key succeed. The account tests further down use it too.
const std::string kNoApps = R"({"data":[]})";
// The whole line expected for an account without a vendor number. It is compared in full, so a
// change of wording in the key check must be repeated here.
const std::string kSalesLine =
    "Sales and Trends: add the vendor number in Settings > Accounts to check it. Without it: downloads, proceeds "
    "and sorting apps by downloads.";

// Builds a result with a single area, so `appsState` alone decides whether it is complete and
// `checked` alone decides its age. These are the two things that determine whether a cached result
// is reused.
KeyAccess result(std::chrono::system_clock::time_point checked, KeyAccess::State appsState) {
  KeyAccess access;
  access.areas.push_back(KeyAccess::Area{"apps", "Apps and metadata", "nothing works", std::move(appsState)});
  access.checked = checked;
  return access;
}

// Starts with one stored account and no default key, so a model made here selects KA as the first
// account. The account has no vendor number unless a test sets one.
class KeyAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.store->save(account("Alpha", "KA"));
    fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kNoApps));
  }
  // Replaces the whole preference with one entry for KA. Call it before makeModel: a model that
  // already exists has read its cache and would not see the new entry.
  void cache(const KeyAccess& access) {
    fixture.preferences().setJSON("keyAccess", KeyAccess::cacheToJSONText({{"KA", access}}));
  }
  // Waits for the check to end and tells whether it ended without an error. True does not mean
  // that a probe was sent: a reused result, a missing account and a cancelled check also end as
  // successes, so tests count requests as well.
  bool refresh(AppModel& model, bool force) {
    return await<>([&](Done<> done) { model.accounts().refreshKeyAccess(force, done); }).ok();
  }
  ModelFixture fixture;
};

// Covers both sides of the one-day limit. The test needs the fixture's clock to stand still, since
// a fresh result must carry exactly the time read here at the start.
TEST_F(KeyAccessTest, ReusesACompleteResultForOneDayUnlessForced) {
  const auto now = fixture.clock.now();
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point checked;
    KeyAccess::State state;
    bool force;
    bool probes;
  };
  // A result is reused while its age is below 86,400 s. At 23 h it is 82,800 s old and is kept; at
  // exactly 86,400 s it is probed again. One checked an hour ahead has an age of -3,600 s, which
  // is also below the limit. The unknown area makes a result incomplete, so it is probed again
  // although it is just a minute old.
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
    // A new model per case, made after the cache is written, so that nothing held in memory by the
    // previous case can decide the outcome.
    const auto model = fixture.makeModel();
    // The transport is shared by the cases and its count keeps growing, so the difference is what
    // tells whether this case probed.
    const auto before = fixture.transport->count(appsProbeLine());
    ASSERT_TRUE(refresh(*model, c.force));
    EXPECT_EQ(fixture.transport->count(appsProbeLine()) - before, c.probes ? 1u : 0u);
    // None of the cached times equals `now`, so equality proves that the result was replaced and
    // not merely that a request went out.
    EXPECT_EQ(model->accounts().keyAccess().at("KA").checked == now, c.probes);
  }
}

TEST_F(KeyAccessTest, NoticesOnlyForNewProblemLines) {
  const auto model = fixture.makeModel();
  // Not forced, yet it probes, because nothing is cached for KA. With apps readable, the missing
  // vendor number is the one problem left to report.
  ASSERT_TRUE(refresh(*model, false));
  ASSERT_TRUE(model->accounts().accessNotice());
  const AccessNotice first = *model->accounts().accessNotice();
  EXPECT_EQ(first.accountName, "Alpha");
  EXPECT_EQ(first.problems, std::vector<std::string>{kSalesLine});

  // The same lines again, even forced: no notice.
  model->accounts().setAccessNotice(std::nullopt);
  // The notice was cleared just before, so one found afterwards could come only from this check.
  // Force is needed because the first result is complete and fresh and would otherwise be reused
  // without a probe.
  ASSERT_TRUE(refresh(*model, true));
  EXPECT_EQ(model->accounts().accessNotice(), std::nullopt);

  // Other lines: a new notice with a new id.
  auto prefs = fixture.preferences();
  // With a vendor number the sales area can really be asked for, and the 403 given to every
  // request without its own script turns its line from "add the vendor number" into "cannot read
  // it". The apps probe keeps its 200, which is why a single problem is expected.
  client::VendorNumbers::setVendorNumber("8901", "KA", prefs);
  fixture.transport->otherwise(ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  ASSERT_TRUE(refresh(*model, true));
  ASSERT_TRUE(model->accounts().accessNotice());
  EXPECT_NE(model->accounts().accessNotice()->id, first.id);
  ASSERT_EQ(model->accounts().accessNotice()->problems.size(), 1u);
  // `rfind` with position 0 matches at the start of the string only, so this checks the beginning
  // of the line and leaves the rest of its wording free.
  EXPECT_EQ(model->accounts().accessNotice()->problems[0].rfind("Sales and Trends: this key cannot read it", 0), 0u)
      << model->accounts().accessNotice()->problems[0];

  // Only areas whose check failed: no lines, and the pending notice stays.
  const AccessNotice pending = *model->accounts().accessNotice();
  // A server error says nothing about the key's rights, so the apps area becomes unknown and the
  // result incomplete.
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(500, "{}"));
  ASSERT_TRUE(refresh(*model, true));
  EXPECT_FALSE(model->accounts().keyAccess().at("KA").isComplete());
  // The comparison includes the id, so a notice raised again with the same lines would fail here
  // too.
  EXPECT_EQ(model->accounts().accessNotice(), pending);
}

TEST_F(KeyAccessTest, ResultsPersistInThePreferences) {
  {
    // The inner scope destroys this model before the next one is made, so the second can know the
    // result only from the preferences.
    const auto model = fixture.makeModel();
    ASSERT_TRUE(refresh(*model, false));
  }
  const auto stored = KeyAccess::cacheFromJSONText(*fixture.preferences().getJSON("keyAccess"));
  ASSERT_TRUE(stored.contains("KA"));
  // A relaunch within the day probes nothing.
  const auto model = fixture.makeModel();
  // Compares whole results, so areas, states and the time of the check must all survive the way
  // through JSON.
  EXPECT_EQ(model->accounts().keyAccess(), stored);
  const auto before = fixture.transport->count(appsProbeLine());
  ASSERT_TRUE(refresh(*model, false));
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), before);
}

TEST_F(KeyAccessTest, UndecodableCacheReadsAsEmptyAndStaysUntilTheNextSave) {
  // Valid JSON of the wrong shape: `areas` is a string instead of a list. Loading must treat this
  // as no cache at all rather than throw out of the model's constructor.
  fixture.preferences().setJSON("keyAccess", R"({"KA":{"areas":"no"}})");
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->accounts().keyAccess().empty());
  // Reading must not write: the text is unchanged after a model was made from it.
  EXPECT_EQ(fixture.preferences().getJSON("keyAccess"), R"({"KA":{"areas":"no"}})");
}

TEST_F(KeyAccessTest, DemoModeNeitherReadsNorWritesTheCache) {
  // Holds demo mode on until the end of the test, so it covers both the making of the model and
  // the check.
  const client::DemoMode::ScopedOverride demo(true);
  // The fixture writes the preference directly, past the model's demo rule. The entry is complete
  // and one hour old, so a model that read it would reuse it and send no probe.
  cache(result(fixture.clock.now() - 1h, KeyAccess::State::available()));
  const auto written = fixture.preferences().getJSON("keyAccess");
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->accounts().keyAccess().empty());
  ASSERT_TRUE(refresh(*model, false));
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), 1u) << "the check still probes";
  EXPECT_TRUE(model->accounts().keyAccess().contains("KA"));
  // The new result stays in memory; the stored text is still the one seeded above, neither
  // replaced nor removed.
  EXPECT_EQ(fixture.preferences().getJSON("keyAccess"), written);
}

// Storing the result of a removed account would bring back its dropped entry and raise a notice
// naming an account that is gone.
TEST_F(KeyAccessTest, ProbeEndingAfterItsAccountWasRemovedIsDropped) {
  // Keeps the probe's answer back until `open()`, which makes it certain that the account is
  // removed while the check is under way.
  Gate gate;
  fixture.transport->on(appsProbeLine(), gate.hold(ScriptedAnswer::status(200, kNoApps)));
  const auto model = fixture.makeModel();
  std::optional<Outcome<void>> ended;
  model->accounts().refreshKeyAccess(false, [&](const Outcome<void>& outcome) { ended = outcome; });
  // Waits until the request has reached the gate. Removing the account earlier could end the check
  // before it probes and would leave the late result untested.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 10'000));
  model->accounts().removeAccount("KA");
  gate.open();
  // Done is still called although the result is dropped, so a caller waiting for the end of the
  // check is not left hanging.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  EXPECT_TRUE(model->accounts().keyAccess().empty());
  EXPECT_EQ(model->accounts().accessNotice(), std::nullopt);
  // Reads the preferences again instead of the map in memory, because a late save could bring the
  // entry back there alone.
  EXPECT_FALSE(model->accounts().loadKeyAccessCache().contains("KA"));
}

// A check that cannot finish records nothing and the earlier result stays; running out of memory is
// the check's outcome, while a cancellation ends it silently.
TEST_F(KeyAccessTest, ACheckThatRunsOutOfMemoryFailsAndACancelledOneEndsSilently) {
  // Complete and one minute old, so an unforced refresh would reuse it; the calls below force the
  // check to reach the scripted failure.
  const KeyAccess earlier = result(fixture.clock.now() - 1min, KeyAccess::State::available());
  cache(earlier);
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool fails;
  };
  // Throws from inside the transport, so the exception starts in the core work and has to be
  // carried to Done as the outcome.
  const ScriptedAnswer outOfMemory([](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
    throw std::bad_alloc();
  });
  const Case cases[] = {
      {"out of memory", outOfMemory, true},
      {"cancelled", ScriptedAnswer::cancelled(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.transport->on(appsProbeLine(), c.answer);
    // Each case loads `earlier` from the preferences anew. If the first case had saved anything,
    // the second would start from a different result and fail.
    const auto model = fixture.makeModel();
    const Outcome<void> outcome = await<>([&](Done<> done) { model->accounts().refreshKeyAccess(true, done); });
    EXPECT_EQ(outcome.ok(), !c.fails);
    if (c.fails) {
      // `value()` rethrows the stored error, which shows that its type was kept and not turned
      // into an API error.
      EXPECT_THROW(outcome.value(), std::bad_alloc);
    }
    EXPECT_EQ(model->accounts().keyAccess().at("KA"), earlier);
    EXPECT_EQ(model->accounts().accessNotice(), std::nullopt);
  }
}

// Check Access on the demo account, with each allocation of its start failing in turn: a check
// that cannot start says so through its Done, later, and the program goes on.
TEST(KeyAccessStart, ACheckThatCannotStartTellsItsDoneThatMemoryRanOut) {
  const client::DemoMode::ScopedOverride demoMode(true);
  testing::DemoModel demo;
  ASSERT_TRUE(demo.model->accounts().selectedAccount());
  const auto runs = testing::startWithEachAllocationFailing<void>(
      [&](Done<> done) {
        // `mutable` lets the call move its Done on into the model, so each callable is good for
        // one start.
        return [&, done = std::move(done)]() mutable {
          demo.model->accounts().refreshKeyAccess(true, std::move(done));
        };
      });
  testing::expectEachFailedStartSaidSo(runs, "ok");
  // Demo mode ignores the cache, so this entry comes from a check that did finish: the failed
  // starts have not kept the model from working.
  EXPECT_TRUE(demo.model->accounts().keyAccess().contains(demo.model->accounts().selectedKeyID().value()));
}

// A vendor number that cannot be read for want of memory ends the check so; it never checks as if
// the account had none (which would store "needs vendor number" for Sales and Trends).
TEST_F(KeyAccessTest, AVendorNumberReadThatRunsOutOfMemoryEndsTheCheck) {
  auto prefs = fixture.preferences();
  client::VendorNumbers::setVendorNumber("8901", "KA", prefs);
  // The padding makes the preferences file larger than 512 KiB, so reading it needs one allocation
  // of at least that size. The limit below singles out that allocation and lets smaller ones
  // succeed.
  constexpr std::size_t kLarge = 512 * 1024;
  prefs.setString("padding", std::string(kLarge, 'x'));
  // Made before the failure is armed, because its constructor reads the same preferences and would
  // use the failure up.
  const auto model = fixture.makeModel();
  std::optional<Outcome<void>> ended;
  {
    // Armed for the start of the check only. `struck()` confirms that the read of the preferences
    // was hit; without it the test could pass for some other reason.
    cvn::testing::NextLargeAllocationFails memoryShort(kLarge);
    model->accounts().refreshKeyAccess(true, [&](const Outcome<void>& outcome) { ended = outcome; });
    EXPECT_TRUE(memoryShort.struck());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  EXPECT_THROW(ended->value(), std::bad_alloc);
  EXPECT_FALSE(model->accounts().keyAccess().contains("KA"));
  // The check ended before its first request, so no area was judged with the vendor number
  // missing.
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), 0u);
}

TEST_F(KeyAccessTest, NoAccountNoProbe) {
  // Takes away the account saved by SetUp, which leaves the model without a selection. Even a
  // forced check then ends as a success and sends nothing.
  fixture.store->remove("KA");
  const auto model = fixture.makeModel();
  ASSERT_TRUE(refresh(*model, true));
  EXPECT_TRUE(fixture.transport->requestLines().empty());
}

}  // namespace
}  // namespace cvn::app

namespace cvn::app {
namespace {

using testing::account;
using testing::appsProbeLine;
using testing::await;
using testing::credentials;
using testing::BreakableStore;
using testing::ModelFixture;
using cvn::testing::ScriptedAnswer;

// Unlike the fixture above, the store starts empty. The one scripted answer serves both the
// verification of a new key and the access check that follows it.
class AccountOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kNoApps)); }
  ModelFixture fixture;
};

TEST_F(AccountOperationsTest, AddingTheFirstAccountVerifiesStoresSelectsAndChecksAccess) {
  const auto model = fixture.makeModel();
  const auto outcome = await<>([&](Done<> done) { model->accounts().addAccount("Alpha", credentials("KA"), done); });
  ASSERT_TRUE(outcome.ok());
  // KA becomes the default because there was none; adding a key while a default exists leaves that
  // default alone.
  EXPECT_EQ(fixture.store->defaultKeyID(), "KA");
  EXPECT_EQ(model->accounts().selectedKeyID(), "KA");
  EXPECT_EQ(model->accounts().defaultKeyID(), "KA");
  // One read verifies, one probes (forced, though nothing was cached).
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), 2u);
  EXPECT_TRUE(model->accounts().keyAccess().contains("KA"));
  // Core work never runs on the GUI thread.
  EXPECT_FALSE(fixture.recording->threads().contains(std::this_thread::get_id()));
}

TEST_F(AccountOperationsTest, RefusedKeyStoresNothing) {
  // Replaces the answer from SetUp. A 401 refuses the key itself, and verification comes before
  // the first write, so neither account nor default is stored.
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "no"));
  const auto model = fixture.makeModel();
  const auto outcome = await<>([&](Done<> done) { model->accounts().addAccount("Alpha", credentials("KA"), done); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_THROW(outcome.value(), api::ASCError);
  EXPECT_TRUE(fixture.store->accounts().empty());
  EXPECT_EQ(fixture.store->defaultKeyID(), std::nullopt);
  EXPECT_TRUE(model->accounts().accounts().empty());
}

TEST_F(AccountOperationsTest, ReaddingAKeyKeepsItsReportsKeyAndDefaultAndRenewsItsClient) {
  client::Account stored = account("Old name", "KA");
  // The key is added again below without any mention of KR, so finding KR afterwards shows that it
  // was carried over from the stored account.
  stored.reportsCredentials = credentials("KR");
  fixture.store->save(stored);
  fixture.store->save(account("Beta", "KB"));
  fixture.store->setDefaultKeyID("KB");
  const auto model = fixture.makeModel();
  // Holding this pointer keeps the old client alive, so a new client cannot get the same address
  // and the comparison at the end is reliable.
  const auto before = model->accounts().client(stored);

  ASSERT_TRUE(await<>([&](Done<> done) { model->accounts().addAccount("New name", credentials("KA"), done); }).ok());
  const auto renamed = model->accounts().selectedAccount();
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "New name");
  EXPECT_EQ(renamed->reportsCredentials, credentials("KR"));
  // Still two accounts: saving under a known key ID replaces the entry instead of adding a third.
  EXPECT_EQ(fixture.store->accounts().size(), 2u);
  EXPECT_EQ(fixture.store->defaultKeyID(), "KB");
  EXPECT_NE(model->accounts().client(*renamed), before);
}

TEST_F(AccountOperationsTest, ReportsKeyRules) {
  {
    // The store is empty here, so nothing is selected and the call fails for that reason. The
    // account is saved only after this scope, for the next model to read.
    const auto model = fixture.makeModel();
    const auto outcome = await<>([&](Done<> done) { model->accounts().addReportsKey(credentials("KR"), done); });
    EXPECT_STREQ(::cvn::testing::caughtASCError([&] { outcome.value(); }).what(),
                 "No App Store Connect account selected");
  }
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  const auto own = await<>([&](Done<> done) { model->accounts().addReportsKey(credentials("KA"), done); });
  EXPECT_STREQ(::cvn::testing::caughtASCError([&] { own.value(); }).what(),
               "That is the account's main key; a reports key is a second key.");
  EXPECT_EQ(fixture.transport->requestLines().size(), 0u) << "refused before any request";

  // A reports key answered 403 (its role cannot read apps) is accepted.
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  // A 403 shows that the key was recognised but lacks the role, which is enough for a reports key,
  // while the 401 of a refused main key is not. The forced access check afterwards meets the same
  // 403 and still ends without an error.
  ASSERT_TRUE(await<>([&](Done<> done) { model->accounts().addReportsKey(credentials("KR"), done); }).ok());
  ASSERT_EQ(model->accounts().selectedAccount()->reportsCredentials, credentials("KR"));
  const auto reports = model->accounts().reportsClient(*model->accounts().selectedAccount());
  EXPECT_EQ(reports->credentials().keyID, "KR");

  // Removing it drops its client and resets downloads.
  ASSERT_TRUE(await<>([&](Done<> done) { model->accounts().addReportsKey(std::nullopt, done); }).ok());
  EXPECT_EQ(fixture.store->accounts().at(0).reportsCredentials, std::nullopt);
  EXPECT_FALSE(model->accounts().reportsClients().contains("KR"));
  EXPECT_EQ(model->catalogue().downloads().state(), Loadable<CatalogueModel::Downloads>::State::idle);
  // Without a reports key both calls return the same object, so reports go through the main client
  // again.
  EXPECT_EQ(model->accounts().reportsClient(*model->accounts().selectedAccount()), model->accounts().client(*model->accounts().selectedAccount()));
}

TEST_F(AccountOperationsTest, RemovingTheSelectedDefaultAccountForgetsItsKey) {
  // Saved in the order Beta, Gamma, Alpha on purpose: once Beta is gone, Alpha is first by name
  // but Gamma is first by order of saving, so the selection below tells the two apart.
  fixture.store->save(account("Beta", "KB"));
  fixture.store->save(account("Gamma", "KC"));
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->setDefaultKeyID("KB");
  auto prefs = fixture.preferences();
  client::VendorNumbers::setVendorNumber("123", "KB", prefs);
  const auto model = fixture.makeModel();
  ASSERT_EQ(model->accounts().selectedKeyID(), "KB");
  // Creates a key-access entry in memory and in the cache, so that its absence after the removal
  // means something. The client requested below serves the same purpose.
  ASSERT_TRUE(await<>([&](Done<> done) { model->accounts().refreshKeyAccess(true, done); }).ok());
  ASSERT_TRUE(model->accounts().keyAccess().contains("KB"));
  model->accounts().client(*model->accounts().selectedAccount());

  model->accounts().removeAccount("KB");
  // The default is cleared and not passed on to another account, although the selection does move.
  EXPECT_EQ(fixture.store->defaultKeyID(), std::nullopt);
  EXPECT_EQ(model->accounts().selectedKeyID(), "KA") << "the first remaining by name";
  EXPECT_FALSE(model->accounts().clients().contains("KB"));
  EXPECT_FALSE(model->accounts().keyAccess().contains("KB"));
  EXPECT_FALSE(model->accounts().loadKeyAccessCache().contains("KB")) << "the cache is saved";
  EXPECT_EQ(client::VendorNumbers::vendorNumber("KB", prefs), std::nullopt);

  model->accounts().removeAccount("KA");
  model->accounts().removeAccount("KC");
  EXPECT_EQ(model->accounts().selectedKeyID(), std::nullopt);
  // With no accounts left and no store error set, the walk-through is due again.
  EXPECT_TRUE(model->accounts().needsOnboarding());
}

TEST_F(AccountOperationsTest, RemovingStopsAtTheStepThatFails) {
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->setDefaultKeyID("KA");
  // Wraps the fixture's store, so failures can be switched on per operation while the assertions
  // read the real contents through `fixture.store`.
  auto breakable = std::make_shared<BreakableStore>(fixture.store);
  auto dependencies = fixture.dependencies();
  dependencies.store = breakable;
  AppModel model(dependencies);
  // Puts a client in the cache; whether it is still there shows how far a removal got.
  model.accounts().client(*model.accounts().selectedAccount());

  breakable->failRemove = true;
  // Removing from the store is the first step, so when it fails the account and its client are
  // both untouched.
  EXPECT_THROW(model.accounts().removeAccount("KA"), api::ASCError);
  EXPECT_EQ(fixture.store->accounts().size(), 1u);
  EXPECT_TRUE(model.accounts().clients().contains("KA"));

  // Removed, but the default could not be cleared: the rest has not happened.
  breakable->failRemove = false;
  breakable->failSetDefault = true;
  // The account is already gone from the store when the default fails to clear. The exception
  // leaves before the client is dropped and the accounts are reloaded, so the model still shows KA
  // as selected.
  EXPECT_THROW(model.accounts().removeAccount("KA"), api::ASCError);
  EXPECT_TRUE(fixture.store->accounts().empty());
  EXPECT_TRUE(model.accounts().clients().contains("KA"));
  EXPECT_EQ(model.accounts().selectedKeyID(), "KA");
}

// A preferences file that does not read is no error of the model: defaults, and writes logged.
TEST_F(AccountOperationsTest, UnreadablePreferencesNeverEscape) {
  const auto file = fixture.preferences().file();
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the model reads it.
  std::ofstream(file) << "{not json";
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->accounts().keyAccess().empty());
  ASSERT_TRUE(await<>([&](Done<> done) { model->accounts().refreshKeyAccess(true, done); }).ok());
  EXPECT_TRUE(model->accounts().keyAccess().contains("KA")) << "kept in memory";
  EXPECT_NO_THROW(model->accounts().removeAccount("KA"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json") << "never overwritten";
}

TEST_F(AccountOperationsTest, ClientsAreCachedPerKey) {
  // This account is never saved: the model makes clients from the account it is given and does not
  // look it up in the store.
  client::Account withReports = account("Alpha", "KA");
  const auto model = fixture.makeModel();
  const auto first = model->accounts().client(withReports);
  EXPECT_EQ(model->accounts().client(withReports), first);
  EXPECT_EQ(model->accounts().reportsClient(withReports), first) << "no reports key: the main client";
  // Changes the local copy only. The next call sees the second key and makes a client for it,
  // while the main client stays cached under KA.
  withReports.reportsCredentials = credentials("KR");
  const auto reports = model->accounts().reportsClient(withReports);
  EXPECT_NE(reports, first);
  EXPECT_EQ(reports->credentials().keyID, "KR");
  EXPECT_EQ(model->accounts().reportsClient(withReports), reports);
}

}  // namespace
}  // namespace cvn::app
