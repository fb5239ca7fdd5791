#include "core/pricing/read_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>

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

// A burst of reads posted while one worker of an earlier read idles must still fill every slot,
// not queue behind that one worker. Each read of the burst holds its slot until all 20 slots are
// taken at once; the test counts the peak of reads in flight.
TEST(ReadQueueTest, ABurstAfterAnIdleSpellFillsEverySlot) {
  constexpr int kSlots = 20;
  ReadQueue queue(kSlots, std::stop_token());
  queue.post([](std::stop_token) {});
  queue.wait();  // its worker now idles in the queue

  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0;
  int peak = 0;
  bool released = false;  // by the guard below only, so that a broken queue fails instead of hanging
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
    // Never reached when the queue works: the reads release one another as soon as all run.
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return peak == kSlots; })) released = true;
    changed.notify_all();
  }
  queue.wait();
  EXPECT_EQ(peak, kSlots);
}

}  // namespace
}  // namespace cvn::pricing
