// The Pacific calendar when ICU runs out of memory. This program makes one ICU allocation, or every
// allocation from one on, fail; its first test needs a process that has not used ICU yet (so it
// has a binary of its own).

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>
#include <thread>

#include "core/sales/pacific_calendar.h"
#include "testing/icu_failing_allocations.h"

namespace cvn::sales {
namespace {

std::chrono::system_clock::time_point at(int year, unsigned month, unsigned day, int hour) {
  return std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) +
         std::chrono::hours(hour);
}

struct Date {
  int year, month, day;
  bool operator==(const Date&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Date& date) {
  return out << date.year << '-' << date.month << '-' << date.day;
}
Date dateOf(const CivilDate& date) { return {date.year, date.month, date.day}; }

// At 05:00 UTC on 2 March 2026 it is still 1 March in Los Angeles.
const auto kInstant = at(2026, 3, 2, 5);
struct Move {
  CalendarStep step;
  int amount;
  Date expected;
};
const Move kMoves[] = {{CalendarStep::days, -1, {2026, 2, 28}},
                       {CalendarStep::months, -1, {2026, 2, 1}},
                       {CalendarStep::days, 0, {2026, 3, 1}}};

// How a child that asked for every move ended.
enum ChildEnd : int { everyDateRightOrThrown = 0, aWrongDate = 1, notReached = 3 };

// In a child forked from this process, which has not used ICU yet, with ICU's allocation number
// `number` failing (alone, or with every one after it): the calendar is the child's first use of
// ICU, so the count starts with ICU's first load of its data. Returns how the child ended; nothing
// when it did not exit (a crash, or still running at the deadline).
std::optional<int> childFailing(long number, bool alone) {
  return cvn::testing::runInChild([&](int) {
    cvn::testing::failICUAllocation(number, !alone);
    int end = everyDateRightOrThrown;
    for (const Move& move : kMoves) {
      try {
        if (!(dateOf(pacificCivilDate(kInstant, move.step, move.amount)) == move.expected)) end = aWrongDate;
      } catch (const std::bad_alloc&) {
      }
    }
    if (end == everyDateRightOrThrown && cvn::testing::icuAllocationsMade() < number) end = notReached;
    return end;
  }).status;
}

// ICU keeps a failed first load of its zone data for the rest of the process: the zone then reads
// as unknown. That is running out of memory, never the UTC day.
TEST(PacificCalendarMemoryTest, AFailedFirstLoadOfTheZoneIsThrownNeverTheUTCDay) {
  ASSERT_EQ(cvn::testing::icuAllocationsMade(), 0)
      << "ICU was used before this test: it must run first in its process";
  for (const bool alone : {true, false}) {
    long number = 1;
    for (;; ++number) {
      ASSERT_LT(number, 100'000) << "the calendar never ends";
      const std::optional<int> end = childFailing(number, alone);
      if (end == notReached) break;
      if (end != everyDateRightOrThrown) {
        ADD_FAILURE() << (alone ? "allocation " : "every allocation from ") << number << " failing: "
                      << (end ? "a wrong date" : "no exit");
        break;
      }
    }
    EXPECT_GT(number, 2) << "ICU made hardly any allocation: is its allocator replaced?";
  }
}

// With ICU's allocation number `first` failing (alone, or with every one after it), on a thread
// of its own (which makes its own zone): each date is right or the call throws std::bad_alloc, and
// once allocations succeed again the same thread gets every date right. Returns false once the run
// made fewer allocations than `first`, so that no later number can fail.
bool runFailing(long first, bool alone) {
  bool reached = false;
  std::thread([&] {
    cvn::testing::failICUAllocation(first, !alone);
    std::optional<Date> got[std::size(kMoves)];
    for (std::size_t i = 0; i < std::size(kMoves); ++i) {
      try {
        got[i] = dateOf(pacificCivilDate(kInstant, kMoves[i].step, kMoves[i].amount));
      } catch (const std::bad_alloc&) {
      }
    }
    cvn::testing::stopFailingICUAllocations();
    reached = cvn::testing::icuAllocationsMade() >= first;
    for (std::size_t i = 0; i < std::size(kMoves); ++i) {
      if (got[i]) {
        EXPECT_EQ(*got[i], kMoves[i].expected) << "move " << i;
      }
      EXPECT_EQ(dateOf(pacificCivilDate(kInstant, kMoves[i].step, kMoves[i].amount)), kMoves[i].expected)
          << "move " << i << ", again";
    }
  }).join();
  return reached;
}

// After the program's start has loaded the zone data, a thread that makes its own zone.
TEST(PacificCalendarMemoryTest, AFailedAllocationIsThrownNeverAWrongDayAndNeverKept) {
  preparePacificCalendar();
  for (const bool alone : {true, false}) {
    long first = 1;
    for (; runFailing(first, alone); ++first) {
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << (alone ? "allocation " : "every allocation from ") << first << " failing";
        return;
      }
    }
    EXPECT_GT(first, 2) << "ICU made hardly any allocation: is its allocator replaced?";
  }
}

}  // namespace
}  // namespace cvn::sales

int main(int argc, char** argv) {
  cvn::testing::replaceICUAllocator();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
