#include "core/platform/thread_start.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include "core/platform/thread_start_internal.h"

namespace cvn::platform {

namespace {

// Set only by tests; without a limit a start costs one relaxed load.
std::atomic<bool> limited{false};
std::mutex limitMutex;
int startsAllowed = 0;   // guarded by limitMutex
int startsToRefuse = 0;  // guarded by limitMutex
int startsRefused = 0;   // guarded by limitMutex

}  // namespace

void checkThreadStart() {
  if (!limited.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(limitMutex);
  if (startsAllowed > 0) {
    --startsAllowed;
    return;
  }
  if (startsToRefuse == 0) return;
  --startsToRefuse;
  ++startsRefused;
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

ThreadStartLimit::ThreadStartLimit(int allowed, int refused) {
  std::lock_guard lock(limitMutex);
  startsAllowed = allowed;
  startsToRefuse = refused;
  startsRefused = 0;
  limited = true;
}

ThreadStartLimit::~ThreadStartLimit() {
  std::lock_guard lock(limitMutex);
  limited = false;
}

int ThreadStartLimit::refusedSoFar() const {
  std::lock_guard lock(limitMutex);
  return startsRefused;
}

}  // namespace cvn::platform
