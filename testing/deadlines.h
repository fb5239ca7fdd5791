#pragma once
// How long a test waits for a condition before it fails. Waits are condition-based: a deadline is
// never a pause, only the point at which a wait gives up. A build with AddressSanitizer or
// UndefinedBehaviorSanitizer (`make sanitize`) runs several times slower, so there every deadline
// is ten times as long: a wait that runs out there means a fault, not a slow machine.

namespace cvn::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kDeadlineFactor = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr int kDeadlineFactor = 10;
#else
inline constexpr int kDeadlineFactor = 1;
#endif
#else
inline constexpr int kDeadlineFactor = 1;
#endif

// `milliseconds` as this build's deadline.
constexpr int deadline(int milliseconds) { return milliseconds * kDeadlineFactor; }

// The deadline of a wait for work in the background to end: 10 s (100 s under sanitizers).
inline constexpr int kWaitMilliseconds = deadline(10'000);

}  // namespace cvn::testing
