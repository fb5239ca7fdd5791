#pragma once
// ModelWork: the background work of one part of the application state. `run` hands `work` to the
// shared runInBackground (Qt's global pool) with a token that fires when the caller's does, when
// the part goes or when the application ends; `finish` then runs on the GUI thread unless the part is gone by then, so a late
// result for a destroyed part is dropped. `later` calls a function on the GUI thread later (never
// now), while the part lives: how operations that end without core work still report through the
// event loop, like the others. `start` wraps an operation's whole start (its own copies, then run
// or later), so that one that cannot start for want of memory says so, later, as a work that could
// not start does. Owned by its part, on the GUI thread.

#include <exception>
#include <stop_token>
#include <utility>

#include <QMetaObject>
#include <QObject>

#include "app/model/background.h"
#include "app/model/outcome.h"

namespace cvn::app {

class ModelWork {
 public:
  explicit ModelWork(QObject* owner) : owner_(owner) {}
  // Cancels the work under way; its results reach nobody.
  ~ModelWork() { stop_.request_stop(); }
  ModelWork(const ModelWork&) = delete;
  ModelWork& operator=(const ModelWork&) = delete;

  // Starts an operation: `begin(done)` makes what its work needs and ends in run() or later(),
  // which hand `done` on; nothing follows them. Should `begin` throw (no memory for a copy, say),
  // nothing has started: `failed(error, done)` runs later, on the GUI thread, unless the part is
  // gone by then; without `failed`, `done` is told the error.
  template <class T, class Begin, class Failed>
  void start(Done<T> done, Begin&& begin, Failed failed) noexcept {
    try {
      std::forward<Begin>(begin)(Done<T>(done));
    } catch (...) {
      tellLater([part = stop_.get_token(), failed = std::move(failed), done = std::move(done),
                 error = std::current_exception()] {
        if (!part.stop_requested()) failed(error, done);
      });
    }
  }
  template <class T, class Begin>
  void start(Done<T> done, Begin&& begin) noexcept {
    start(std::move(done), std::forward<Begin>(begin),
          [](const std::exception_ptr& error, const Done<T>& told) { told(Outcome<T>::failure(error)); });
  }

  template <class T, class Work, class Finish>
  void run(std::stop_token stop, Work work, Finish finish) {
    runInBackground<T>(
        {},
        [stop = std::move(stop), owner = stop_.get_token(), work = std::move(work)](std::stop_token ended) mutable {
          std::stop_source source;
          std::stop_callback byCaller(stop, [&source] { source.request_stop(); });
          std::stop_callback byOwner(owner, [&source] { source.request_stop(); });
          std::stop_callback byApplication(ended, [&source] { source.request_stop(); });
          return work(source.get_token());
        },
        Done<T>(owner_, std::move(finish)));
  }

  template <class F>
  void later(F function) const {
    QMetaObject::invokeMethod(owner_, std::move(function), Qt::QueuedConnection);
  }

  // Reports a load that ended without core work, later on the GUI thread.
  void endLater(Done<> done) const {
    later([done = std::move(done)] { done(Outcome<void>::success()); });
  }

  // Fires when the part goes.
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  QObject* owner_;
  std::stop_source stop_;
};

}  // namespace cvn::app
