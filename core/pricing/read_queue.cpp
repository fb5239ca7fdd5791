#include "core/pricing/read_queue.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/platform/cancellation.h"

namespace cvn::pricing {

namespace {

// Threads that run jobs and then wait for the next one; a thread left without a job for a minute
// ends. Thread-safe.
class WorkerPool {
 public:
  // Never destroyed: parked threads may still wait on it while the program exits.
  static WorkerPool& shared() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
  }

  // Runs `job` on a parked thread, or on a new one. Throws std::system_error when no thread starts.
  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Each parked thread takes one job when it wakes: enough of them for every job waiting?
    if (parked_ >= jobs_.size()) {
      wake_.notify_one();
      return;
    }
    try {
      std::thread([this] { serve(); }).detach();
    } catch (...) {
      jobs_.pop_back();
      throw;
    }
  }

 private:
  static constexpr std::chrono::seconds kParkedFor{60};

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++parked_;
      const bool woken = wake_.wait_for(lock, kParkedFor, [&] { return !jobs_.empty(); });
      --parked_;
      if (!woken) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t parked_ = 0;
};

}  // namespace

ReadQueue::ReadQueue(std::size_t slots, std::stop_token stop) : slots_(std::max<std::size_t>(slots, 1)) {
  forward_.emplace(std::move(stop), std::function<void()>([this] {
                     stop_.request_stop();
                     std::lock_guard lock(mutex_);
                     queued_.clear();
                     changed_.notify_all();
                   }));
}

ReadQueue::~ReadQueue() {
  forward_.reset();
  std::unique_lock lock(mutex_);
  closing_ = true;
  queued_.clear();
  lock.unlock();
  stop_.request_stop();
  lock.lock();
  changed_.notify_all();
  // A worker leaves the queue under the lock and touches nothing of it after.
  changed_.wait(lock, [&] { return workers_ == 0; });
}

void ReadQueue::post(Read read) {
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested() || closing_) return;
    queued_.push_back(std::move(read));
    if (idle_ == 0 && workers_ < slots_) {
      try {
        WorkerPool::shared().run([this] { work(); });
        ++workers_;
        return;
      } catch (const std::system_error&) {
        // No thread for it: the workers that run take it; with none at all the run fails.
        if (workers_ == 0) {
          if (!error_) error_ = std::current_exception();
          queued_.clear();
          failed = true;
        }
      }
    }
  }
  // Outside the lock: stop callbacks of running reads may post.
  if (failed) stop_.request_stop();
  changed_.notify_all();
}

void ReadQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
    --idle_;
    if (closing_) break;
    Read read = std::move(queued_.front());
    queued_.pop_front();
    ++running_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      read(stop_.get_token());
    } catch (...) {
      failure = std::current_exception();
    }
    read = nullptr;  // its captures go before the queue may count it done
    if (failure) stop_.request_stop();  // outside the lock: stop callbacks of running reads may post
    lock.lock();
    --running_;
    if (failure) {
      if (!error_) error_ = failure;
      queued_.clear();
    }
    changed_.notify_all();
  }
  --workers_;
  changed_.notify_all();
}

void ReadQueue::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && running_ == 0; });
  if (error_) std::rethrow_exception(error_);
  // Stopped from outside before a read could notice.
  if (stop_.stop_requested()) throw platform::CancellationError();
}

}  // namespace cvn::pricing
