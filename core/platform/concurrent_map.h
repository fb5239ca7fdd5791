#pragma once
// concurrentMap: maps a list through blocking work in consecutive batches of at most `limit`
// elements, each batch on its own threads and awaited whole before the next starts, with the
// results in input order. Thread-safe as long as `transform` is; throws the first exception a
// transform threw (after its whole batch has finished). A process limit does not fail it: what no
// thread can be started for runs on the calling thread.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/platform/thread_start.h"

namespace cvn::platform {

// Calls `transform(element, stop)` for every element of `items` and returns the results, the
// result of items[i] at position i.
//
// - The elements run in batches of `limit` (a limit below 1 counts as 1): all transforms of a batch
//   start together, and the next batch starts only when every transform of the previous one has
//   returned. One slow element therefore holds back the next batch; that is the bound.
// - Each transform gets a stop token that is stopped when `stop` is, or when a transform of the
//   call threw. Batches started after a cancellation still run, their transforms see the token
//   already stopped and report that through their result (or by throwing CancellationError).
// - When a transform throws, the other transforms of its batch are asked to stop, the batch is
//   awaited whole, no further batch starts, and the first exception thrown is rethrown.
// - When a thread cannot be started (a process limit, or no memory for one), the transforms of the
//   batch that have no thread yet run on the calling thread, one after another, while those that
//   got a thread run on; each element is still transformed exactly once, and the next batch tries
//   threads again. The bound holds: the calling thread stands in for the threads that did not start.
// - An empty list returns at once without calling `transform`.
template <class T, class Transform>
auto concurrentMap(const std::vector<T>& items, int limit, Transform transform, std::stop_token stop)
    -> std::vector<std::remove_cvref_t<std::invoke_result_t<Transform&, const T&, std::stop_token>>> {
  using Result = std::remove_cvref_t<std::invoke_result_t<Transform&, const T&, std::stop_token>>;
  static_assert(!std::is_void_v<Result>, "concurrentMap needs a transform that returns a value");

  const std::size_t n = items.size();
  std::vector<Result> results;
  results.reserve(n);
  if (n == 0) return results;
  const std::size_t batchSize = static_cast<std::size_t>(std::max(limit, 1));

  // The children's token: stopped by the caller's token or by the first failing transform.
  std::stop_source childStop;
  std::stop_callback forwardStop(stop, [&childStop] { childStop.request_stop(); });

  std::mutex errorMutex;
  std::exception_ptr firstError;

  for (std::size_t start = 0; start < n; start += batchSize) {
    const std::size_t end = std::min(start + batchSize, n);
    std::vector<std::optional<Result>> batch(end - start);
    auto run = [&](std::size_t index) {
      try {
        batch[index - start].emplace(transform(items[index], childStop.get_token()));
      } catch (...) {
        {
          std::lock_guard lock(errorMutex);
          if (!firstError) firstError = std::current_exception();
        }
        childStop.request_stop();
      }
    };

    std::vector<std::thread> threads;
    std::size_t next = start;  // the first element without a thread
    try {
      threads.reserve(end - start);  // so that keeping a started thread cannot fail
      for (; next < end; ++next) threads.push_back(startThread(run, next));
    } catch (...) {
      // No thread for the rest of the batch: this thread runs it below.
    }
    for (std::size_t i = next; i < end; ++i) run(i);
    for (auto& thread : threads) thread.join();

    if (firstError) std::rethrow_exception(firstError);
    for (auto& result : batch) results.push_back(std::move(*result));
  }
  return results;
}

}  // namespace cvn::platform
