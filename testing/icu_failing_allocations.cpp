/*
 * Makes a chosen ICU allocation fail and replays a call once for each allocation to check its
 * answers. The hook `fails` numbers the allocations and reads three process-wide atomics, which
 * failICUAllocation arms and stopFailingICUAllocations disarms. `walk` takes the numbers 1, 2, 3
 * and so on through a runner, a fresh thread or a forked child, until a run ends without reaching
 * its number. replaceICUAllocator has to come first, as nothing is counted before the hook is in
 * place.
 */
#include "testing/icu_failing_allocations.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/platform/icu_failures.h"
#include "testing/deadlines.h"

namespace cvn::testing {
namespace {

std::atomic<long> made{0};         // since the count last started again
std::atomic<long> failingFrom{0};  // the allocation that fails (counting from 1); 0: none
std::atomic<bool> keepFailing{false};

// The increment is atomic, so threads allocating at once get different numbers. With failingFrom
// at 3, allocation 3 alone fails, or 3, 4, 5 and so on when keepFailing is set.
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
  // Disarmed while the count and the mode change, and armed last, so that an allocation made
  // between these steps still succeeds.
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
  // A new thread has no thread-local state from earlier runs, and the second call on it shows
  // whether the failed one left anything bad behind.
  std::thread([&] {
    failICUAllocation(number, !alone);
    try {
      run.failing = call();
    } catch (const std::bad_alloc&) {
    }
    stopFailingICUAllocations();
    // Read before the second call, whose allocations count too: with `number` 5 and a call making
    // 3, the count is 3 here but would be 6 afterwards.
    run.reached = icuAllocationsMade() >= number;
    run.again = call();
  }).join();
  return run;
}

// The failing run and the one after it in a child forked from this process, on the forking
// thread; nothing when the child crashed or hung.
std::optional<Outcome> runFailingInChild(const std::function<std::string()>& call, long number, bool alone) {
  // The child reports three fields parted by NUL: reached, the failing answer, the later answer.
  // Only the first two NULs are looked for, so the last field may itself contain some.
  const ChildRun child = runInChild([&](int pipe) {
    failICUAllocation(number, !alone);
    std::string failing = "\1";  // bad_alloc
    try {
      failing = call();
    } catch (const std::bad_alloc&) {
    }
    stopFailingICUAllocations();
    const bool reached = icuAllocationsMade() >= number;
    writeAll(pipe, std::string(reached ? "1" : "0") + '\0' + failing + '\0' + call());
    return 0;
  });
  // An absent status also compares unequal to 0, so a killed or hung child gives nothing here.
  if (child.status != 0) return std::nullopt;
  const std::size_t first = child.out.find('\0');
  // Without any NUL, `first` is npos and `first + 1` wraps to 0; this search then fails as well,
  // and the check below covers both cases.
  const std::size_t second = child.out.find('\0', first + 1);
  if (second == std::string::npos) return std::nullopt;
  Outcome run;
  run.reached = child.out.substr(0, first) == "1";
  const std::string failing = child.out.substr(first + 1, second - first - 1);
  if (failing != "\1") run.failing = failing;
  run.again = child.out.substr(second + 1);
  return run;
}

// Each allocation of `call`, failing alone and then with every later one, run by `runOne`.
template <class RunOne>
void walk(const std::function<std::string()>& call, RunOne runOne, bool crashesAreICUs,
          std::initializer_list<bool> modes) {
  std::string expected;
  std::thread([&] { expected = call(); }).join();
  for (const bool alone : modes) {
    long number = 1;
    long ended = 0;
    // A call making 3 allocations is run with 1, 2 and 3, and ends the loop at 4, which it doesn't
    // reach; `ended` is then 3.
    for (;; ++number) {
      ASSERT_LT(number, 1'000'000) << "the call never ends";
      const std::optional<Outcome> run = runOne(call, number, alone);
      if (!run) {
        if (!crashesAreICUs) ADD_FAILURE() << "allocation " << number << " failing: no end";
        continue;
      }
      if (!run->reached) break;
      ++ended;
      // An empty `failing` means bad_alloc and is accepted. The first wrong answer ends this mode,
      // so one fault isn't reported for every later number.
      if ((run->failing && *run->failing != expected) || run->again != expected) {
        ADD_FAILURE() << (alone ? "allocation " : "every allocation from ") << number << " failing: "
                      << ::testing::PrintToString(run->failing) << ", then " << ::testing::PrintToString(run->again)
                      << "; expected " << ::testing::PrintToString(expected);
        break;
      }
    }
    EXPECT_GT(ended, 0) << "the call made no ICU allocation, or ICU crashed at each: is the text long enough?";
  }
}

}  // namespace

void expectFailedAllocationsThrownNeverAnotherAnswer(const std::function<std::string()>& call) {
  walk(call, [](auto&&... arguments) { return std::optional<Outcome>(runFailing(arguments...)); }, false,
       {true, false});
}

void expectFailedAllocationsThrownNeverAnotherAnswerInChildren(const std::function<std::string()>& call) {
  walk(call, runFailingInChild, true, {true});
}

ChildRun runInChild(const std::function<int(int pipe)>& body) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::system_error(errno, std::generic_category());
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category());
  // _exit skips the exit handlers and static destructors copied from the parent, and doesn't flush
  // its copied stdio buffers a second time.
  if (pid == 0) {
    ::close(ends[0]);
    ::_exit(body(ends[1]));
  }
  ::close(ends[1]);
  ChildRun child;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
  // One deadline covers both reading and waiting. The result stops at 0 because poll takes a
  // negative timeout as no limit.
  const auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  bool hung = false;
  for (char chunk[4096];;) {
    pollfd readable{ends[0], POLLIN, 0};
    if (::poll(&readable, 1, left()) == 0) {
      hung = true;
      break;
    }
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
    if (got > 0) child.out.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  // The end of the output doesn't mean the child has exited, so it is polled without blocking to
  // keep to the deadline.
  while (!hung && ::waitpid(pid, &status, WNOHANG) == 0) {
    hung = left() == 0;
    if (!hung) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The killed child is still waited for, so no zombie remains; `status` stays empty and the
  // output read so far is kept.
  if (hung) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return child;
  }
  if (WIFEXITED(status)) child.status = WEXITSTATUS(status);
  return child;
}

// A write may take only part of the text, so each goes on from `done`; an error ends the writing
// silently.
void writeAll(int pipe, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(pipe, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace cvn::testing
