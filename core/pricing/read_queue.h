#pragma once
// ReadQueue: one work queue for the reads of a planning run. A read is posted as soon as its
// inputs exist (also from inside another read) and starts as soon as one of the queue's slots is
// free: no batches, so one slow read holds back nothing but itself. Thread-safe. The first read
// that throws stops the queue: its stop token fires, reads not yet started are dropped, and wait()
// rethrows that exception once the running reads have returned. The destructor stops the queue and
// waits until none of its workers runs any more; nothing of the queue outlives it.
//
// Where no worker can be started (a process limit), wait() runs the queued reads on the calling
// thread, one after another; workers already running take their share as before.
//
// The workers are threads of one process-wide pool, kept parked for a while after their queue has
// gone: a run starts its reads without creating (and ends them without tearing down) a thread per
// slot, which cost more than the run's own work when it is served from the ladder cache.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace cvn::pricing {

class ReadQueue {
 public:
  using Read = std::function<void(std::stop_token)>;

  // At most `slots` reads at once (a value below 1 counts as 1); `stop` cancels them all.
  ReadQueue(std::size_t slots, std::stop_token stop);
  ~ReadQueue();
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  // Queues `read`; it gets the queue's stop token. Dropped when the queue has stopped.
  void post(Read read);
  // Blocks until no read is queued or running (running them itself while the queue has no
  // worker); rethrows the first exception a read threw.
  void wait();

 private:
  void work();
  // Runs the first queued read with `lock` released, and files its failure.
  void runFirstQueued(std::unique_lock<std::mutex>& lock);

  const std::size_t slots_;
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Read> queued_;
  std::size_t running_ = 0;
  std::size_t idle_ = 0;
  std::size_t workers_ = 0;  // pool threads working for the queue
  bool closing_ = false;
  std::exception_ptr error_;
};

}  // namespace cvn::pricing
