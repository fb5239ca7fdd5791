#include "app/model/background.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <QObject>
#include <QTest>

#include "core/client/jwt.h"
#include "testing/deadlines.h"
#include "testing/test_keys.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define CVN_LEAK_CHECKED 1
#else
#define CVN_LEAK_CHECKED 0
#endif

namespace cvn::app {
namespace {

using cvn::testing::kWaitMilliseconds;

// Holds a thread whose function has returned (for a pool thread: Qt has told its end, which wakes
// whoever waits for the pool) before its key destructors run, until opened: where a busy machine
// may leave it while the process goes on to exit.
struct ThreadEndGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;

  void open() {
    {
      std::lock_guard lock(mutex);
      opened = true;
    }
    changed.notify_all();
  }
  void waitUntilOpen() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return opened; });
  }
};
ThreadEndGate threadEndGate;

// Made on the thread it holds; the thread waits for the gate as it destroys its thread_locals.
struct HeldAtThreadEnd {
  ~HeldAtThreadEnd() { threadEndGate.waitUntilOpen(); }
};
thread_local HeldAtThreadEnd heldAtThreadEnd;

// Signs on a thread of the pool, then ends as the program does: the application's end waits for
// the pool, exit runs OpenSSL's cleanup, and only then does the pool's thread run its key
// destructors and go. Exits 0 when nothing is lost by then, 1 with the leak checker's report.
[[noreturn]] void signInTheBackgroundThenEndTheProcess() {
  const client::P256SigningKey key = client::P256SigningKey::fromPEM(cvn::testing::makeP256PrivateKeyPEM());
  std::atomic<pid_t> worker{0};
  bool delivered = false;
  QObject receiver;
  runInBackground<std::string>(
      {},
      [&](std::stop_token) {
        (void)&heldAtThreadEnd;
        worker = ::gettid();
        return key.signES256("header.claims");
      },
      Done<std::string>(&receiver, [&](const Outcome<std::string>& outcome) { delivered = outcome.ok(); }));
  if (!QTest::qWaitFor([&] { return delivered; }, kWaitMilliseconds)) ::_exit(2);
  endBackgroundWork();  // as the application object goes
  OPENSSL_cleanup();    // as exit runs it next
  threadEndGate.open();
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(worker.load());
  if (!QTest::qWaitFor([&] { return !std::filesystem::exists(task); }, kWaitMilliseconds)) ::_exit(3);
#if CVN_LEAK_CHECKED
  ::_exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
#else
  ::_exit(0);
#endif
}

TEST(BackgroundWorkDeathTest, APoolThreadThatSignedLeavesNothingOfOpenSSLBehindAtTheProcessEnd) {
  if (!CVN_LEAK_CHECKED) GTEST_SKIP() << "only a leak-checking build sees the thread's state lost";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(signInTheBackgroundThenEndTheProcess(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cvn::app
