#include "testing/icu_failing_allocations.h"

#include <unicode/uclean.h>
#include <unicode/utypes.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace cvn::testing {
namespace {

std::atomic<long> made{0};         // since the count last started again
std::atomic<long> failingFrom{0};  // the allocation that fails (counting from 1); 0: none
std::atomic<bool> keepFailing{false};

bool fails() {
  const long number = ++made;
  const long first = failingFrom.load();
  return first > 0 && (number == first || (keepFailing && number > first));
}

void* allocate(const void*, std::size_t size) { return fails() ? nullptr : std::malloc(size); }
void* reallocate(const void*, void* memory, std::size_t size) {
  return fails() ? nullptr : std::realloc(memory, size);
}
void release(const void*, void* memory) { std::free(memory); }

}  // namespace

bool replaceICUAllocator() {
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, &allocate, &reallocate, &release, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU's allocator could not be replaced: %s\n", u_errorName(status));
    return false;
  }
  return true;
}

void failICUAllocation(long number, bool thenKeepFailing) {
  failingFrom = 0;
  made = 0;
  keepFailing = thenKeepFailing;
  failingFrom = number;
}

void stopFailingICUAllocations() { failingFrom = 0; }

long icuAllocationsMade() { return made.load(); }

}  // namespace cvn::testing
