#include "app/shell/corvane_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include "app/model/background.h"
#include "app/settings/settings_window.h"
#include "app/settings/translation_settings.h"
#include "app/testing/shell_fixture.h"
#include "core/ai/ai_provider.h"
#include "core/platform/cancellation.h"
#include "core/platform/keychain.h"
#include "testing/deadlines.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

using cvn::testing::kWaitMilliseconds;

// A keychain whose every call waits until the test lets calls through (as a Secret Service call
// waits on its D-Bus round trip), then answers from memory.
class HeldKeychain final : public platform::Keychain {
 public:
  platform::KeychainStatus add(const platform::KeychainItem& item) override {
    Call call(*this);
    return inner_.add(item);
  }
  platform::KeychainStatus update(const std::string& service, const std::string& account,
                                  const platform::KeychainChanges& changes) override {
    Call call(*this);
    return inner_.update(service, account, changes);
  }
  platform::KeychainStatus remove(const std::string& service, const std::string& account) override {
    Call call(*this);
    return inner_.remove(service, account);
  }
  platform::KeychainStatus searchAll(const std::string& service, std::vector<platform::KeychainItem>& items) override {
    Call call(*this);
    return inner_.searchAll(service, items);
  }
  platform::KeychainStatus find(const std::string& service, const std::string& account,
                                platform::KeychainItem& item) override {
    Call call(*this);
    return inner_.find(service, account, item);
  }
  platform::KeychainStatus availability() override {
    Call call(*this);
    return inner_.availability();
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool waitForCall() const {
    return QTest::qWaitFor([this] { return started.load() > 0; }, kWaitMilliseconds);
  }

  std::atomic<int> started{0};
  std::atomic<int> ended{0};

 private:
  struct Call {
    explicit Call(HeldKeychain& keychain) : keychain(keychain) {
      ++keychain.started;
      std::unique_lock lock(keychain.mutex_);
      keychain.changed_.wait(lock, [&] { return keychain.released_; });
    }
    ~Call() { ++keychain.ended; }
    HeldKeychain& keychain;
  };

  platform::InMemoryKeychain inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// Quitting (the application object going away) while the Settings window's keychain worker is in
// a call with a key save queued behind it, and a plan is being made on the pool, ends cleanly: the
// keychain call is waited for, the plan's request is cancelled and waited for, no thread is left
// running, and no result reaches a window, a pane or a callback afterwards.
TEST(CorvaneAppQuit, KeychainAndPlanWorkInFlightEndBeforeTheApplicationGoes) {
  testing::ShellFixture shell;
  cvn::testing::TemporaryFolder folder;
  auto keychain = std::make_shared<HeldKeychain>();
  const platform::Folders folders{folder.path() / "home", folder.path() / "data", folder.path() / "cache",
                                  folder.path() / "config"};
  shell.registry.registerSettingsPane(SettingsPane::translation, [&](AppModel&, QWidget* parent) {
    return new TranslationSettings({folders, {}, keychain, shell.model.transport}, parent);
  });
  CorvaneApp& app = shell.start();
  MainWindow& window = shell.window();
  app.openSettings();
  auto* pane = app.settingsWindow()->findChild<TranslationSettings*>();
  ASSERT_NE(pane, nullptr);
  int paneResults = 0;
  QObject::connect(pane, &TranslationSettings::keySaved, [&] { ++paneResults; });
  QObject::connect(pane, &TranslationSettings::keysChecked, [&] { ++paneResults; });
  pane->saveKey(QStringLiteral("sk-ant-queued-behind-the-call-in-flight"), ai::AIProvider::anthropic);
  ASSERT_TRUE(keychain->waitForCall());
  // The keychain call ends on its own once the application has begun to go (its windows first).
  QObject::connect(&window, &QObject::destroyed, [keychain] { keychain->release(); });

  // A plan in the making: its request hangs until cancelled; one result waits on the window, one
  // on nothing.
  const int baseline = backgroundWorkInFlight();
  std::atomic<int> planRequests{0};
  std::atomic<bool> planCancelled{false};
  int planResults = 0;
  const auto plan = [transport = shell.model.transport, &planRequests, &planCancelled](std::stop_token stop) {
    ++planRequests;
    try {
      transport->send(client::HTTPRequest{"GET", "https://api.test/v1/apps/1/plan", {}, std::nullopt, 60}, stop);
    } catch (const platform::CancellationError&) {
      planCancelled = true;
      throw;
    }
    return 1;
  };
  runInBackground<int>({}, plan, Done<int>(&window, [&](const Outcome<int>&) { ++planResults; }));
  runInBackground<int>({}, plan, Done<int>([&](const Outcome<int>&) { ++planResults; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return planRequests == 2; }, kWaitMilliseconds));

  shell.app.reset();

  EXPECT_GE(keychain->started.load(), 1);
  EXPECT_EQ(keychain->ended.load(), keychain->started.load()) << "the keychain worker was joined";
  EXPECT_TRUE(planCancelled) << "the plan's request was stopped";
  EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "the pool's work was waited for";
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(paneResults, 0);
  EXPECT_EQ(planResults, 0) << "results of work the end stopped are dropped";
  EXPECT_EQ(backgroundWorkInFlight(), baseline);

  // Work started later, as by the next application, runs and delivers as usual.
  bool later = false;
  runInBackground<int>({}, [](std::stop_token stop) { return stop.stop_requested() ? 0 : 1; },
                       Done<int>([&](const Outcome<int>& outcome) { later = outcome.value() == 1; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, kWaitMilliseconds));
}

}  // namespace
}  // namespace cvn::app
