#pragma once
// Test doubles for time: a clock that moves only when told to, and a pause function that records
// the pauses it was asked for and returns at once (optionally running a hook, to block or cancel).
// Both are thread-safe and must outlive the functions they hand out.

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "core/platform/cancellation.h"

namespace cvn::testing {

class ManualClock {
 public:
  using time_point = std::chrono::system_clock::time_point;

  explicit ManualClock(time_point start = time_point(std::chrono::seconds(1'700'000'000))) : now_(start) {}

  time_point now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }
  void set(time_point to) {
    std::lock_guard lock(mutex_);
    now_ = to;
  }
  // A clock function for the code under test.
  std::function<time_point()> function() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  time_point now_;
};

class RecordingSleep {
 public:
  using Hook = std::function<void(std::chrono::nanoseconds, const std::stop_token&)>;

  // Runs on every pause, after it is recorded and without the lock held; may block or throw.
  void onSleep(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Forgets the recorded pauses and the hook.
  void clear() {
    std::lock_guard lock(mutex_);
    pauses_.clear();
    hook_ = nullptr;
  }
  std::vector<std::chrono::nanoseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  // A pause function for the code under test.
  platform::SleepFunction function() {
    return [this](std::chrono::nanoseconds duration, const std::stop_token& stop) {
      Hook hook;
      {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration);
        hook = hook_;
      }
      if (hook) hook(duration, stop);
    };
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> pauses_;
  Hook hook_;
};

}  // namespace cvn::testing
