#pragma once
// runInBackground: how the desktop program runs one-off work off the GUI thread. `work(stop)` runs
// on a thread of Qt's global pool; its result, or the exception it threw, comes back as an Outcome
// to `done` on the GUI thread. A `Done` made with a receiver is not called once the receiver is
// gone, so a late result for a closed screen is dropped. Call it on the GUI thread.
//
// The application's end: endBackgroundWork (called as the application object goes away, after its
// windows) fires the stop token of every call under way, waits until the pool has run them all and
// drops their results, so no work outlives the application and no result reaches what it tore
// down. Work is bounded once its token fires: it checks the token between steps and its requests
// end with it. Waiting for the pool returns once its threads have ended their work and told Qt so,
// not once they are gone; so a thread of the pool gives back what it holds of OpenSSL as it ends
// (releaseThreadCryptoState), before the process's exit runs OpenSSL's cleanup.
//
// Running out of memory: the call never throws. Whatever cannot be had as the work starts, here
// or on the pool's thread, is the outcome that reaches `done` (std::bad_alloc: "The program ran
// out of memory"), once, later, on the GUI thread, and the program goes on. The call first makes
// its hand-back (what carries the outcome to `done`, and, on the application's first call, the
// object that receives it); handing an outcome back through it asks for no memory. Should even the
// hand-back not be made, a delivery kept in reserve for that carries `done` instead (tellLater).
// Only when no delivery can be had at all does the program end (std::terminate), and so it does
// inside Qt when the pool fails to make a new thread for want of memory.
//
// tellLater is how what a user action makes before it calls runInBackground (its own copies) takes
// the same rule: a start that throws tells its Done through it (ModelWork::start, runPlan,
// SerialWorker).

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include "app/model/outcome.h"
#include "core/client/thread_crypto_state.h"

namespace cvn::app {

namespace internal {
inline int& backgroundWorkInFlight() {
  static int count = 0;
  return count;
}
// Qt's global pool, with at least kBackgroundThreads threads: the work is mostly waiting on the
// network, a child process or the disk, so the pool is not held to the number of cores.
inline constexpr int kBackgroundThreads = 16;
inline QThreadPool& backgroundPool() {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool->maxThreadCount() < kBackgroundThreads) pool->setMaxThreadCount(kBackgroundThreads);
  return *pool;
}
// Has the calling thread of the pool give back its OpenSSL state as it ends, once per thread. Qt
// tells the thread's end on that thread before it wakes whoever waits for the pool; the thread's
// key destructors run only after, and may find OpenSSL's cleanup done (a pool thread is detached:
// nobody joins it). A pool restarts an ended thread object on a new thread, hence one shot each.
// Throws std::bad_alloc when the connection cannot be made; the thread's next call tries again.
inline void releaseCryptoStateAtThreadEnd() {
  thread_local bool arranged = false;
  if (arranged) return;
  QThread* thread = QThread::currentThread();
  QObject::connect(thread, &QThread::finished, thread, [] { client::releaseThreadCryptoState(); },
                   static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
  arranged = true;
}
// Fired by endBackgroundWork; then replaced, so that a later application starts afresh.
inline std::stop_source& applicationStop() {
  static std::stop_source source;
  return source;
}

// A call's outcome on its way back to the GUI thread: made there before the work starts, and
// posted to the courier once the outcome is in, which asks for no memory (Qt's queue of posted
// events keeps the room it has grown to).
class HandBackEvent : public QEvent {
 public:
  static QEvent::Type eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  HandBackEvent() : QEvent(eventType()) {}
  // On the GUI thread.
  virtual void deliver() = 0;
};

template <class T>
class HandBack final : public HandBackEvent {
 public:
  explicit HandBack(std::stop_token ended) : ended_(std::move(ended)) {}
  // Given once the hand-back exists, so that `done` stays with the caller when it cannot be made.
  Done<T> done;
  // Filled before the post, read after it.
  std::optional<Outcome<T>> outcome;

  void deliver() override {
    --backgroundWorkInFlight();
    if (!ended_.stop_requested() && outcome) done(*outcome);
  }

 private:
  std::stop_token ended_;
};

inline void reserveFailedStart() noexcept;

// Tells a start that failed before it had a hand-back: made ahead and kept in reserve, it holds
// the telling in room of its own, so that using it asks for no memory (a telling too large for the
// room gets a block of its own, when one can be had).
class FailedStart final : public HandBackEvent {
 public:
  FailedStart() = default;
  ~FailedStart() override {
    if (destroy_ != nullptr) destroy_(held_);
  }
  FailedStart(const FailedStart&) = delete;
  FailedStart& operator=(const FailedStart&) = delete;

  // False when `tell` needs a block of its own and none can be had.
  template <class Tell>
  bool hold(Tell&& tell, std::stop_token ended) noexcept {
    using Held = std::decay_t<Tell>;
    static_assert(std::is_nothrow_move_constructible_v<Held>);
    if constexpr (sizeof(Held) <= sizeof(room_) && alignof(Held) <= alignof(std::max_align_t)) {
      held_ = ::new (static_cast<void*>(room_)) Held(std::forward<Tell>(tell));
      destroy_ = [](void* held) { static_cast<Held*>(held)->~Held(); };
    } else {
      held_ = new (std::nothrow) Held(std::forward<Tell>(tell));
      if (held_ == nullptr) return false;
      destroy_ = [](void* held) { delete static_cast<Held*>(held); };
    }
    tell_ = [](void* held) { (*static_cast<Held*>(held))(); };
    ended_ = std::move(ended);
    return true;
  }

  void deliver() override {
    --backgroundWorkInFlight();
    reserveFailedStart();  // for the next start that cannot make its hand-back
    if (!ended_.stop_requested()) tell_(held_);
  }

 private:
  alignas(std::max_align_t) unsigned char room_[128];
  void* held_ = nullptr;
  void (*tell_)(void*) = nullptr;
  void (*destroy_)(void*) = nullptr;
  std::stop_token ended_;
};

// The delivery kept in reserve; none when it is in use and could not be made again yet. GUI thread.
inline std::unique_ptr<FailedStart>& reservedFailedStart() {
  static std::unique_ptr<FailedStart> reserved;
  return reserved;
}
inline void reserveFailedStart() noexcept {
  std::unique_ptr<FailedStart>& reserved = reservedFailedStart();
  if (!reserved) reserved.reset(new (std::nothrow) FailedStart);
}

// Receives the hand-backs on the GUI thread and delivers them.
class Courier final : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* event) override {
    if (event->type() != HandBackEvent::eventType()) return QObject::event(event);
    static_cast<HandBackEvent*>(event)->deliver();
    return true;
  }
};

// The application's courier, made by its first call with the first delivery kept in reserve. GUI
// thread only.
inline QObject& courier() {
  static QPointer<Courier> made;
  if (made.isNull()) {
    made = new Courier(QCoreApplication::instance());
    reserveFailedStart();
  }
  return *made;
}

// False when Qt's queue could not grow: the hand-back is then gone, with its Done, and the call
// stays in flight.
inline bool post(QObject& courier, std::unique_ptr<HandBackEvent> handBack) noexcept {
  try {
    QCoreApplication::postEvent(&courier, handBack.release());  // deleted by Qt should this throw
    return true;
  } catch (...) {
    return false;
  }
}

// One call's work on a thread of the pool. Everything it asks memory for as it starts is within
// the catch, so that a work that cannot start hands back why.
template <class T, class Work>
class BackgroundTask final : public QRunnable {
 public:
  BackgroundTask(std::stop_token stop, std::stop_token ended, Work work)
      : stop_(std::move(stop)), ended_(std::move(ended)), work_(std::move(work)) {}

  std::unique_ptr<HandBack<T>> handBack;
  QObject* courier = nullptr;

  void run() override {
    try {
      releaseCryptoStateAtThreadEnd();
      std::stop_callback byCaller(stop_, [this] { source_.request_stop(); });
      std::stop_callback byEnd(ended_, [this] { source_.request_stop(); });
      handBack->outcome.emplace(Outcome<T>::of([&] { return work_(source_.get_token()); }));
    } catch (...) {
      handBack->outcome.emplace(Outcome<T>::failure(std::current_exception()));
    }
    // Nothing of the task is touched after this: the pool deletes it.
    (void)post(*courier, std::move(handBack));
  }

 private:
  std::stop_token stop_;
  std::stop_token ended_;
  std::stop_source source_;  // fired by either token; made here, on the GUI thread
  Work work_;
};
}  // namespace internal

// How many runInBackground calls and tellLater tellings have not delivered yet (whether or not
// their Done still listens): what tests wait on until a screen's work has settled. GUI thread only.
inline int backgroundWorkInFlight() { return internal::backgroundWorkInFlight(); }

// Calls `tell()` later, on the GUI thread, unless the application's end comes first: how a start
// that failed, with nothing started, tells its Done why. `tell` guards what it reaches (a Done
// made with a receiver does). Asks for no memory with the delivery kept in reserve; takes a new
// one when that is in use, and ends the program when none can be had. GUI thread only.
template <class Tell>
void tellLater(Tell&& tell) noexcept {
  std::unique_ptr<internal::FailedStart> delivery = std::move(internal::reservedFailedStart());
  if (!delivery) delivery.reset(new (std::nothrow) internal::FailedStart);
  // Made by the application's first call: should that fail, made here, or the program ends.
  QObject& courier = internal::courier();
  if (!delivery || !delivery->hold(std::forward<Tell>(tell), internal::applicationStop().get_token())) {
    std::terminate();
  }
  ++internal::backgroundWorkInFlight();
  if (!internal::post(courier, std::move(delivery))) std::terminate();
}

template <class T, class Work>
void runInBackground(std::stop_token stop, Work work, Done<T> done) noexcept {
  QObject* courier = nullptr;
  std::stop_token ended;
  std::unique_ptr<internal::HandBack<T>> handBack;
  try {
    courier = &internal::courier();
    ended = internal::applicationStop().get_token();
    handBack = std::make_unique<internal::HandBack<T>>(ended);
  } catch (...) {
    tellLater([done = std::move(done), error = std::current_exception()] { done(Outcome<T>::failure(error)); });
    return;
  }
  handBack->done = std::move(done);
  ++internal::backgroundWorkInFlight();
  std::unique_ptr<internal::BackgroundTask<T, Work>> task;
  try {
    task = std::make_unique<internal::BackgroundTask<T, Work>>(std::move(stop), std::move(ended), std::move(work));
    task->handBack = std::move(handBack);
    task->courier = courier;
    internal::backgroundPool().start(task.get());
    (void)task.release();  // the pool's now, which deletes it once run
    return;
  } catch (...) {
    if (task) handBack = std::move(task->handBack);
    handBack->outcome.emplace(Outcome<T>::failure(std::current_exception()));
  }
  task.reset();
  // Only Qt's queue not taking it loses the hand-back, with `done`.
  if (!internal::post(*courier, std::move(handBack))) std::terminate();
}

// Stops every runInBackground call under way and waits until none runs; their results are
// dropped. Calls made afterwards run as usual. GUI thread only.
inline void endBackgroundWork() {
  internal::applicationStop().request_stop();
  internal::backgroundPool().waitForDone();
  internal::applicationStop() = std::stop_source();
}

}  // namespace cvn::app
