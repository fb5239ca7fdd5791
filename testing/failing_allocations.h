#pragma once
// Running out of memory on demand: while failing is on for a thread, every operator new on that
// thread throws std::bad_alloc (the nothrow forms give null), as when the process has reached its
// memory limit. A test binary that uses this gets the program's operator new and delete replaced
// by ones over malloc and free that ask the thread first. Tests only.

namespace cvn::testing {

// Turns failing on or off for the calling thread. Allocation-free.
void failAllocationsOnThisThread(bool fail);

// Turns failing off for the calling thread when it goes, whoever turned it on (a transport that a
// command calls, say), so that the test itself can go on.
class AllocationsFailUntilScopeEnd {
 public:
  AllocationsFailUntilScopeEnd() = default;
  ~AllocationsFailUntilScopeEnd() { failAllocationsOnThisThread(false); }
  AllocationsFailUntilScopeEnd(const AllocationsFailUntilScopeEnd&) = delete;
  AllocationsFailUntilScopeEnd& operator=(const AllocationsFailUntilScopeEnd&) = delete;
};

}  // namespace cvn::testing
