#pragma once
// A transport that answers requests from recorded exchanges by request key: each key's exchanges
// in cassette order, the last one answering every further request. It keeps every request it
// receives and can make the next request to a method and path fail after its answer is used up.
// Thread-safe; `send` never waits. `send` throws ReplayError.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/client/cassette.h"
#include "core/client/http.h"

namespace cvn::client {

class ReplayError : public std::runtime_error {
 public:
  enum class Kind { unmatched, injectedFailure };

  static ReplayError unmatched(std::string key);        // "No recorded exchange for " + key
  static ReplayError injectedFailure(std::string key);  // "Injected transport failure for " + key

  Kind kind() const noexcept { return kind_; }
  const std::string& key() const noexcept { return key_; }
  friend bool operator==(const ReplayError& a, const ReplayError& b) {
    return a.kind_ == b.kind_ && a.key_ == b.key_;
  }

 private:
  ReplayError(Kind kind, std::string key, const std::string& text)
      : std::runtime_error(text), kind_(kind), key_(std::move(key)) {}
  Kind kind_;
  std::string key_;
};

class ReplayTransport final : public HTTPTransport {
 public:
  // `liveScrubber`, when given, scrubs the body of each live request before its key is formed, so
  // that a write whose recorded body was scrubbed still finds its recording.
  explicit ReplayTransport(const std::vector<Cassette::Exchange>& exchanges,
                           std::optional<Scrubber> liveScrubber = std::nullopt);

  // The next request with this method and path fails with ReplayError::injectedFailure after
  // using up its recorded answer.
  void loseResponse(const std::string& method, const std::string& path);

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;

  // Every request received, in order, matched or not.
  std::vector<HTTPRequest> requests() const;

 private:
  std::optional<Scrubber> liveScrubber_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Cassette::Exchange>> queues_;
  std::set<std::string> lost_;
  std::vector<HTTPRequest> requests_;
};

}  // namespace cvn::client
