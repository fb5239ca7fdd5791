#include "app/testing/gate_transport.h"

#include <QTest>

#include "core/platform/cancellation.h"

namespace cvn::app::testing {

void GateTransport::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void GateTransport::open() {
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  changed_.notify_all();
}

std::size_t GateTransport::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool GateTransport::waitForWaiting(std::size_t count, int timeoutMilliseconds) const {
  return QTest::qWaitFor([&] { return waiting() >= count; }, timeoutMilliseconds);
}

client::HTTPResponse GateTransport::send(const client::HTTPRequest& request, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool passed = changed_.wait(lock, stop, [this] { return !closed_; });
    --waiting_;
    if (!passed) throw platform::CancellationError();
  }
  return inner_->send(request, std::move(stop));
}

}  // namespace cvn::app::testing
