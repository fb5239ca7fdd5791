#include "core/platform/concurrent_map.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/failing_allocations.h"

namespace cvn::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;

std::vector<int> range(int n) {
  std::vector<int> items;
  for (int i = 0; i < n; ++i) items.push_back(i);
  return items;
}

// Blocks until `count` threads have arrived; used to prove that transforms run at the same time.
class Gate {
 public:
  explicit Gate(int count) : remaining_(count) {}
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--remaining_ <= 0) cv_.notify_all();
    cv_.wait(lock, [this] { return remaining_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int remaining_;
};

TEST(ConcurrentMapTest, EmptyListCallsNothing) {
  std::atomic<int> calls = 0;
  auto results = concurrentMap(std::vector<int>{}, 20, [&](int, std::stop_token) { return ++calls; }, {});
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(calls, 0);
}

TEST(ConcurrentMapTest, RunsWholeBatchesWithTheLimitAtOnce) {
  // 45 elements, limit 20: batches of 20, 20 and 5. Each batch can only pass its gate when all of
  // its transforms run at the same time; an element of a later batch must see every element of the
  // earlier batches finished when it starts, so a sliding window fails here.
  std::mutex mutex;
  int running = 0, maxRunning = 0, finished = 0;
  std::vector<int> finishedAtStart(45, -1);
  Gate first(20), second(20), third(5);
  Gate* gates[] = {&first, &second, &third};

  auto results = concurrentMap(range(45), 20, [&](int i, std::stop_token) {
    {
      std::lock_guard lock(mutex);
      finishedAtStart[i] = finished;
      maxRunning = std::max(maxRunning, ++running);
    }
    gates[i / 20]->arriveAndWait();
    std::lock_guard lock(mutex);
    --running;
    ++finished;
    return i * 10;
  }, {});

  ASSERT_EQ(results.size(), 45u);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(results[i], i * 10);
    EXPECT_EQ(finishedAtStart[i], (i / 20) * 20) << "element " << i;
  }
  EXPECT_EQ(maxRunning, 20);
}

TEST(ConcurrentMapTest, LimitLargerThanListRunsAllAtOnce) {
  Gate gate(5);
  auto results = concurrentMap(range(5), 100, [&](int i, std::stop_token) {
    gate.arriveAndWait();
    return std::to_string(i);
  }, {});
  EXPECT_THAT(results, ElementsAre("0", "1", "2", "3", "4"));
}

TEST(ConcurrentMapTest, KeepsInputOrderWhenFinishingInReverse) {
  std::mutex mutex;
  std::condition_variable cv;
  int next = 7;  // the element allowed to finish next, counting down
  std::vector<int> finishOrder;
  auto results = concurrentMap(range(8), 8, [&](int i, std::stop_token) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return next == i; });
    finishOrder.push_back(i);
    --next;
    cv.notify_all();
    return i;
  }, {});
  EXPECT_THAT(finishOrder, ElementsAre(7, 6, 5, 4, 3, 2, 1, 0));
  EXPECT_THAT(results, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
}

TEST(ConcurrentMapTest, LimitBelowOneRunsOneAtATime) {
  for (int limit : {0, -3}) {
    std::atomic<int> running = 0, maxRunning = 0;
    auto results = concurrentMap(range(4), limit, [&](int i, std::stop_token) {
      int now = ++running;
      int seen = maxRunning.load();
      while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
      --running;
      return i;
    }, {});
    EXPECT_THAT(results, ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(maxRunning, 1) << "limit " << limit;
  }
}

TEST(ConcurrentMapTest, CancellationReachesRunningAndLaterBatches) {
  // The caller is cancelled while the first batch runs: its transforms see the stop, and the
  // later batches still start, with every transform already cancelled.
  std::stop_source caller;
  Gate gate(3);
  auto results = concurrentMap(range(7), 3, [&](int i, std::stop_token stop) {
    if (i >= 3) return stop.stop_requested() ? std::string("cancelled") : std::string("ran");
    gate.arriveAndWait();
    if (i == 0) caller.request_stop();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    return std::string("stopped");
  }, caller.get_token());
  EXPECT_THAT(results, ElementsAre("stopped", "stopped", "stopped", "cancelled", "cancelled", "cancelled",
                                   "cancelled"));
}

TEST(ConcurrentMapTest, FirstErrorStopsTheBatchAndIsRethrownAfterIt) {
  std::atomic<int> stoppedSiblings = 0, laterCalls = 0;
  Gate gate(4);
  try {
    concurrentMap(range(9), 4, [&](int i, std::stop_token stop) -> int {
      if (i >= 4) {
        ++laterCalls;
        return i;
      }
      gate.arriveAndWait();
      if (i == 2) throw std::runtime_error("element 2 failed");
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      ++stoppedSiblings;
      throw platform::CancellationError();
    }, {});
    FAIL() << "expected the transform's error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "element 2 failed");
  }
  EXPECT_EQ(stoppedSiblings, 3);  // all siblings finished before the error came back
  EXPECT_EQ(laterCalls, 0);
}

// Where a thread cannot be started, the elements left without one run on the calling thread, the
// started ones run to their end unstopped, every element runs once, and a later batch gets threads
// again once starting works. Batches of 3 over 7 elements: [0 1 2] [3 4 5] [6].
TEST(ConcurrentMapTest, ElementsWithoutAThreadRunOnTheCallingThread) {
  struct Case {
    const char* name;
    int allowed, refused;
    std::set<int> onCaller;
  };
  const Case cases[] = {
      {"no thread starts", 0, 1000, {0, 1, 2, 3, 4, 5, 6}},
      {"the third start fails, and every later one", 2, 1000, {2, 3, 4, 5, 6}},
      {"the second start fails, the later ones go ahead", 1, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> calls(7, 0);
    std::set<int> onCaller;
    int stopped = 0;
    std::vector<int> results;
    {
      ThreadStartLimit limit(c.allowed, c.refused);
      results = concurrentMap(range(7), 3, [&](int i, std::stop_token stop) {
        std::lock_guard lock(mutex);
        ++calls[i];
        if (std::this_thread::get_id() == caller) onCaller.insert(i);
        if (stop.stop_requested()) ++stopped;
        return i * 10;
      }, {});
    }
    EXPECT_THAT(results, ElementsAre(0, 10, 20, 30, 40, 50, 60));
    EXPECT_THAT(calls, Each(1));
    EXPECT_EQ(onCaller, c.onCaller);
    EXPECT_EQ(stopped, 0);
  }
}

// On the calling thread too, a failing transform stops its batch and no later batch starts.
TEST(ConcurrentMapTest, AFailureOnTheCallingThreadIsRethrownAfterItsBatch) {
  ThreadStartLimit limit(0);
  std::vector<bool> sawStop(6, false);
  std::vector<int> called;
  EXPECT_THROW(concurrentMap(range(6), 3, [&](int i, std::stop_token stop) -> int {
    called.push_back(i);
    sawStop[i] = stop.stop_requested();
    if (i == 1) throw std::runtime_error("element 1 failed");
    return i;
  }, {}), std::runtime_error);
  EXPECT_THAT(called, ElementsAre(0, 1, 2));
  EXPECT_THAT(sawStop, ElementsAre(false, false, true, false, false, false));
}

// Threads that end while every allocation fails (as when the process has reached its memory
// limit) end quietly, and the first failure is thrown.
TEST(ConcurrentMapTest, ThreadsEndQuietlyWhileAllocationsFail) {
  cvn::testing::AllocationsFailUntilScopeEnd untilHere;  // should an element run on this thread
  const std::vector<int> items = {1, 2, 3, 4, 5};
  const auto runOutOfMemory = [](int, std::stop_token) -> int {
    cvn::testing::failAllocationsOnThisThread(true);  // for the rest of the thread's life
    throw std::bad_alloc();
  };
  EXPECT_THROW(concurrentMap(items, 3, runOutOfMemory, {}), std::bad_alloc);
}

}  // namespace
}  // namespace cvn::platform
