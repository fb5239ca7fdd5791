#pragma once
// Test helper: starts an asynchronous operation of the desktop program once for each allocation
// its start makes on the GUI thread, from the call on, that one allocation failing (once), and
// once more with none failing; after each start the event loop runs until the Done was told and
// no background work is in flight. What each start's Done was told comes back, for the test to
// judge. Before each start a thread of Qt's pool waits for work, so that the start hands its task
// to that thread: Qt's own start of a new pool thread does not survive a failed allocation. GUI
// thread only.

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>
#include <QTest>

#include "app/model/background.h"
#include "app/model/outcome.h"
#include "core/platform/error_text.h"
#include "testing/deadlines.h"
#include "testing/failing_allocations.h"

namespace cvn::app::testing {

struct FailingStart {
  unsigned long failing = 0;  // the allocation that failed, counted from the call; 0: none failed
  std::vector<std::string> told;  // each time the Done was told: "ok", or the user's words for the error
  bool toldDuringTheCall = false;
  bool returned = false;  // the call has returned
  bool settled = false;  // the Done was told and nothing was in flight any more, within the deadline
};

// Leaves a thread of Qt's pool waiting for work, and nothing in flight.
inline bool aPoolThreadWaits() {
  runInBackground<void>({}, [](std::stop_token) {}, Done<>());
  return QTest::qWaitFor(
      [] { return backgroundWorkInFlight() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; },
      cvn::testing::kWaitMilliseconds);
}

// `prepare(done)` makes what the call takes, with `done` (a Done<T>) as the operation's end, and
// returns the call, which alone runs with the allocation failing.
template <class T, class Prepare>
std::deque<FailingStart> startWithEachAllocationFailing(Prepare prepare) {
  std::deque<FailingStart> runs;  // stays where it is while later runs are added: a Done may point at it
  for (unsigned long failing = 1;; ++failing) {
    FailingStart& run = runs.emplace_back();
    run.failing = failing;
    if (!aPoolThreadWaits()) return runs;  // not settled
    Done<T> done([&run](const Outcome<T>& outcome) {
      run.toldDuringTheCall = run.toldDuringTheCall || !run.returned;
      try {
        outcome.value();
        run.told.push_back("ok");
      } catch (const std::exception& error) {
        run.told.push_back(platform::userText(error));
      }
    });
    auto call = prepare(std::move(done));
    cvn::testing::failAllocationNumber(failing);
    call();
    const bool struck = cvn::testing::numberedAllocationFailed();
    cvn::testing::failAllocationNumber(0);
    run.returned = true;
    if (!struck) run.failing = 0;
    run.settled = QTest::qWaitFor([&run] { return backgroundWorkInFlight() == 0 && !run.told.empty(); },
                                  cvn::testing::kWaitMilliseconds);
    QCoreApplication::processEvents();  // a second telling would have come by now
    if (!struck || !run.settled) return runs;
  }
}

// Each start that failed told its Done "The program ran out of memory" once, after the call, and
// left nothing in flight; the start with nothing failing told `lastTold`.
inline void expectEachFailedStartSaidSo(const std::deque<FailingStart>& runs, const std::string& lastTold) {
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().failing, 0u) << "the walk stopped at a start that never settled";
  for (const FailingStart& run : runs) {
    SCOPED_TRACE(::testing::Message() << "allocation " << run.failing << " failing");
    EXPECT_TRUE(run.settled);
    EXPECT_FALSE(run.toldDuringTheCall);
    const std::string expected = run.failing == 0 ? lastTold : std::string(platform::outOfMemoryText);
    EXPECT_EQ(run.told, std::vector<std::string>{expected});
  }
}

}  // namespace cvn::app::testing
