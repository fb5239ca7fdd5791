#include "core/pricing/read_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/failing_allocations.h"

namespace cvn::pricing {
namespace {

TEST(ReadQueueTest, GoingAwayWaitsForTheRunningReadAndDropsTheQueuedOnes) {
  auto queue = std::make_unique<ReadQueue>(1, std::stop_token());
  std::latch started(1);
  std::atomic<bool> finished = false;
  std::atomic<bool> queuedRan = false;
  queue->post([&](std::stop_token stop) {
    // Returns only once the queue going away has stopped it.
    std::latch stopped(1);
    std::stop_callback onStop(stop, [&] { stopped.count_down(); });
    started.count_down();
    stopped.wait();
    finished = true;
  });
  queue->post([&](std::stop_token) { queuedRan = true; });  // no slot free: queued
  started.wait();
  queue.reset();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queuedRan);
}

TEST(ReadQueueTest, QueuesOneAfterAnotherEachRunEveryReadAndReportTheFirstFailure) {
  for (int round = 0; round < 50; ++round) {
    ReadQueue queue(20, std::stop_token());
    std::atomic<int> reads = 0;
    for (int i = 0; i < 40; ++i) {
      queue.post([&](std::stop_token) {
        if (++reads == 40 && round % 2 == 1) throw std::runtime_error("read failed");
      });
    }
    if (round % 2 == 0) {
      EXPECT_NO_THROW(queue.wait());
    } else {
      EXPECT_THROW(queue.wait(), std::runtime_error);
    }
    EXPECT_EQ(reads, 40) << round;
  }
}

// The read that fails first is the one reported, not a read that its stop ended: the stop runs
// the stop callbacks of the running reads (here one that takes 50 ms) while a read that polls
// its token already sees the stop and ends with CancellationError.
TEST(ReadQueueTest, TheFirstFailureIsReportedNotACancellationItCaused) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ReadQueue queue(3, std::stop_token());
    std::latch running(3);
    const auto untilStopped = [](const std::stop_token& stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    queue.post([&](std::stop_token) {
      running.arrive_and_wait();
      throw std::runtime_error("HTTP 403: The API key in use does not allow this request");
    });
    queue.post([&](std::stop_token stop) {
      running.arrive_and_wait();
      untilStopped(stop);
      throw platform::CancellationError();
    });
    queue.post([&](std::stop_token stop) {
      std::stop_callback slow(stop, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
      running.arrive_and_wait();
      untilStopped(stop);
    });
    try {
      queue.wait();
      ADD_FAILURE() << "wait() returned";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "HTTP 403: The API key in use does not allow this request");
    } catch (const platform::CancellationError&) {
      ADD_FAILURE() << "the read stopped by the failure was reported";
    }
  }
}

// A burst of reads posted while one worker of an earlier read idles must still fill every slot,
// not queue behind that one worker. Whether the idle worker wakes before the burst is all posted
// is up to the scheduler, so the burst is repeated, each time on a new queue after its own idle
// spell, and the test stops at the first burst that falls short. Each read of a burst holds its
// slot until all 20 slots are taken at once; the test counts the peak of reads in flight.
TEST(ReadQueueTest, ABurstAfterAnIdleSpellFillsEverySlot) {
  constexpr int kSlots = 20;
  constexpr int kBursts = 200;
  // Never reached when the queue works: the reads of a burst release one another as soon as all
  // run. A burst still short at this time is released, so that a broken queue fails, not hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int burst = 0; burst < kBursts; ++burst) {
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int peak = 0;
    bool released = false;
    ReadQueue queue(kSlots, std::stop_token());
    queue.post([](std::stop_token) {});
    queue.wait();  // its worker now idles in the queue

    for (int i = 0; i < 2 * kSlots; ++i) {
      queue.post([&](std::stop_token) {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++inFlight);
        changed.notify_all();
        changed.wait(lock, [&] { return peak == kSlots || released; });
        --inFlight;
      });
    }
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_until(lock, deadline, [&] { return peak == kSlots; })) released = true;
      changed.notify_all();
    }
    queue.wait();
    ASSERT_EQ(peak, kSlots) << "burst " << burst + 1 << " of " << kBursts;
  }
}

// Where no worker can be started, the reads still run, each once, also those posted from inside a
// read, and the first failure still ends the run. (Parked workers of the process-wide pool, left
// by an earlier test in the same process, would take the reads without a start; the outcome is
// the same.)
TEST(ReadQueueTest, ReadsRunWhenNoWorkerCanBeStarted) {
  struct Case {
    const char* name;
    int allowed;
    bool fails;
  };
  const Case cases[] = {{"no thread starts", 0, false},
                        {"the second start fails", 1, false},
                        {"no thread starts, a read fails", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ThreadStartLimit limit(c.allowed);
    ReadQueue queue(4, std::stop_token());
    std::mutex mutex;
    std::vector<int> runs(20, 0);
    for (int i = 0; i < 10; ++i) {
      queue.post([&, i](std::stop_token) {
        {
          std::lock_guard lock(mutex);
          ++runs[i];
        }
        if (c.fails && i == 3) throw std::runtime_error("read 3 failed");
        queue.post([&, i](std::stop_token) {
          std::lock_guard lock(mutex);
          ++runs[10 + i];
        });
      });
    }
    if (c.fails) {
      EXPECT_THROW(queue.wait(), std::runtime_error);
      EXPECT_EQ(runs[3], 1);
    } else {
      EXPECT_NO_THROW(queue.wait());
      EXPECT_EQ(runs, std::vector<int>(20, 1));
    }
  }
}

// A pool thread that ends while every allocation fails (as when the process has reached its
// memory limit) ends quietly: its way out asks for no memory. Here it ends with the program.
TEST(ReadQueueTest, APoolThreadEndsQuietlyWhileAllocationsFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child without the pool threads of other tests
  EXPECT_EXIT(
      {
        {
          ReadQueue queue(2, std::stop_token());
          queue.post([](std::stop_token) {
            cvn::testing::failAllocationsOnThisThread(true);  // for the rest of the pool thread's life
            throw std::bad_alloc();
          });
          try {
            queue.wait();
          } catch (const std::bad_alloc&) {
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cvn::pricing
