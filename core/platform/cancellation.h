#pragma once
// Cancellation of blocking work. Every operation that may block takes a std::stop_token as its
// last parameter and passes it down; when the token is stopped the operation throws
// CancellationError. No layer wraps, logs or retries a CancellationError: it always travels up
// unchanged. Thread-safe.

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>

namespace cvn::platform {

class CancellationError final : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

// Throws CancellationError when `stop` has been requested.
void throwIfCancelled(const std::stop_token& stop);

// Sleeps for `duration` or until `stop` is requested, whichever comes first; throws
// CancellationError when woken by `stop`. A non-positive duration only checks `stop`.
void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop);

// A sleep that can be replaced in tests so that nobody waits for real time.
using SleepFunction = std::function<void(std::chrono::nanoseconds, const std::stop_token&)>;

}  // namespace cvn::platform
