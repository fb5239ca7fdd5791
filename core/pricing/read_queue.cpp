#include "core/pricing/read_queue.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/platform/cancellation.h"

namespace cvn::pricing {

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
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queued_.clear();
  }
  stop_.request_stop();
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ReadQueue::post(Read read) {
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested() || closing_) return;
    queued_.push_back(std::move(read));
    if (idle_ == 0 && threads_.size() < slots_) {
      try {
        threads_.emplace_back([this] { work(); });
        return;
      } catch (const std::system_error&) {
        // No thread for it: the threads that run take it; with none at all the run fails.
        if (threads_.empty()) {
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
    if (closing_) return;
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
}

void ReadQueue::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && running_ == 0; });
  if (error_) std::rethrow_exception(error_);
  // Stopped from outside before a read could notice.
  if (stop_.stop_requested()) throw platform::CancellationError();
}

}  // namespace cvn::pricing
