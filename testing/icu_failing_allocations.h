#pragma once
// Running out of memory inside ICU on demand. ICU allocates through the program's functions
// (platform::routeICUMemory), whose failure gives a null pointer or an error status rather than an
// exception; this puts a counting fault into them, which stays when a program sets them again
// (cli::main does). The count is the process's, whichever thread allocates. Tests only.

#include <functional>
#include <optional>
#include <string>

namespace cvn::testing {

// Routes ICU's memory through the program's functions and puts the counting fault into them.
void replaceICUAllocator();

// Starts the count again from 0 and makes ICU's allocation number `number` from now fail (1: the
// next one), once; with `thenKeepFailing`, every later one too. 0 makes none fail.
void failICUAllocation(long number, bool thenKeepFailing = false);

// Lets every later ICU allocation succeed; the count goes on.
void stopFailingICUAllocations();

// ICU's allocations since the count last started again (since replaceICUAllocator, before the
// first failICUAllocation).
long icuAllocationsMade();

// Runs `call` with each of its ICU allocations failing in turn, alone and then with every later
// one, each time on a thread of its own and then once more on that thread with nothing failing:
// a test failure unless every answer is the one `call` gives with nothing failing or
// std::bad_alloc (never another answer), and the answer once allocations succeed is right again
// (nothing that failed was kept). Also a failure when `call` makes no ICU allocation.
void expectFailedAllocationsThrownNeverAnotherAnswer(const std::function<std::string()>& call);

// The same, one allocation failing at a time, for a call inside which ICU itself can crash when an
// allocation fails (its first-time set-up of a service): each failing run, with the run after it,
// in a child forked from this process. A child that crashes is ICU's own and counts for nothing;
// at least one must reach its end.
void expectFailedAllocationsThrownNeverAnotherAnswerInChildren(const std::function<std::string()>& call);

// How a child forked from this process ran: what it wrote to the pipe it was given, and its exit
// status; no status when it was killed by a signal or had not ended by the deadline.
struct ChildRun {
  std::optional<int> status;
  std::string out;
};
ChildRun runInChild(const std::function<int(int pipe)>& body);

// Writes all of `text` to `pipe` (in a child).
void writeAll(int pipe, const std::string& text);

}  // namespace cvn::testing
