#pragma once
// runInBackground: how a screen runs one core call off the GUI thread. `work(stop)` runs on a
// thread of Qt's global pool (which the application waits for when it ends); its result, or the
// exception it threw, comes back as an Outcome to `done` on the GUI thread. A `Done` made with a
// receiver is not called once the receiver is gone, so a late result for a closed screen is
// dropped. Call it on the GUI thread.

#include <memory>
#include <stop_token>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include "app/model/outcome.h"

namespace cvn::app {

namespace internal {
inline int& backgroundWorkInFlight() {
  static int count = 0;
  return count;
}
}  // namespace internal

// How many runInBackground calls have not delivered their outcome yet (whether or not their Done
// still listens): what tests wait on until a screen's work has settled. GUI thread only.
inline int backgroundWorkInFlight() { return internal::backgroundWorkInFlight(); }

template <class T, class Work>
void runInBackground(std::stop_token stop, Work work, Done<T> done) {
  QObject* gui = QCoreApplication::instance();
  ++internal::backgroundWorkInFlight();
  QThreadPool::globalInstance()->start([stop = std::move(stop), work = std::move(work), done = std::move(done),
                                        gui]() mutable {
    auto outcome = std::make_shared<Outcome<T>>(Outcome<T>::of([&] { return work(stop); }));
    QMetaObject::invokeMethod(
        gui,
        [done = std::move(done), outcome] {
          --internal::backgroundWorkInFlight();
          done(*outcome);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace cvn::app
