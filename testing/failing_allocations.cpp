#include "testing/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace cvn::testing {
namespace {

thread_local bool failing = false;
thread_local unsigned long allocationsBeforeFailure = 0;  // 0: none is numbered
thread_local bool keepFailingAfterIt = false;
thread_local bool numberedFailed = false;
thread_local bool numberedNothrow = false;
// The size from which the next allocation fails; 0 when none is to fail.
std::atomic<std::size_t> largeFailsFrom{0};
std::atomic<bool> largeStruck{false};

bool takesLargeFailure(std::size_t size) {
  std::size_t from = largeFailsFrom.load(std::memory_order_relaxed);
  if (from == 0 || size < from || !largeFailsFrom.compare_exchange_strong(from, 0)) return false;
  largeStruck = true;
  return true;
}

// Whether this allocation is the numbered one of this thread.
bool takesNumberedFailure(bool nothrow) {
  if (allocationsBeforeFailure == 0 || --allocationsBeforeFailure > 0) return false;
  numberedFailed = true;
  numberedNothrow = nothrow;
  failing = keepFailingAfterIt;
  return true;
}

void* allocate(std::size_t size, bool nothrow) {
  if (failing || takesNumberedFailure(nothrow) || takesLargeFailure(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  void* memory = allocate(size, false);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void failAllocationsOnThisThread(bool fail) { failing = fail; }

void failAllocationNumber(unsigned long number, bool thenKeepFailing) {
  allocationsBeforeFailure = number;
  keepFailingAfterIt = thenKeepFailing;
  numberedFailed = false;
  numberedNothrow = false;
}

bool numberedAllocationFailed() { return numberedFailed; }

bool numberedAllocationWasNothrow() { return numberedFailed && numberedNothrow; }

NextLargeAllocationFails::NextLargeAllocationFails(std::size_t bytes) {
  largeStruck = false;
  largeFailsFrom = bytes == 0 ? 1 : bytes;
}

NextLargeAllocationFails::~NextLargeAllocationFails() { largeFailsFrom = 0; }

bool NextLargeAllocationFails::struck() const { return largeStruck; }

}  // namespace cvn::testing

// The replacements. Every form is replaced, so that memory from malloc is always given back to
// free, also where a sanitizer's runtime would otherwise pair them with its own.
void* operator new(std::size_t size) { return cvn::testing::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return cvn::testing::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return cvn::testing::allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return cvn::testing::allocate(size, true); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
