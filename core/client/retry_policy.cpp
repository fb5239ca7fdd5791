/*
 * Builds the two ready-made policies, which differ only in how a pause is taken.
 */
#include "core/client/retry_policy.h"

namespace cvn::client {

RetryPolicy RetryPolicy::standard() { return RetryPolicy{}; }

RetryPolicy RetryPolicy::immediate() {
  RetryPolicy policy;
  policy.sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
  return policy;
}

}  // namespace cvn::client
