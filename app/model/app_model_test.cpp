#include "app/model/app_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <QSignalSpy>

#include "app/model/accounts_model.h"
#include "app/model/background.h"
#include "app/model/catalogue_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_folder.h"
#include "core/platform/cancellation.h"
#include "testing/caught_asc_error.h"
#include "testing/failing_allocations.h"

namespace cvn::app {

namespace {

using ::testing::ElementsAre;
using testing::account;
using testing::await;
using testing::credentials;
using testing::ModelFixture;
using Field = AccountsModel::Field;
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
  EXPECT_THAT(namesOf(model->accounts().accounts()), ElementsAre("Alpha", "alpha", "team 2", "Team 10"));
  EXPECT_EQ(model->accounts().selectedKeyID(), "K2");
  EXPECT_EQ(model->accounts().defaultKeyID(), "K2");
  EXPECT_EQ(model->accounts().selectedAccount()->name, "team 2");
  EXPECT_FALSE(model->accounts().needsOnboarding());
  EXPECT_EQ(model->catalogue().platforms().size(), 4u);
  EXPECT_EQ(model->catalogue().platform(), api::Platform::iOS);
}

TEST_F(AppModelTest, ReloadPicksCurrentElseDefaultElseFirst) {
  fixture.store = std::make_shared<client::InMemoryCredentialStore>(
      std::vector<client::Account>{account("Beta", "KB"), account("Alpha", "KA")}, "GONE");
  const auto model = fixture.makeModel();
  EXPECT_EQ(model->accounts().selectedKeyID(), "KA") << "a default without an account: the first by name";

  model->accounts().setSelectedKeyID("KB");
  fixture.store->setDefaultKeyID("KA");
  model->accounts().reloadAccounts();
  EXPECT_EQ(model->accounts().selectedKeyID(), "KB") << "the current account stays selected";

  fixture.store->remove("KB");
  model->accounts().reloadAccounts();
  EXPECT_EQ(model->accounts().selectedKeyID(), "KA");
}

TEST_F(AppModelTest, OnboardingAndStoreFailures) {
  {
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->accounts().accounts().empty());
    EXPECT_EQ(model->accounts().selectedKeyID(), std::nullopt);
    EXPECT_EQ(model->accounts().accountError(), std::nullopt);
    EXPECT_TRUE(model->accounts().needsOnboarding());
  }
  {
    auto dependencies = fixture.dependencies();
    dependencies.store = std::make_shared<FailingStore>();
    AppModel model(dependencies);
    EXPECT_EQ(model.accounts().accountError(), QString("Keychain could not list accounts: locked"));
    EXPECT_FALSE(model.accounts().needsOnboarding()) << "the keychain error, not the walk-through";
  }
  fixture.store->save(account("Alpha", "KA"));
  const auto model = fixture.makeModel();
  EXPECT_FALSE(model->accounts().needsOnboarding());
  model->accounts().setOnboardingInProgress(true);
  EXPECT_TRUE(model->accounts().needsOnboarding());
  model->accounts().setAccessNotice(AccessNotice{"id", "Alpha", {"line"}});
  model->accounts().finishOnboarding();
  EXPECT_FALSE(model->accounts().onboardingInProgress());
  EXPECT_EQ(model->accounts().accessNotice(), std::nullopt);
}

TEST_F(AppModelTest, ChangeHandlersRunBeforeTheSignalAndOnlyOnChange) {
  fixture.store->save(account("Alpha", "KA"));
  fixture.store->save(account("Beta", "KB"));
  const auto model = fixture.makeModel();
  AppModelTesting::setApps(*model, Loadable<CatalogueModel::Apps>::loaded({}));
  model->catalogue().setSelection(SidebarItem::inbox());
  model->catalogue().setPlatform(api::Platform::macOS);
  const int resets = model->catalogue().statusesResets();

  QSignalSpy spy(&model->accounts(), &AccountsModel::changed);
  QSignalSpy catalogueSpy(&model->catalogue(), &CatalogueModel::changed);
  model->accounts().setSelectedKeyID(model->accounts().selectedKeyID());
  model->catalogue().setPlatform(api::Platform::macOS);
  model->catalogue().setSelection(SidebarItem::inbox());
  EXPECT_EQ(spy.count() + catalogueSpy.count(), 0) << "equal writes notify nobody";

  // A slot that sees the account change sees its resets already made.
  bool resetSeen = false;
  QObject::connect(&model->accounts(), &AccountsModel::changed, &model->accounts(), [&](Field field) {
    if (field == Field::selectedKeyID) {
      resetSeen = model->catalogue().apps().state() == Loadable<CatalogueModel::Apps>::State::idle;
    }
  });
  model->accounts().setSelectedKeyID("KB");
  EXPECT_TRUE(resetSeen);
  EXPECT_EQ(model->catalogue().selection(), std::nullopt);
  EXPECT_EQ(model->catalogue().platform(), api::Platform::macOS) << "the platform stays";
  EXPECT_EQ(model->catalogue().statusesResets(), resets + 1);
  EXPECT_EQ(fieldsOf(spy).back(), Field::selectedKeyID);

  // Every idle write of statuses counts, idle to idle too; a platform change is one.
  AppModelTesting::setStatuses(*model, Loadable<CatalogueModel::Statuses>::idle());
  AppModelTesting::setStatuses(*model, Loadable<CatalogueModel::Statuses>::idle());
  model->catalogue().setPlatform(api::Platform::tvOS);
  EXPECT_EQ(model->catalogue().statusesResets(), resets + 4);
}

// The model goes while its work is in flight: the work is cancelled and its result reaches nobody.
TEST_F(AppModelTest, WorkOfADestroyedModelIsCancelledAndItsResultDropped) {
  fixture.store->save(account("Alpha", "KA"));
  fixture.transport->on(testing::appsProbeLine(), ScriptedAnswer::hangUntilCancelled());
  auto model = fixture.makeModel();
  const int before = backgroundWorkInFlight();
  bool told = false;
  model->accounts().refreshKeyAccess(true, Done<>([&told](const Outcome<void>&) { told = true; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.transport->requestLines().size() == 1; },
                              cvn::testing::kWaitMilliseconds));
  model.reset();
  // The hanging request ends only through the model's cancellation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return backgroundWorkInFlight() == before; }, cvn::testing::kWaitMilliseconds));
  EXPECT_FALSE(told);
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
    EXPECT_EQ(model->accounts().accounts().size(), 0u);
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

// A shared hold on the demo folder taken at once, or nullopt while another hold is exclusive.
std::optional<demo::DemoMode::FolderLock> sharedHoldNow(const platform::Folders& folders) {
  std::stop_source stopped;
  stopped.request_stop();
  try {
    return demo::DemoMode::FolderLock::shared(folders, stopped.get_token());
  } catch (const platform::CancellationError&) {
    return std::nullopt;
  }
}

// The rebuild at start runs out of memory (at its first icon): the model's hold turns shared all
// the same, so that this process's applies and syncs do not wait for the folder for good.
TEST_F(AppModelTest, ARebuildThatRunsOutOfMemoryStillLetsTheFolderBeUsed) {
  client::DemoMode::ScopedOverride demoMode(true);
  const platform::Folders folders = *fixture.dependencies().folders;
  std::unique_ptr<AppModel> model;
  {
    cvn::testing::NextLargeAllocationFails memoryShort(200 * 1024);
    model = fixture.makeModel();
    // The rebuild has ended once no work is under way.
    ASSERT_TRUE(QTest::qWaitFor([] { return backgroundWorkInFlight() == 0; }, cvn::testing::kWaitMilliseconds));
    EXPECT_TRUE(memoryShort.struck());
  }
  EXPECT_FALSE(std::filesystem::exists(client::DemoMode::iconsDirectory(folders) / "quillnote.png"));
  EXPECT_TRUE(sharedHoldNow(folders)) << "the folder is still held exclusively";
  EXPECT_EQ(demo::DemoMode::reset(folders, true, fixture.clock.now()), demo::DemoMode::ResetResult::inUse)
      << "held shared while the model lives";
}

// Another process holds the demo folder and does not let it go: the model's wait for it, at start,
// ends when the program quits, whose end waits for the work under way.
TEST_F(AppModelTest, QuittingEndsTheWaitForTheDemoFolder) {
  client::DemoMode::ScopedOverride demoMode(true);
  const platform::Folders folders = *fixture.dependencies().folders;
  std::optional<demo::DemoMode::FolderLock> other = demo::DemoMode::FolderLock::tryExclusive(folders);
  ASSERT_TRUE(other);
  const auto model = fixture.makeModel();

  // The other process lets go by itself only once the deadline has passed.
  std::mutex mutex;
  std::condition_variable ended;
  bool quit = false;
  bool waitedForTheOther = false;
  std::thread otherProcess([&] {
    std::unique_lock lock(mutex);
    waitedForTheOther =
        !ended.wait_for(lock, std::chrono::milliseconds(cvn::testing::kWaitMilliseconds), [&] { return quit; });
    other.reset();
  });
  endBackgroundWork();  // as the application object goes
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  ended.notify_all();
  otherProcess.join();
  EXPECT_FALSE(waitedForTheOther) << "the program's end waited until the other process let the folder go";
}

}  // namespace
}  // namespace cvn::app
