#pragma once
// SerialWorker: one background thread that runs a view's blocking calls (keychain reads and
// writes, which may wait on an unlock prompt) one after the other, in the order they were posted,
// and hands each result back to the GUI thread while the view lives. Destroying the worker never
// waits: the job under way finishes on its own, later jobs are dropped, and no result is
// delivered any more. Post from the GUI thread.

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

#include "app/model/outcome.h"

namespace cvn::app {

class SerialWorker {
 public:
  SerialWorker() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { loop(*state); }).detach();
  }
  ~SerialWorker() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->stop.request_stop();
    state_->jobs.clear();
    state_->ready.notify_all();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Runs `work(stop)` after every earlier job, then `finish(outcome)` on `context`'s thread unless
  // `context` is gone by then. `stop` fires when the worker is destroyed or when `cancel` does.
  template <class T, class Work, class Finish>
  void post(QObject* context, Work work, Finish finish, std::stop_token cancel = {}) {
    auto job = makeJob<T>(context, std::move(work), std::move(finish), std::move(cancel));
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->jobs.emplace_back(std::move(job));
    state_->ready.notify_one();
  }

  // The same for a long call that must not hold up the queue (a child process, a network call):
  // runs at once on a thread of its own; `stop` fires only when `cancel` does.
  template <class T, class Work, class Finish>
  static void runAlone(QObject* context, Work work, Finish finish, std::stop_token cancel = {}) {
    std::thread([job = makeJob<T>(context, std::move(work), std::move(finish), std::move(cancel))]() mutable {
      job(std::stop_token());
    }).detach();
  }

 private:
  template <class T, class Work, class Finish>
  static std::function<void(std::stop_token)> makeJob(QObject* context, Work work, Finish finish,
                                                      std::stop_token cancel) {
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

  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void(std::stop_token)>> jobs;
    std::stop_source stop;
    bool closed = false;
  };

  static void loop(State& state) {
    for (;;) {
      std::function<void(std::stop_token)> job;
      {
        std::unique_lock lock(state.mutex);
        state.ready.wait(lock, [&] { return state.closed || !state.jobs.empty(); });
        if (state.closed) return;
        job = std::move(state.jobs.front());
        state.jobs.pop_front();
      }
      job(state.stop.get_token());
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace cvn::app
