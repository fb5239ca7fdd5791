#pragma once
// How ASCClient repeats a read that met a rate limit, a server error or no answer: a plain value
// holding the numbers and the pause function, so tests pass a pause that returns at once.
// Copyable and thread-safe to share; the pause throws cvn::platform::CancellationError when cut short.

#include <chrono>
#include <functional>
#include <string>

#include "core/platform/cancellation.h"

namespace cvn::client {

// What a retried read is about to do: wait `pause`, then make attempt `nextAttempt` of at most
// `maxAttempts` of `method` `path`, because of `reason` (the failure or the status).
struct RetryNotice {
  std::string method;
  std::string path;
  int nextAttempt = 0;
  int maxAttempts = 0;
  std::chrono::nanoseconds pause{};
  std::string reason;
};

struct RetryPolicy {
  // The most attempts one read may make, the first included.
  int maxAttempts = 5;
  // The first pause after a 429 answer; doubled with every attempt already made.
  std::chrono::nanoseconds rateLimitDelay = std::chrono::seconds(15);
  // The first pause after a 5xx answer or no answer; doubled likewise.
  std::chrono::nanoseconds serverErrorDelay = std::chrono::seconds(2);
  // How a pause is taken. Must wake and throw CancellationError when the stop token fires.
  platform::SleepFunction sleep = platform::sleepFor;
  // Told before each pause, so that a program can say why it waits; may be called from several
  // threads at once. Empty: nobody is told.
  std::function<void(const RetryNotice&)> notice;

  // 5 attempts, 15 s / 2 s, pauses on the monotonic clock that cancellation cuts short (the
  // same as a default-made policy).
  static RetryPolicy standard();
  // The same numbers with pauses that return at once and never fail.
  static RetryPolicy immediate();
};

}  // namespace cvn::client
