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

#include <memory>
#include <stop_token>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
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
inline void releaseCryptoStateAtThreadEnd() {
  thread_local bool arranged = false;
  if (arranged) return;
  arranged = true;
  QThread* thread = QThread::currentThread();
  QObject::connect(thread, &QThread::finished, thread, [] { client::releaseThreadCryptoState(); },
                   static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}
// Fired by endBackgroundWork; then replaced, so that a later application starts afresh.
inline std::stop_source& applicationStop() {
  static std::stop_source source;
  return source;
}
}  // namespace internal

// How many runInBackground calls have not delivered their outcome yet (whether or not their Done
// still listens): what tests wait on until a screen's work has settled. GUI thread only.
inline int backgroundWorkInFlight() { return internal::backgroundWorkInFlight(); }

template <class T, class Work>
void runInBackground(std::stop_token stop, Work work, Done<T> done) {
  QObject* gui = QCoreApplication::instance();
  ++internal::backgroundWorkInFlight();
  internal::backgroundPool().start([stop = std::move(stop), ended = internal::applicationStop().get_token(),
                                        work = std::move(work), done = std::move(done), gui]() mutable {
    internal::releaseCryptoStateAtThreadEnd();
    std::shared_ptr<Outcome<T>> outcome;
    {
      std::stop_source source;
      std::stop_callback byCaller(stop, [&source] { source.request_stop(); });
      std::stop_callback byEnd(ended, [&source] { source.request_stop(); });
      outcome = std::make_shared<Outcome<T>>(Outcome<T>::of([&] { return work(source.get_token()); }));
    }
    QMetaObject::invokeMethod(
        gui,
        [done = std::move(done), outcome, ended] {
          --internal::backgroundWorkInFlight();
          if (!ended.stop_requested()) done(*outcome);
        },
        Qt::QueuedConnection);
  });
}

// Stops every runInBackground call under way and waits until none runs; their results are
// dropped. Calls made afterwards run as usual. GUI thread only.
inline void endBackgroundWork() {
  internal::applicationStop().request_stop();
  internal::backgroundPool().waitForDone();
  internal::applicationStop() = std::stop_source();
}

}  // namespace cvn::app
