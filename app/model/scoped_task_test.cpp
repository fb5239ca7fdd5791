/*
 * Checks ScopedTask on one thread, without real work: `begin` only captures the stop token, and
 * the test calls the guarded callbacks by hand to play results that arrive early or late.
 */
#include "app/model/scoped_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace cvn::app {
namespace {

TEST(ScopedTaskTest, NewIdentityCancelsAndRestartsSameIdentityDoesNot) {
  ScopedTask<std::string> task;
  std::stop_token first;
  EXPECT_TRUE(task.start("a", [&](std::stop_token stop) { first = stop; }));
  int delivered = 0;
  // The guard binds to the run current at this point, \"a\". So 1 is added while \"a\" runs, 10 is
  // dropped after \"b\" replaces it, and `delivered` stays 1.
  auto late = task.guard([&](int value) { delivered += value; });

  EXPECT_FALSE(task.start("a", [](std::stop_token) { ADD_FAILURE() << "restarted for the same identity"; }));
  late(1);
  EXPECT_EQ(delivered, 1) << "the run is still current";

  std::stop_token second;
  EXPECT_TRUE(task.start("b", [&](std::stop_token stop) { second = stop; }));
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(second.stop_requested());
  late(10);
  EXPECT_EQ(delivered, 1) << "a result of the replaced run is dropped";
  ASSERT_NE(task.identity(), nullptr);
  EXPECT_EQ(*task.identity(), "b");
}

TEST(ScopedTaskTest, DestructionAndCancelStopTheRunAndDropItsResults) {
  std::stop_token stop;
  int delivered = 0;
  // Declared outside the block so that it outlives the task; its guard holds the run weakly and
  // finds it gone.
  std::function<void()> late;
  {
    ScopedTask<int> task;
    task.start(1, [&](std::stop_token token) { stop = token; });
    late = task.guard([&] { ++delivered; });
  }
  EXPECT_TRUE(stop.stop_requested());
  late();
  EXPECT_EQ(delivered, 0);

  ScopedTask<int> task;
  task.start(1, [&](std::stop_token token) { stop = token; });
  task.cancel();
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(task.isActive());
  EXPECT_TRUE(task.start(1, [](std::stop_token) {})) << "after cancel the same identity starts again";
}

}  // namespace
}  // namespace cvn::app
