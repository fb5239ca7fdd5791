// The Pacific calendar when ICU runs out of memory. ICU allocates through functions of its own,
// whose failure gives a null pointer or an error status rather than an exception. This program
// replaces them before ICU's first use (so it has a binary of its own) and makes one allocation,
// or every allocation from one on, fail.

#include <gtest/gtest.h>
#include <unicode/uclean.h>
#include <unicode/utypes.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <thread>

#include "core/sales/pacific_calendar.h"

namespace cvn::sales {
namespace {

std::atomic<long> allocations{0};  // made since the count was last reset
std::atomic<long> failingFrom{0};  // the first allocation that fails (counting from 1); 0: none
std::atomic<bool> onlyOne{true};   // only that one fails, or every one after it too

void* allocate(const void*, std::size_t size) {
  const long made = ++allocations;
  const long first = failingFrom.load();
  if (first > 0 && (made == first || (!onlyOne && made > first))) return nullptr;
  return std::malloc(size);
}
void* reallocate(const void*, void* memory, std::size_t size) {
  const long made = ++allocations;
  const long first = failingFrom.load();
  if (first > 0 && (made == first || (!onlyOne && made > first))) return nullptr;
  return std::realloc(memory, size);
}
void release(const void*, void* memory) { std::free(memory); }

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

// With ICU's allocation number `first` failing (alone, or with every one after it), on a thread
// of its own (which makes its own calendar): each date is right or the call throws std::bad_alloc, and once
// allocations succeed again the same thread gets every date right. Returns false once the run
// made fewer allocations than `first`, so that no later number can fail.
bool runFailing(long first, bool alone) {
  bool reached = false;
  std::thread([&] {
    allocations = 0;
    onlyOne = alone;
    failingFrom = first;
    std::optional<Date> got[std::size(kMoves)];
    for (std::size_t i = 0; i < std::size(kMoves); ++i) {
      try {
        got[i] = dateOf(pacificCivilDate(kInstant, kMoves[i].step, kMoves[i].amount));
      } catch (const std::bad_alloc&) {
      }
    }
    failingFrom = 0;
    reached = allocations >= first;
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

// ICU's time zone data is loaded first, by a calendar on another thread: ICU itself keeps a
// failure to load its data for the rest of the process (the zone then reads as unknown, as in an
// installation without it), which no later call can undo.
TEST(PacificCalendarMemoryTest, AFailedAllocationIsThrownNeverAWrongDayAndNeverKept) {
  std::thread([] { (void)pacificCivilDate(kInstant, CalendarStep::days, 0); }).join();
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
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, &cvn::sales::allocate, &cvn::sales::reallocate, &cvn::sales::release, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU's allocator could not be replaced: %s\n", u_errorName(status));
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
