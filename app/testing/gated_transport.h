#pragma once
// Test helper: a transport in front of another (the demo server) that holds the requests whose URL
// contains a given text until the test opens the gate, or answers them with an error status, so a
// screen can be looked at while its load is in flight or made to fail one read. A held request
// that is cancelled throws CancellationError at once. Thread-safe.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/client/http.h"
#include "core/platform/cancellation.h"

namespace cvn::app::testing {

class GatedTransport final : public client::HTTPTransport {
 public:
  explicit GatedTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}
  ~GatedTransport() override { open(); }

  // Holds every request whose URL contains `part` from now on.
  void close(std::string part) {
    std::lock_guard lock(mutex_);
    closedOn_ = std::move(part);
  }
  // Lets the held requests and all later ones through.
  void open() {
    std::lock_guard lock(mutex_);
    closedOn_.reset();
    changed_.notify_all();
  }
  // Answers every request whose URL contains `part` with `status` from now on.
  void fail(std::string part, int status) {
    std::lock_guard lock(mutex_);
    failing_ = {std::move(part), status};
  }
  // Stops answering with an error.
  void heal() {
    std::lock_guard lock(mutex_);
    failing_.reset();
  }
  // How many requests wait at the gate now.
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    {
      std::unique_lock lock(mutex_);
      if (failing_ && request.url.find(failing_->first) != std::string::npos) {
        return client::HTTPResponse{failing_->second, R"({"errors":[{"status":"403","code":"FORBIDDEN"}]})", {}};
      }
      if (closedOn_ && request.url.find(*closedOn_) != std::string::npos) {
        ++held_;
        changed_.wait(lock, stop, [this] { return !closedOn_.has_value(); });
        --held_;
      }
    }
    platform::throwIfCancelled(stop);
    return inner_->send(request, stop);
  }

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::string> closedOn_;
  std::optional<std::pair<std::string, int>> failing_;
  int held_ = 0;
};

}  // namespace cvn::app::testing
