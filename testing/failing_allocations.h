#pragma once
// Running out of memory on demand: while failing is on for a thread, every operator new on that
// thread throws std::bad_alloc (the nothrow forms give null), as when the process has reached its
// memory limit. A test binary that uses this gets the program's operator new and delete replaced
// by ones over malloc and free that ask the thread first. Tests only.

#include <cstddef>

namespace cvn::testing {

// Turns failing on or off for the calling thread. Allocation-free.
void failAllocationsOnThisThread(bool fail);

// Makes the `number`th allocation from now on the calling thread fail (1: the next one), once; with
// `thenKeepFailing`, every later one too, as when the process reaches its memory limit there.
// Allocation-free.
void failAllocationNumber(unsigned long number, bool thenKeepFailing = false);
// Whether the allocation that failAllocationNumber named has come, and failed.
bool numberedAllocationFailed();
// Whether that allocation was a nothrow one (operator new(size, std::nothrow)): the form that an
// allocation function handed to a C library (zlib's zalloc) uses, as it must give null, not throw.
bool numberedAllocationWasNothrow();

// Turns failing off for the calling thread when it goes, whoever turned it on (a transport that a
// command calls, say), so that the test itself can go on.
class AllocationsFailUntilScopeEnd {
 public:
  AllocationsFailUntilScopeEnd() = default;
  ~AllocationsFailUntilScopeEnd() { failAllocationsOnThisThread(false); }
  AllocationsFailUntilScopeEnd(const AllocationsFailUntilScopeEnd&) = delete;
  AllocationsFailUntilScopeEnd& operator=(const AllocationsFailUntilScopeEnd&) = delete;
};

// While it lives, the next operator new of at least `bytes`, on whichever thread asks first, fails
// once, as when the process can no longer get a block that large; every allocation before and
// after it succeeds. Reaches work on threads a test does not control (a worker's file read, say).
// Allocation-free. One at a time.
class NextLargeAllocationFails {
 public:
  explicit NextLargeAllocationFails(std::size_t bytes);
  ~NextLargeAllocationFails();
  NextLargeAllocationFails(const NextLargeAllocationFails&) = delete;
  NextLargeAllocationFails& operator=(const NextLargeAllocationFails&) = delete;

  // Whether the allocation has failed by now.
  bool struck() const;
};

}  // namespace cvn::testing
