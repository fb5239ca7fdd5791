#include "app/model/background.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "core/client/jwt.h"
#include "core/platform/error_text.h"
#include "testing/deadlines.h"
#include "testing/failing_allocations.h"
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

// What a Done was told: the work's answer, or the user's words for its error.
std::string toldText(const Outcome<std::string>& outcome) {
  try {
    return outcome.value();
  } catch (const std::exception& error) {
    return platform::userText(error);
  }
}

bool settles(int inFlight) {
  return QTest::qWaitFor([inFlight] { return backgroundWorkInFlight() == inFlight; }, kWaitMilliseconds);
}

std::string answered(std::stop_token) { return "answered"; }

// While it lives, Qt's pool runs one work at a time: every other thread is reserved, so that a work
// started while one runs waits in the pool's queue, and the thread that runs takes it next. A test
// makes it once no work is in flight, after one work has run (the pool has its size by then).
class OneRunningPoolThread {
 public:
  OneRunningPoolThread() : pool_(*QThreadPool::globalInstance()), reserved_(pool_.maxThreadCount() - 1) {
    for (int i = 0; i < reserved_; ++i) pool_.reserveThread();
  }
  ~OneRunningPoolThread() {
    for (int i = 0; i < reserved_; ++i) pool_.releaseThread();
  }
  OneRunningPoolThread(const OneRunningPoolThread&) = delete;
  OneRunningPoolThread& operator=(const OneRunningPoolThread&) = delete;

 private:
  QThreadPool& pool_;
  int reserved_;
};

// Runs one work to its end, so that the application's first call has made what it makes once.
::testing::AssertionResult warmedUp() {
  if (!settles(0)) return ::testing::AssertionFailure() << "work of an earlier test is still in flight";
  runInBackground<std::string>({}, answered, Done<std::string>());
  if (!settles(0)) return ::testing::AssertionFailure() << "the first work never answered";
  return ::testing::AssertionSuccess();
}

// Starting a task asks for memory on the calling thread: its hand-back, the task with its stop
// source, a place in the pool's queue. With any one of those allocations failing (once, or from
// there on), the Done is told the out-of-memory line once, later, on the GUI thread, the call
// throws nothing and the program goes on; a Done whose hand-back could not be made is told through
// the delivery kept in reserve. The pool's one running thread is held by a first work meanwhile,
// so that every start queues (Qt's own start of a new pool thread is not exception-safe).
TEST(BackgroundWork, ATaskThatCannotStartTellsItsDoneThatMemoryRanOut) {
  ASSERT_TRUE(warmedUp());
  QObject receiver;
  struct Told {
    std::vector<std::string> texts;
    bool returned = false;
    bool early = false;
    bool elsewhere = false;
  };
  std::deque<Told> lastRows;  // those whose start did not fail: told once the first work ends
  OneRunningPoolThread oneThread;
  std::latch release(1);
  struct Releases {
    std::latch& release;
    ~Releases() {
      release.count_down();
      (void)settles(0);  // however the test ends, nothing waits on what it made
    }
  } releases{release};
  runInBackground<std::string>({}, [&release](std::stop_token) { release.wait(); return std::string(); },
                               Done<std::string>());
  int inFlight = 1;  // the first work, and those started behind it
  for (const bool thenKeepFailing : {false, true}) {
    for (unsigned long failing = 1;; ++failing) {
      SCOPED_TRACE(::testing::Message() << "allocation " << failing << (thenKeepFailing ? " and on" : ""));
      Told& told = lastRows.emplace_back();
      Done<std::string> done(&receiver, [&told, &receiver](const Outcome<std::string>& outcome) {
        told.early = told.early || !told.returned;
        told.elsewhere = told.elsewhere || QThread::currentThread() != receiver.thread();
        told.texts.push_back(toldText(outcome));
      });
      bool struck = false;
      {
        cvn::testing::AllocationsFailUntilScopeEnd failingEnds;
        cvn::testing::failAllocationNumber(failing, thenKeepFailing);
        runInBackground<std::string>({}, answered, std::move(done));
        struck = cvn::testing::numberedAllocationFailed();
        cvn::testing::failAllocationNumber(0);
      }
      told.returned = true;
      if (!struck) {  // started: queued behind the first work
        ++inFlight;
        break;
      }
      ASSERT_TRUE(settles(inFlight));
      QCoreApplication::processEvents();  // a second telling would come by now
      EXPECT_FALSE(told.early);
      EXPECT_FALSE(told.elsewhere);
      EXPECT_THAT(told.texts, ::testing::ElementsAre("The program ran out of memory"));
      lastRows.pop_back();
    }
  }
  release.count_down();
  ASSERT_TRUE(settles(0));
  ASSERT_EQ(lastRows.size(), 2u);
  for (const Told& told : lastRows) {
    EXPECT_FALSE(told.early);
    EXPECT_FALSE(told.elsewhere);
    EXPECT_THAT(told.texts, ::testing::ElementsAre("answered"));
  }
}

// Between two works on one thread of the pool, nothing asks for memory: with every allocation of
// that thread failing from the end of the first work to the start of the second, both answer.
TEST(BackgroundWork, NothingBetweenTwoWorksOnAPoolThreadAsksForMemory) {
  ASSERT_TRUE(warmedUp());
  QObject receiver;
  OneRunningPoolThread oneThread;  // the second work waits in the queue; the first's thread takes it
  std::latch secondQueued(1);
  std::atomic<Qt::HANDLE> firstThread{nullptr};
  std::atomic<bool> sameThread{false};
  std::atomic<bool> askedForMemory{true};
  std::vector<std::string> told;
  const Done<std::string> tell(&receiver,
                               [&](const Outcome<std::string>& outcome) { told.push_back(toldText(outcome)); });
  runInBackground<std::string>(
      {},
      [&](std::stop_token) {
        firstThread = QThread::currentThreadId();
        secondQueued.wait();
        std::string answer = "answered";
        cvn::testing::failAllocationNumber(1, true);  // from here to the next work on this thread
        return answer;
      },
      tell);
  runInBackground<std::string>(
      {},
      [&](std::stop_token) {
        askedForMemory = cvn::testing::numberedAllocationFailed();
        cvn::testing::failAllocationsOnThisThread(false);
        cvn::testing::failAllocationNumber(0);
        sameThread = QThread::currentThreadId() == firstThread.load();
        return std::string("answered");
      },
      tell);
  secondQueued.count_down();
  ASSERT_TRUE(settles(0));
  ASSERT_TRUE(sameThread.load()) << "the second work ran on another thread: nothing was shown";
  EXPECT_FALSE(askedForMemory.load());
  EXPECT_THAT(told, ::testing::ElementsAre("answered", "answered"));
}

}  // namespace
}  // namespace cvn::app
