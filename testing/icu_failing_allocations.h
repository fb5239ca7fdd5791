#pragma once
// Running out of memory inside ICU on demand. ICU allocates through functions of its own, whose
// failure gives a null pointer or an error status rather than an exception; they can be replaced
// only before ICU's first use, so a test that makes them fail has a program of its own, whose main
// calls replaceICUAllocator() first. The count is the process's, whichever thread allocates.
// Tests only.

namespace cvn::testing {

// Puts the counting allocator in place of ICU's. Returns false (with the reason on standard
// error) when ICU has already been used.
bool replaceICUAllocator();

// Starts the count again from 0 and makes ICU's allocation number `number` from now fail (1: the
// next one), once; with `thenKeepFailing`, every later one too. 0 makes none fail.
void failICUAllocation(long number, bool thenKeepFailing = false);

// Lets every later ICU allocation succeed; the count goes on.
void stopFailingICUAllocations();

// ICU's allocations since the count last started again (since the process started, before the
// first failICUAllocation).
long icuAllocationsMade();

}  // namespace cvn::testing
