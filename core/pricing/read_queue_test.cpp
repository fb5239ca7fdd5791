#include "core/pricing/read_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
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

}  // namespace
}  // namespace cvn::pricing
