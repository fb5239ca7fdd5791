#pragma once
// Test helper: an HTTPTransport in front of another that can hold requests at a gate (every one, or
// those whose URL contains a given text), so a test sees a screen while its work is under way (an
// apply that has not got its answers yet, a load in flight), then lets the requests through; it
// can also answer the requests of one URL text with an error status, to fail one read. Thread-safe;
// a held request also ends when its stop token fires (it then throws the cancellation error).

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/client/http.h"
#include "testing/deadlines.h"

namespace cvn::app::testing {

class GateTransport final : public client::HTTPTransport {
 public:
  explicit GateTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}

  // Requests from now on wait at the gate: those whose URL contains `part`, every one when empty.
  void close(std::string part = {});
  // Lets every waiting and later request through.
  void open();
  // Requests whose URL contains `part` are answered with `status` from now on.
  void fail(std::string part, int status);
  // Stops answering with an error.
  void heal();
  // How many requests are waiting at the gate now.
  std::size_t waiting() const;
  // Waits up to `timeout` until at least `count` requests wait at the gate, letting Qt deliver
  // events meanwhile; false when they did not come.
  bool waitForWaiting(std::size_t count, int timeoutMilliseconds = cvn::testing::kWaitMilliseconds) const;

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override;

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::string> closedOn_;
  std::optional<std::pair<std::string, int>> failing_;
  std::size_t waiting_ = 0;
};

}  // namespace cvn::app::testing
