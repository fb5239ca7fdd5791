#include "app/model/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTest>

#include "app/testing/failing_starts.h"
#include "testing/deadlines.h"

namespace cvn::app {
namespace {

using cvn::testing::kWaitMilliseconds;

// Work that blocks its thread until released or stopped, whichever comes first.
struct Latch {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool open = false;
  std::atomic<bool> entered{false};

  // Returns whether it was released (false: stopped).
  bool wait(std::stop_token stop) {
    entered = true;
    std::unique_lock lock(mutex);
    return changed.wait(lock, stop, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  bool waitForEntered() const {
    return QTest::qWaitFor([this] { return entered.load(); }, kWaitMilliseconds);
  }
};

TEST(SerialWorker, RunsJobsInOrderOffTheGuiThreadAndDeliversOnIt) {
  QObject context;
  SerialWorker worker;
  std::vector<std::string> delivered;
  std::vector<std::thread::id> workThreads;
  for (const std::string name : {"first", "second", "third"}) {
    worker.post<std::string>(
        &context,
        [name, &workThreads](std::stop_token) {
          workThreads.push_back(std::this_thread::get_id());  // one thread, in turn
          if (name == "second") throw std::runtime_error("keychain locked");
          return name;
        },
        [&](const Outcome<std::string>& outcome) {
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          delivered.push_back(outcome.ok() ? outcome.value() : "error");
        });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }, kWaitMilliseconds));
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "error", "third"}));
  ASSERT_EQ(workThreads.size(), 3u);
  EXPECT_NE(workThreads[0], std::this_thread::get_id());
  EXPECT_EQ(workThreads[0], workThreads[1]);
  EXPECT_EQ(workThreads[1], workThreads[2]);
}

// The destructor stops the job under way and joins the thread: once it returns, no job runs,
// none starts later, and no result is delivered.
TEST(SerialWorker, DestructionStopsAndJoinsTheJobUnderWayAndDropsTheRest) {
  QObject context;
  Latch latch;
  std::atomic<bool> stopped{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> laterRan{false};
  int finished = 0;
  {
    SerialWorker worker;
    worker.post<bool>(
        &context,
        [&](std::stop_token stop) {
          stopped = !latch.wait(stop);
          ended = true;
          return true;
        },
        [&](const Outcome<bool>&) { ++finished; });
    worker.post<bool>(
        &context, [&](std::stop_token) { return laterRan = true; }, [&](const Outcome<bool>&) { ++finished; });
    ASSERT_TRUE(latch.waitForEntered());
  }
  EXPECT_TRUE(ended) << "the job under way ended before the destructor returned";
  EXPECT_TRUE(stopped) << "its stop token fired";
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(laterRan) << "a job not started is dropped";
  EXPECT_EQ(finished, 0);
}

// A job that does not look at its token is waited for until it ends on its own.
TEST(SerialWorker, DestructionWaitsForAJobThatIgnoresItsToken) {
  QObject context;
  Latch latch;
  std::atomic<bool> ended{false};
  std::jthread releaser;
  {
    SerialWorker worker;
    worker.post<bool>(
        &context,
        [&](std::stop_token) {
          latch.wait({});  // a keychain call: no token, ends by itself
          ended = true;
          return true;
        },
        [](const Outcome<bool>&) {});
    ASSERT_TRUE(latch.waitForEntered());
    // The call ends on its own while the destructor waits.
    releaser = std::jthread([&latch] { latch.release(); });
  }
  EXPECT_TRUE(ended);
  QCoreApplication::sendPostedEvents();
}

TEST(SerialWorker, AGoneContextOrAFiredCancelGetsNoResult) {
  SerialWorker worker;
  Latch latch;
  std::stop_source cancel;
  std::atomic<bool> cancelSeen{false};
  int finished = 0;
  auto context = std::make_unique<QObject>();
  worker.post<bool>(
      context.get(), [&](std::stop_token) { return latch.wait({}); }, [&](const Outcome<bool>&) { ++finished; });
  worker.post<bool>(
      context.get(),
      [&](std::stop_token stop) {
        cancelSeen = stop.stop_requested();
        return true;
      },
      [&](const Outcome<bool>&) { ++finished; }, cancel.get_token());
  QObject witness;
  bool done = false;
  worker.post<bool>(&witness, [](std::stop_token) { return true; }, [&](const Outcome<bool>&) { done = true; });
  ASSERT_TRUE(latch.waitForEntered());
  context.reset();
  cancel.request_stop();
  latch.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMilliseconds));
  EXPECT_TRUE(cancelSeen);
  EXPECT_EQ(finished, 0);
}

// runAlone runs on the application's pool beside the queue and is stopped by the application's end.
TEST(SerialWorker, RunAloneSkipsTheQueueAndEndsWithTheApplication) {
  QObject context;
  Latch queue;  // before the worker: its job waits on it until the worker's end
  SerialWorker worker;
  worker.post<bool>(&context, [&](std::stop_token stop) { return queue.wait(stop); }, [](const Outcome<bool>&) {});
  ASSERT_TRUE(queue.waitForEntered());

  std::optional<int> alone;
  SerialWorker::runAlone<int>(&context, [](std::stop_token) { return 7; }, [&](const Outcome<int>& o) { alone = o.value(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return alone.has_value(); }, kWaitMilliseconds)) << "not held up by the queue";
  EXPECT_EQ(*alone, 7);

  std::stop_source cancel;
  Latch cancelled;
  bool cancelledDelivered = false;
  SerialWorker::runAlone<bool>(
      &context, [&](std::stop_token stop) { return cancelled.wait(stop); },
      [&](const Outcome<bool>&) { cancelledDelivered = true; }, cancel.get_token());
  ASSERT_TRUE(cancelled.waitForEntered());
  const int running = backgroundWorkInFlight();
  cancel.request_stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return backgroundWorkInFlight() < running; }, kWaitMilliseconds));
  EXPECT_FALSE(cancelledDelivered);

  Latch ending;
  std::atomic<bool> stoppedByEnd{false};
  bool endingDelivered = false;
  SerialWorker::runAlone<bool>(
      &context,
      [&](std::stop_token stop) {
        stoppedByEnd = !ending.wait(stop);
        return true;
      },
      [&](const Outcome<bool>&) { endingDelivered = true; });
  ASSERT_TRUE(ending.waitForEntered());
  const int before = backgroundWorkInFlight();
  endBackgroundWork();
  EXPECT_TRUE(stoppedByEnd);
  ASSERT_TRUE(QTest::qWaitFor([&] { return backgroundWorkInFlight() < before; }, kWaitMilliseconds));
  EXPECT_FALSE(endingDelivered) << "the result of work the end stopped is dropped";
  queue.release();
}

// A job that cannot be made or queued, with each allocation of post or runAlone failing in turn,
// tells its finish that memory ran out, later, on the GUI thread; the program goes on.
TEST(SerialWorker, AJobThatCannotStartTellsItsFinishThatMemoryRanOut) {
  QObject context;
  SerialWorker worker;
  const auto answer = [](std::stop_token) { return 7; };
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "runAlone" : "post");
    const auto runs = testing::startWithEachAllocationFailing<int>([&](Done<int> done) {
      return [&, done = std::move(done)]() mutable {
        if (alone) {
          SerialWorker::runAlone<int>(&context, answer, std::move(done));
        } else {
          worker.post<int>(&context, answer, std::move(done));
        }
      };
    });
    testing::expectEachFailedStartSaidSo(runs, "ok");
  }
}

}  // namespace
}  // namespace cvn::app
