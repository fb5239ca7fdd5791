/*
 * Checks how the pause ends on a stop request and for zero, negative and tiny durations.
 */
#include "core/platform/continuous_sleep.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/platform/cancellation.h"

namespace cvn::platform {
namespace {

using namespace std::chrono_literals;

TEST(ContinuousSleepTest, StopWakesALongPauseAndAStoppedTokenThrowsAtOnce) {
  std::stop_source source;
  std::exception_ptr thrown;
  std::thread sleeper([&] {
    try {
      sleepOnContinuousClock(1h, source.get_token());
    } catch (...) {
      // An exception leaving the thread would terminate the program, so it is carried to the test
      // thread.
      thrown = std::current_exception();
    }
  });
  // May come before or during the pause; both ways must end in CancellationError.
  source.request_stop();
  sleeper.join();  // would hang for an hour if the stop did not wake it
  EXPECT_THROW(std::rethrow_exception(thrown), CancellationError);
  EXPECT_THROW(sleepOnContinuousClock(0s, source.get_token()), CancellationError);
  EXPECT_NO_THROW(sleepOnContinuousClock(-1s, std::stop_token()));
  EXPECT_NO_THROW(sleepOnContinuousClock(1ns, std::stop_token()));
}

}  // namespace
}  // namespace cvn::platform
