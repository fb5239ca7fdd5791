#include "testing/icu_failing_allocations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <thread>

#include "core/platform/icu_failures.h"

namespace cvn::testing {
namespace {

std::atomic<long> made{0};         // since the count last started again
std::atomic<long> failingFrom{0};  // the allocation that fails (counting from 1); 0: none
std::atomic<bool> keepFailing{false};

bool fails() noexcept {
  const long number = ++made;
  const long first = failingFrom.load();
  return first > 0 && (number == first || (keepFailing && number > first));
}

}  // namespace

void replaceICUAllocator() {
  platform::routeICUMemory();
  platform::setICUAllocationFault(&fails);
}

void failICUAllocation(long number, bool thenKeepFailing) {
  failingFrom = 0;
  made = 0;
  keepFailing = thenKeepFailing;
  failingFrom = number;
}

void stopFailingICUAllocations() { failingFrom = 0; }

long icuAllocationsMade() { return made.load(); }

namespace {

struct Outcome {
  bool reached = false;                // whether the call made the numbered allocation
  std::optional<std::string> failing;  // the answer while allocations failed; nothing: bad_alloc
  std::string again;                   // the answer on the same thread once allocations succeed
};

Outcome runFailing(const std::function<std::string()>& call, long number, bool alone) {
  Outcome run;
  std::thread([&] {
    failICUAllocation(number, !alone);
    try {
      run.failing = call();
    } catch (const std::bad_alloc&) {
    }
    stopFailingICUAllocations();
    run.reached = icuAllocationsMade() >= number;
    run.again = call();
  }).join();
  return run;
}

}  // namespace

void expectFailedAllocationsThrownNeverAnotherAnswer(const std::function<std::string()>& call) {
  std::string expected;
  std::thread([&] { expected = call(); }).join();
  for (const bool alone : {true, false}) {
    long number = 1;
    for (;; ++number) {
      const Outcome run = runFailing(call, number, alone);
      if (!run.reached) break;
      if ((run.failing && *run.failing != expected) || run.again != expected) {
        ADD_FAILURE() << (alone ? "allocation " : "every allocation from ") << number << " failing: "
                      << ::testing::PrintToString(run.failing) << ", then " << ::testing::PrintToString(run.again)
                      << "; expected " << ::testing::PrintToString(expected);
        break;
      }
    }
    EXPECT_GT(number, 1) << "the call made no ICU allocation: is the text long enough?";
  }
}

}  // namespace cvn::testing
