#include "core/pricing/read_queue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/cancellation.h"
#include "core/platform/thread_start.h"

namespace cvn::pricing {

namespace {

// Threads that run jobs and then wait for the next one; a thread left without a job for a minute
// ends, and is joined by the next call or when the pool goes. The pool goes with the program's
// statics: it wakes its parked threads and joins every one (no job runs by then, as every queue
// waits for its workers before it goes). Thread-safe.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool pool;
    return pool;
  }

  ~WorkerPool() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    std::vector<std::thread> threads = std::move(threads_);
    lock.unlock();
    for (std::thread& thread : threads) thread.join();
  }

  // Runs `job` on a parked thread, or on a new one. Throws what starting a thread throws
  // (std::system_error, std::bad_alloc) when there is none.
  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    joinEnded();
    jobs_.push_back(std::move(job));
    // Each parked thread takes one job when it wakes: enough of them for every job waiting?
    if (parked_ >= jobs_.size()) {
      wake_.notify_one();
      return;
    }
    try {
      // So that keeping the started thread cannot fail, nor can the thread's filing of its end.
      threads_.reserve(threads_.size() + 1);
      ended_.reserve(threads_.size() + 1);
      threads_.push_back(platform::startThread([this] { serve(); }));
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
      const bool woken = wake_.wait_for(lock, kParkedFor, [&] { return closing_ || !jobs_.empty(); });
      --parked_;
      if (!woken || jobs_.empty()) break;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    // Nothing of the pool is touched after this: the thread only returns. Room was made when the
    // thread started (there is one place for each thread), so this asks for no memory: a thread
    // may end while no allocation succeeds.
    ended_.push_back(std::this_thread::get_id());
  }

  // Joins the threads that ended for want of work (each has left serve() or is about to).
  void joinEnded() {
    for (const std::thread::id id : ended_) {
      const auto found = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
      if (found == threads_.end()) continue;
      found->join();
      threads_.erase(found);
    }
    ended_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t parked_ = 0;
  bool closing_ = false;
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
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested() || closing_) return;
    queued_.push_back(std::move(read));
    // Each idle worker takes one queued read: more reads than that want another worker, also
    // while some idle (a burst posted after a quiet spell would otherwise queue behind them).
    if (queued_.size() > idle_ && workers_ < slots_) {
      try {
        WorkerPool::shared().run([this] { work(); });
        ++workers_;
      } catch (...) {
        // No thread for it (a process limit): the workers that run take it, and with none at
        // all wait() runs the reads on the calling thread.
      }
    }
  }
  changed_.notify_all();
}

void ReadQueue::runFirstQueued(std::unique_lock<std::mutex>& lock) {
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
  lock.lock();
  if (failure) {
    // Filed before the other reads are asked to stop: a read ended by that stop must not be
    // taken for the first failure.
    if (!error_) error_ = failure;
    queued_.clear();
    lock.unlock();
    stop_.request_stop();  // outside the lock: stop callbacks of running reads may post
    lock.lock();
  }
  --running_;
  changed_.notify_all();
}

void ReadQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
    --idle_;
    if (closing_) break;
    runFirstQueued(lock);
  }
  --workers_;
  changed_.notify_all();
}

void ReadQueue::wait() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // No worker could be started: the reads run here, one after another.
    if (workers_ == 0 && !queued_.empty()) {
      runFirstQueued(lock);
      continue;
    }
    if (queued_.empty() && running_ == 0) break;
    changed_.wait(lock);
  }
  if (error_) std::rethrow_exception(error_);
  // Stopped from outside before a read could notice.
  if (stop_.stop_requested()) throw platform::CancellationError();
}

}  // namespace cvn::pricing
