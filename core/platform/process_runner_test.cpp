#include "core/platform/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/failing_allocations.h"

namespace cvn::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ProcessRunner::Result shell(const std::string& script, std::string_view input = {},
                            std::chrono::nanoseconds timeout = 20s, std::stop_token stop = {}) {
  return ProcessRunner::run("/bin/sh", {"-c", script}, input, std::nullopt, timeout, std::nullopt, stop);
}

template <typename F>
std::chrono::steady_clock::duration timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - start;
}

TEST(ProcessRunnerTest, ReturnsStatusAndBothOutputsSeparately) {
  EXPECT_EQ(shell("exit 3"), (ProcessRunner::Result{3, "", ""}));
  EXPECT_EQ(shell("printf out; printf err >&2; exit 0"), (ProcessRunner::Result{0, "out", "err"}));
  // A child ended by a signal reports the signal's number.
  EXPECT_EQ(shell("kill -9 $$").status, 9);
}

TEST(ProcessRunnerTest, PassesArgumentsVerbatimIncludingEmptyOnes) {
  auto result = ProcessRunner::run("/bin/sh", {"-c", "printf '[%s]' \"$@\"", "sh", "", "a b", "$HOME;*"}, "",
                                   std::nullopt, 20s, std::nullopt, {});
  EXPECT_EQ(result.output, "[][a b][$HOME;*]");
}

TEST(ProcessRunnerTest, EmptyInputClosesStandardInputAtOnce) {
  EXPECT_EQ(ProcessRunner::run("/bin/cat", {}, "", std::nullopt, 20s, std::nullopt, {}),
            (ProcessRunner::Result{0, "", ""}));
  EXPECT_EQ(ProcessRunner::run("/bin/cat", {}, "hello\n", std::nullopt, 20s, std::nullopt, {}).output, "hello\n");
}

TEST(ProcessRunnerTest, LargeOutputsBeforeReadingInputDoNotStall) {
  // Several megabytes on both outputs before a megabyte of input is read back.
  std::string input(1 << 20, 'i');
  auto result = shell("head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2; cat",
                      input);
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.output.size(), 3000000u + input.size());
  EXPECT_EQ(result.output.substr(3000000), input);
  EXPECT_EQ(result.errorOutput, std::string(2000000, 'e'));
}

// A reader thread that cannot keep what the child wrote for want of memory ends the run with
// std::bad_alloc once the child is done, never the process; on either output.
TEST(ProcessRunnerTest, RunningOutOfMemoryWhileKeepingAnOutputEndsTheRun) {
  for (const std::string redirect : {"", " >&2"}) {
    SCOPED_TRACE(redirect);
    cvn::testing::NextLargeAllocationFails failing(1 << 20);
    EXPECT_THROW(shell("head -c 4000000 /dev/zero" + redirect), std::bad_alloc);
    EXPECT_TRUE(failing.struck());
  }
  EXPECT_EQ(shell("printf after").output, "after");
}

TEST(ProcessRunnerTest, ChildThatExitsWithoutReadingLargeInputIsNoError) {
  auto result = shell("exit 0", std::string(8 << 20, 'x'));
  EXPECT_EQ(result.status, 0);
}

TEST(ProcessRunnerTest, EnvironmentIsInheritedOrExactlyTheGivenOne) {
  auto inherited = ProcessRunner::run("/usr/bin/env", {}, "", std::nullopt, 20s, std::nullopt, {});
  EXPECT_THAT(inherited.output, HasSubstr("PATH="));
  EXPECT_EQ(ProcessRunner::run("/usr/bin/env", {}, "", std::nullopt, 20s, Environment{}, {}).output, "");
  EXPECT_EQ(ProcessRunner::run("/usr/bin/env", {}, "", std::nullopt, 20s, Environment{{"A", "1 2"}}, {})
                .output,
            "A=1 2\n");
}

TEST(ProcessRunnerTest, StartsInTheGivenFolder) {
  auto result = ProcessRunner::run("/bin/sh", {"-c", "pwd -P"}, "", std::filesystem::path("/"), 20s, std::nullopt, {});
  EXPECT_EQ(result.output, "/\n");
}

TEST(ProcessRunnerTest, MissingExecutableCannotStart) {
  try {
    ProcessRunner::run("/nonexistent/claude", {}, "", std::nullopt, 20s, std::nullopt, {});
    FAIL() << "expected ProcessError";
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessError::Kind::cannotStart);
    EXPECT_EQ(error.text(), "could not start /nonexistent/claude: No such file or directory");
  }
}

// Without the threads that serve its pipes a child cannot run: it is ended, and the error names
// the cause, whether the first start fails or a later one.
TEST(ProcessRunnerTest, NoThreadToServeTheChildCannotStart) {
  for (const int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    ThreadStartLimit limit(allowed);
    try {
      ProcessRunner::run("/bin/sleep", {"30"}, "", std::nullopt, 20s, std::nullopt, {});
      ADD_FAILURE() << "expected ProcessError";
    } catch (const ProcessError& error) {
      EXPECT_EQ(error.kind(), ProcessError::Kind::cannotStart);
      EXPECT_EQ(error.text(), "could not start /bin/sleep: no thread could be started to serve it (a limit on "
                              "processes or on memory was reached)");
    }
  }
}

// Expects `f` to throw ProcessError::timedOut with `seconds`, within `limit`.
template <typename F>
void expectTimedOut(F&& f, std::int64_t seconds, std::chrono::steady_clock::duration limit) {
  auto elapsed = timed([&] {
    try {
      f();
      ADD_FAILURE() << "expected a time-out";
    } catch (const ProcessError& error) {
      EXPECT_EQ(error.kind(), ProcessError::Kind::timedOut);
      EXPECT_EQ(error.seconds(), seconds);
    }
  });
  EXPECT_LT(elapsed, limit);
}

TEST(ProcessRunnerTest, ChildOutlivingItsTimeOutIsTerminated) {
  expectTimedOut([] { shell("sleep 30", "", 300ms); }, 0, 10s);
  // Whole seconds, fraction dropped.
  expectTimedOut([] { shell("sleep 30", "", 1200ms); }, 1, 10s);
}

TEST(ProcessRunnerTest, TimeOutReachesGrandchildrenAndChildrenIgnoringTerminate) {
  // The grandchild holds both outputs; only terminating the whole group lets the run return.
  expectTimedOut([] { shell("sleep 30 & sleep 30", "", 300ms); }, 0, 10s);
  // Terminate requests ignored by child and grandchild: the group is killed.
  expectTimedOut([] { shell("trap '' TERM; sleep 30 & sleep 30", "", 300ms); }, 0, 10s);
}

TEST(ProcessRunnerTest, TimeOutReachesAChildThatLeftItsProcessGroup) {
  // The child joins this test's own process group, out of reach of a signal to its former group.
  if (!std::filesystem::exists("/usr/bin/perl")) GTEST_SKIP() << "needs /usr/bin/perl";
  expectTimedOut(
      [] {
        ProcessRunner::run("/usr/bin/perl", {"-e", "setpgrp(0, getpgrp(getppid())) or die; sleep 30"}, "",
                           std::nullopt, 300ms, std::nullopt, {});
      },
      0, 10s);
}

TEST(ProcessRunnerTest, TimeOutBoundsAChildThatNeverReadsALargeInput) {
  expectTimedOut([] { shell("sleep 30", std::string(4 << 20, 'x'), 300ms); }, 0, 10s);
}

TEST(ProcessRunnerTest, GrandchildLeftHoldingThePipesDoesNotKeepTheRunGoing) {
  ProcessRunner::Result result;
  auto elapsed = timed([&] { result = shell("printf done; sleep 30 & exit 4"); });
  EXPECT_EQ(result, (ProcessRunner::Result{4, "done", ""}));
  EXPECT_LT(elapsed, 10s);
}

TEST(ProcessRunnerTest, NewSessionDetachesTheChildAndKeepsItsGroupInReach) {
  // Fields 5 and 6 of /proc/<pid>/stat: process group and session ("sh" has no blank in its name).
  const std::string ids = "set -- $(cat /proc/$$/stat); printf '%s %s %s' $$ $5 $6";
  auto own = ProcessRunner::run("/bin/sh", {"-c", ids}, "", std::nullopt, 20s, std::nullopt, {});
  auto detached = ProcessRunner::run("/bin/sh", {"-c", ids}, "", std::nullopt, 20s, std::nullopt,
                                     ProcessRunner::Launch{.newSession = true}, {});
  auto field = [](const std::string& text, int index) {
    std::istringstream in(text);
    std::string value;
    for (int i = 0; i <= index; ++i) in >> value;
    return value;
  };
  EXPECT_EQ(field(own.output, 0), field(own.output, 1)) << "a group of its own";
  EXPECT_EQ(field(own.output, 2), std::to_string(::getsid(0))) << "in our session";
  EXPECT_EQ(field(detached.output, 0), field(detached.output, 1)) << detached.output;
  EXPECT_EQ(field(detached.output, 0), field(detached.output, 2)) << "leads a session of its own";
  // The time-out still reaches what the detached child started.
  expectTimedOut(
      [] {
        ProcessRunner::run("/bin/sh", {"-c", "sleep 30 & sleep 30"}, "", std::nullopt, 300ms, std::nullopt,
                           ProcessRunner::Launch{.newSession = true}, {});
      },
      0, 10s);
}

TEST(ProcessRunnerTest, CancellationTerminatesTheChildAndIsNotATimeOut) {
  std::stop_source source;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(200ms);
    source.request_stop();
  });
  auto elapsed = timed([&] { EXPECT_THROW(shell("sleep 30", "", 60s, source.get_token()), CancellationError); });
  EXPECT_LT(elapsed, 10s);

  std::stop_source already;
  already.request_stop();
  EXPECT_THROW(shell("exit 0", "", 20s, already.get_token()), CancellationError);
}

}  // namespace
}  // namespace cvn::platform
