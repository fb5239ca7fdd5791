#include "core/platform/cancellation.h"

#include <condition_variable>
#include <mutex>

namespace cvn::platform {

void throwIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop) {
  throwIfCancelled(stop);
  if (duration <= std::chrono::nanoseconds::zero()) return;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Returns early only when the stop is requested: there is no other notifier.
  wake.wait_for(lock, stop, duration, [] { return false; });
  throwIfCancelled(stop);
}

}  // namespace cvn::platform
