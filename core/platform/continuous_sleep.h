#pragma once
// A pause on the clock that keeps counting while the computer is suspended (CLOCK_BOOTTIME), so
// that a wait of ten minutes ends ten minutes of wall time later even across a suspend; the
// pause the desktop program gives the change-set applier. Thread-safe.

#include <chrono>
#include <stop_token>

namespace cvn::platform {

// Like sleepFor: returns after `duration` (with no tolerance requested), or throws
// CancellationError as soon as `stop` is requested. A non-positive duration only checks `stop`.
void sleepOnContinuousClock(std::chrono::nanoseconds duration, const std::stop_token& stop);

}  // namespace cvn::platform
