#include "app/model/app_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_folder.h"
#include "testing/caught_asc_error.h"

namespace cvn::app {

namespace {

using ::testing::ElementsAre;
using testing::account;
using testing::await;
using testing::credentials;
using testing::ModelFixture;
using Field = AppModel::Field;
using cvn::testing::ScriptedAnswer;

std::vector<std::string> namesOf(const std::vector<client::Account>& accounts) {
  std::vector<std::string> names;
  for (const auto& a : accounts) names.push_back(a.name);
  return names;
}

std::vector<Field> fieldsOf(const QSignalSpy& spy) {
  std::vector<Field> fields;
  for (const auto& arguments : spy) fields.push_back(arguments.at(0).value<Field>());
  return fields;
}

// A credential store whose reads fail, as a locked keychain's do.
class FailingStore final : public client::CredentialStore {
 public:
  std::vector<client::Account> accounts() override {
    throw api::ASCError::invalidCredentials("Keychain could not list accounts: locked");
  }
  void save(const client::Account&) override {}
  void remove(const std::string&) override {}
  std::optional<std::string> defaultKeyID() override { return std::nullopt; }
  void setDefaultKeyID(const std::optional<std::string>&) override {}
};

class AppModelTest : public ::testing::Test {
 protected:
  ModelFixture fixture;
};

TEST_F(AppModelTest, StartsWithTheDefaultAccountInLocalizedStandardOrder) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>(
      std::vector<client::Account>{account("Team 10", "K10"), account("team 2", "K2"), account("Alpha", "KA"),
                                   account("alpha", "KA2")},
      "K2");
  const auto model = fixture.makeModel();
  // Case-insensitive, digit runs by value, equal names in the store's order.
  EXPECT_THAT(namesOf(model->accounts()), ElementsAre("Alpha", "alpha", "team 2", "Team 10"));
  EXPECT_EQ(model->selectedKeyID(), "K2");
  EXPECT_EQ(model->defaultKeyID(), "K2");
  EXPECT_EQ(model->selectedAccount()->name, "team 2");
  EXPECT_FALSE(model->needsOnboarding());
  EXPECT_EQ(model->platforms().size(), 4u);
  EXPECT_EQ(model->platform(), api::Platform::iOS);
}

TEST_F(AppModelTest, ReloadPicksCurrentElseDefaultElseFirst) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>(
      std::vector<client::Account>{account("Beta", "KB"), account("Alpha", "KA")}, "GONE");
  const auto model = fixture.makeModel();
  EXPECT_EQ(model->selectedKeyID(), "KA") << "a default without an account: the first by name";

  model->setSelectedKeyID("KB");
  fixture.store->setDefaultKeyID("KA");
  model->reloadAccounts();
  EXPECT_EQ(model->selectedKeyID(), "KB") << "the current account stays selected";

  fixture.store->remove("KB");
  model->reloadAccounts();
  EXPECT_EQ(model->selectedKeyID(), "KA");
}

TEST_F(AppModelTest, OnboardingAndStoreFailures) {
  {
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_EQ(model->selectedKeyID(), std::nullopt);
    EXPECT_EQ(model->accountError(), std::nullopt);
    EXPECT_TRUE(model->needsOnboarding());
  }
  {
    auto dependencies = fixture.dependencies();
    dependencies.store = std::make_shared<FailingStore>();
    AppModel model(dependencies);
    EXPECT_EQ(model.accountError(), QString("Keychain could not list accounts: locked"));
    EXPECT_FALSE(model.needsOnboarding()) << "the keychain error, not the walk-through";
  }
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  EXPECT_FALSE(model->needsOnboarding());
  model->setOnboardingInProgress(true);
  EXPECT_TRUE(model->needsOnboarding());
  model->setAccessNotice(AccessNotice{"id", "Alpha", {"line"}});
  model->finishOnboarding();
  EXPECT_FALSE(model->onboardingInProgress());
  EXPECT_EQ(model->accessNotice(), std::nullopt);
}

TEST_F(AppModelTest, ChangeHandlersRunBeforeTheSignalAndOnlyOnChange) {
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->save(account("Beta", "KB"));
  const auto model = fixture.makeModel();
  AppModelTesting::setApps(*model, Loadable<AppModel::Apps>::loaded({}));
  model->setSelection(SidebarItem::inbox());
  model->setPlatform(api::Platform::macOS);
  const int resets = model->statusesResets();

  QSignalSpy spy(model.get(), &AppModel::changed);
  model->setSelectedKeyID(model->selectedKeyID());
  model->setPlatform(api::Platform::macOS);
  model->setSelection(SidebarItem::inbox());
  EXPECT_EQ(spy.count(), 0) << "equal writes notify nobody";

  // A slot that sees the account change sees its resets already made.
  bool resetSeen = false;
  QObject::connect(model.get(), &AppModel::changed, model.get(), [&](Field field) {
    if (field == Field::selectedKeyID) resetSeen = model->apps().state() == Loadable<AppModel::Apps>::State::idle;
  });
  model->setSelectedKeyID("KB");
  EXPECT_TRUE(resetSeen);
  EXPECT_EQ(model->selection(), std::nullopt);
  EXPECT_EQ(model->platform(), api::Platform::macOS) << "the platform stays";
  EXPECT_EQ(model->statusesResets(), resets + 1);
  EXPECT_EQ(fieldsOf(spy).back(), Field::selectedKeyID);

  // Every idle write of statuses counts, idle to idle too; a platform change is one.
  AppModelTesting::setStatuses(*model, Loadable<AppModel::Statuses>::idle());
  AppModelTesting::setStatuses(*model, Loadable<AppModel::Statuses>::idle());
  model->setPlatform(api::Platform::tvOS);
  EXPECT_EQ(model->statusesResets(), resets + 4);
}

TEST_F(AppModelTest, ClientsAreCachedPerKey) {
  client::Account withReports = account("Alpha", "KA");
  const auto model = fixture.makeModel();
  const auto first = model->client(withReports);
  EXPECT_EQ(model->client(withReports), first);
  EXPECT_EQ(model->reportsClient(withReports), first) << "no reports key: the main client";
  withReports.reportsCredentials = credentials("KR");
  const auto reports = model->reportsClient(withReports);
  EXPECT_NE(reports, first);
  EXPECT_EQ(reports->credentials().keyID, "KR");
  EXPECT_EQ(model->reportsClient(withReports), reports);
}

TEST_F(AppModelTest, DemoModeRebuildsTheDemoFolderUnlessAnotherProcessHoldsIt) {
  client::DemoMode::ScopedOverride demoMode(true);
  const platform::Folders folders = *fixture.dependencies().folders;
  const std::filesystem::path demoFolder = client::DemoMode::directory(folders);
  std::filesystem::create_directories(demoFolder);
  std::ofstream(demoFolder / "earlier.json") << "{}";
  {
    // Another process holds the folder: the model starts on it as it is.
    const auto other = demo::DemoMode::FolderLock::shared(folders, {});
    ASSERT_TRUE(other);
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->accounts().size(), 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "earlier.json"));

  // Nobody else: rebuilt off the GUI thread; work in the folder waits for it, and while the model
  // lives no other start rebuilds the folder under it.
  auto model = fixture.makeModel();
  ASSERT_TRUE(demo::DemoMode::holdFolder(folders, true, {}));
  EXPECT_FALSE(std::filesystem::exists(demoFolder / "earlier.json"));
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "Icons" / "quillnote.png"));
  EXPECT_TRUE(std::filesystem::exists(demoFolder / "ChangeSets"));
  EXPECT_EQ(demo::DemoMode::reset(folders, true, fixture.clock.now()), demo::DemoMode::ResetResult::inUse);
  model.reset();
  EXPECT_EQ(demo::DemoMode::reset(folders, true, fixture.clock.now()), demo::DemoMode::ResetResult::rebuilt);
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

const std::string kNoApps = R"({"data":[]})";

class AccountOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.transport->on(appsProbeLine(), ScriptedAnswer::status(200, kNoApps)); }
  ModelFixture fixture;
};

TEST_F(AccountOperationsTest, AddingTheFirstAccountVerifiesStoresSelectsAndChecksAccess) {
  const auto model = fixture.makeModel();
  const auto outcome = await<>([&](Done<> done) { model->addAccount("Alpha", credentials("KA"), done); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(fixture.store->defaultKeyID(), "KA");
  EXPECT_EQ(model->selectedKeyID(), "KA");
  EXPECT_EQ(model->defaultKeyID(), "KA");
  // One read verifies, one probes (forced, though nothing was cached).
  EXPECT_EQ(fixture.transport->count(appsProbeLine()), 2u);
  EXPECT_TRUE(model->keyAccess().contains("KA"));
  // Core work never runs on the GUI thread.
  EXPECT_FALSE(fixture.recording->threads().contains(std::this_thread::get_id()));
}

TEST_F(AccountOperationsTest, RefusedKeyStoresNothing) {
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "no"));
  const auto model = fixture.makeModel();
  const auto outcome = await<>([&](Done<> done) { model->addAccount("Alpha", credentials("KA"), done); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_THROW(outcome.value(), api::ASCError);
  EXPECT_TRUE(fixture.store->accounts().empty());
  EXPECT_EQ(fixture.store->defaultKeyID(), std::nullopt);
  EXPECT_TRUE(model->accounts().empty());
}

TEST_F(AccountOperationsTest, ReaddingAKeyKeepsItsReportsKeyAndDefaultAndRenewsItsClient) {
  client::Account stored = account("Old name", "KA");
  stored.reportsCredentials = credentials("KR");
  fixture.store->save(stored);
  fixture.store->save(account("Beta", "KB"));
  fixture.store->setDefaultKeyID("KB");
  const auto model = fixture.makeModel();
  const auto before = model->client(stored);

  ASSERT_TRUE(await<>([&](Done<> done) { model->addAccount("New name", credentials("KA"), done); }).ok());
  const auto renamed = model->selectedAccount();
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "New name");
  EXPECT_EQ(renamed->reportsCredentials, credentials("KR"));
  EXPECT_EQ(fixture.store->accounts().size(), 2u);
  EXPECT_EQ(fixture.store->defaultKeyID(), "KB");
  EXPECT_NE(model->client(*renamed), before);
}

TEST_F(AccountOperationsTest, ReportsKeyRules) {
  {
    const auto model = fixture.makeModel();
    const auto outcome = await<>([&](Done<> done) { model->addReportsKey(credentials("KR"), done); });
    EXPECT_STREQ(::cvn::testing::caughtASCError([&] { outcome.value(); }).what(),
                 "No App Store Connect account selected");
  }
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  const auto own = await<>([&](Done<> done) { model->addReportsKey(credentials("KA"), done); });
  EXPECT_STREQ(::cvn::testing::caughtASCError([&] { own.value(); }).what(),
               "That is the account's main key; a reports key is a second key.");
  EXPECT_EQ(fixture.transport->requestLines().size(), 0u) << "refused before any request";

  // A reports key answered 403 (its role cannot read apps) is accepted.
  fixture.transport->on(appsProbeLine(), ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  ASSERT_TRUE(await<>([&](Done<> done) { model->addReportsKey(credentials("KR"), done); }).ok());
  ASSERT_EQ(model->selectedAccount()->reportsCredentials, credentials("KR"));
  const auto reports = model->reportsClient(*model->selectedAccount());
  EXPECT_EQ(reports->credentials().keyID, "KR");

  // Removing it drops its client and resets downloads.
  ASSERT_TRUE(await<>([&](Done<> done) { model->addReportsKey(std::nullopt, done); }).ok());
  EXPECT_EQ(fixture.store->accounts().at(0).reportsCredentials, std::nullopt);
  EXPECT_FALSE(model->reportsClients().contains("KR"));
  EXPECT_EQ(model->downloads().state(), Loadable<AppModel::Downloads>::State::idle);
  EXPECT_EQ(model->reportsClient(*model->selectedAccount()), model->client(*model->selectedAccount()));
}

TEST_F(AccountOperationsTest, RemovingTheSelectedDefaultAccountForgetsItsKey) {
  fixture.store->save(account("Beta", "KB"));
  fixture.store->save(account("Gamma", "KC"));
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->setDefaultKeyID("KB");
  auto prefs = fixture.preferences();
  client::VendorNumbers::setVendorNumber("123", "KB", prefs);
  const auto model = fixture.makeModel();
  ASSERT_EQ(model->selectedKeyID(), "KB");
  ASSERT_TRUE(await<>([&](Done<> done) { model->refreshKeyAccess(true, done); }).ok());
  ASSERT_TRUE(model->keyAccess().contains("KB"));
  model->client(*model->selectedAccount());

  model->removeAccount("KB");
  EXPECT_EQ(fixture.store->defaultKeyID(), std::nullopt);
  EXPECT_EQ(model->selectedKeyID(), "KA") << "the first remaining by name";
  EXPECT_FALSE(model->clients().contains("KB"));
  EXPECT_FALSE(model->keyAccess().contains("KB"));
  EXPECT_FALSE(model->loadKeyAccessCache().contains("KB")) << "the cache is saved";
  EXPECT_EQ(client::VendorNumbers::vendorNumber("KB", prefs), std::nullopt);

  model->removeAccount("KA");
  model->removeAccount("KC");
  EXPECT_EQ(model->selectedKeyID(), std::nullopt);
  EXPECT_TRUE(model->needsOnboarding());
}

TEST_F(AccountOperationsTest, RemovingStopsAtTheStepThatFails) {
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->setDefaultKeyID("KA");
  auto breakable = std::make_shared<BreakableStore>(fixture.store);
  auto dependencies = fixture.dependencies();
  dependencies.store = breakable;
  AppModel model(dependencies);
  model.client(*model.selectedAccount());

  breakable->failRemove = true;
  EXPECT_THROW(model.removeAccount("KA"), api::ASCError);
  EXPECT_EQ(fixture.store->accounts().size(), 1u);
  EXPECT_TRUE(model.clients().contains("KA"));

  // Removed, but the default could not be cleared: the rest has not happened.
  breakable->failRemove = false;
  breakable->failSetDefault = true;
  EXPECT_THROW(model.removeAccount("KA"), api::ASCError);
  EXPECT_TRUE(fixture.store->accounts().empty());
  EXPECT_TRUE(model.clients().contains("KA"));
  EXPECT_EQ(model.selectedKeyID(), "KA");
}

// A preferences file that does not read is no error of the model: defaults, and writes logged.
TEST_F(AccountOperationsTest, UnreadablePreferencesNeverEscape) {
  const auto file = fixture.preferences().file();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{not json";
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  EXPECT_TRUE(model->keyAccess().empty());
  ASSERT_TRUE(await<>([&](Done<> done) { model->refreshKeyAccess(true, done); }).ok());
  EXPECT_TRUE(model->keyAccess().contains("KA")) << "kept in memory";
  EXPECT_NO_THROW(model->removeAccount("KA"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json") << "never overwritten";
}

}  // namespace
}  // namespace cvn::app
