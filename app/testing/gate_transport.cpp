/*
 * Passes requests to the inner transport unless their URL matches a text that fails or holds them.
 * Those texts change under the mutex that send() reads them under.
 */
#include "app/testing/gate_transport.h"

#include <QTest>

#include "core/platform/cancellation.h"

namespace cvn::app::testing {

void GateTransport::close(std::string part) {
  std::lock_guard lock(mutex_);
  closedOn_ = std::move(part);
}

void GateTransport::open() {
  {
    std::lock_guard lock(mutex_);
    closedOn_.reset();
  }
  changed_.notify_all();
}

void GateTransport::fail(std::string part, int status) {
  std::lock_guard lock(mutex_);
  failing_ = {std::move(part), status};
}

void GateTransport::heal() {
  std::lock_guard lock(mutex_);
  failing_.reset();
}

std::size_t GateTransport::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool GateTransport::waitForWaiting(std::size_t count, int timeoutMilliseconds) const {
  // Each poll locks only inside waiting(), so workers can reach the gate between polls.
  return QTest::qWaitFor([&] { return waiting() >= count; }, timeoutMilliseconds);
}

client::HTTPResponse GateTransport::send(const client::HTTPRequest& request, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    // Checked before the gate, so a failing URL is answered even while closed.
    if (failing_ && request.url.find(failing_->first) != std::string::npos) {
      return client::HTTPResponse{failing_->second, R"({"errors":[{"status":"403","code":"FORBIDDEN"}]})", {}};
    }
    auto held = [&] { return closedOn_ && request.url.find(*closedOn_) != std::string::npos; };
    if (held()) {
      ++waiting_;
      // Waiting releases the mutex; the result is false only when stop was requested and this URL
      // is still held.
      const bool passed = changed_.wait(lock, stop, [&] { return !held(); });
      --waiting_;
      if (!passed) throw platform::CancellationError();
    }
  }
  // Runs unlocked, so a slow inner send blocks neither open() nor other requests.
  return inner_->send(request, std::move(stop));
}

}  // namespace cvn::app::testing
