#pragma once
// SerialWorker: one background thread that runs a view's blocking calls (keychain reads and
// writes, which may wait on an unlock prompt) one after the other, in the order they were posted,
// and hands each result back to the GUI thread while the view lives. Post from the GUI thread.
//
// The worker owns its thread. Destroying it drops the jobs not started yet, fires the stop token
// of the job under way and joins the thread: it waits for that one job, which the worker's jobs
// keep short (a keychain call is a D-Bus round trip to the local Secret Service, ended by the
// bus's call time-out or by the user's answer to an unlock prompt it shows). A job stopped that
// way delivers no result.
//
// Running out of memory: post and runAlone never throw. A job that cannot be made or queued (no
// memory for its copies) tells `finish` so, later, on the GUI thread (tellLater), as
// runInBackground tells a work that cannot start; `finish` must take a failed outcome even from a
// work that never throws.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "app/model/background.h"
#include "app/model/outcome.h"

namespace cvn::app {

class SerialWorker {
 public:
  SerialWorker() : thread_([this](std::stop_token stop) { loop(stop); }) {}
  ~SerialWorker() {
    std::deque<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(jobs_);
    }
    thread_.request_stop();  // wakes the loop and fires the token of the job under way
    thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Runs `work(stop)` after every earlier job, then `finish(outcome)` on `context`'s thread unless
  // `context` is gone by then. `stop` fires when the worker is destroyed or when `cancel` does.
  template <class T, class Work, class Finish>
  void post(QObject* context, Work work, Finish finish, std::stop_token cancel = {}) noexcept {
    try {
      // `finish` is copied, so that it is still at hand should the job not be queued.
      auto job = makeJob<T>(context, std::move(work), Finish(finish), cancel);
      std::lock_guard lock(mutex_);
      if (closed_) return;
      jobs_.emplace_back(std::move(job));
      ready_.notify_one();
    } catch (...) {
      tellFailure<T>(context, std::move(finish), std::move(cancel));
    }
  }

  // The same for a long call that must not hold up the queue (a child process, a network call):
  // runs at once through runInBackground, so on Qt's global pool, which the application stops and
  // waits for as it ends; `stop` fires when `cancel` does or when the application ends. Call it on
  // the GUI thread.
  template <class T, class Work, class Finish>
  static void runAlone(QObject* context, Work work, Finish finish, std::stop_token cancel = {}) noexcept {
    try {
      Done<T> done(context, [finish = Finish(finish), cancel](const Outcome<T>& outcome) mutable {
        if (!cancel.stop_requested()) finish(outcome);
      });
      runInBackground<T>(cancel, std::move(work), std::move(done));
    } catch (...) {
      tellFailure<T>(context, std::move(finish), std::move(cancel));
    }
  }

 private:
  using Job = std::function<void(std::stop_token)>;

  // Tells `finish` the exception being handled, later, on the GUI thread, unless `context` is gone
  // or `cancel` has fired by then. In a catch handler only. The guard of `context` is made now:
  // should even that fail, the program ends.
  template <class T, class Finish>
  static void tellFailure(QObject* context, Finish&& finish, std::stop_token cancel) noexcept {
    tellLater([guard = QPointer<QObject>(context), finish = std::forward<Finish>(finish), cancel = std::move(cancel),
               error = std::current_exception()]() mutable {
      if (!guard.isNull() && !cancel.stop_requested()) finish(Outcome<T>::failure(error));
    });
  }

  template <class T, class Work, class Finish>
  static Job makeJob(QObject* context, Work work, Finish finish, std::stop_token cancel) {
    QPointer<QObject> guard(context);
    return [guard = std::move(guard), work = std::move(work), finish = std::move(finish),
            cancel = std::move(cancel)](std::stop_token all) mutable {
      std::stop_source source;
      std::stop_callback byWorker(all, [&source] { source.request_stop(); });
      std::stop_callback byCaller(cancel, [&source] { source.request_stop(); });
      auto outcome = std::make_shared<Outcome<T>>(Outcome<T>::of([&] { return work(source.get_token()); }));
      if (source.stop_requested()) return;
      // Delivered through the application object, which outlives every view; whether the view
      // still lives is asked on the GUI thread only.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard = std::move(guard), finish = std::move(finish), outcome, cancel]() mutable {
            if (!guard.isNull() && !cancel.stop_requested()) finish(*outcome);
          },
          Qt::QueuedConnection);
    };
  }

  void loop(std::stop_token stop) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(stop);
    }
  }

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::jthread thread_;  // last: starts once the members above exist
};

}  // namespace cvn::app
