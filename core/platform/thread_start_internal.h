#pragma once
// Tests: makes startThread fail as a process limit would, without one. Thread-safe; one object at
// a time.

#include <limits>

namespace cvn::platform {

// For the life of the object, of the thread starts from now on the first `allowed` go ahead, the
// `refused` after them throw std::system_error (resource_unavailable_try_again), and any later
// ones go ahead again.
class ThreadStartLimit {
 public:
  explicit ThreadStartLimit(int allowed, int refused = std::numeric_limits<int>::max());
  ~ThreadStartLimit();
  ThreadStartLimit(const ThreadStartLimit&) = delete;
  ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;

  // The starts refused so far.
  int refusedSoFar() const;
};

}  // namespace cvn::platform
