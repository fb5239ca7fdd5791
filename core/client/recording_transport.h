#pragma once
// A transport that passes every request to its upstream and keeps a scrubbed copy of each exchange
// that took place (never the headers), to be saved as a cassette. Thread-safe: requests go to the
// upstream in parallel, their exchanges are appended in the order the answers arrive. `send`
// throws whatever the upstream throws (nothing is recorded then); `save` throws as Cassette::save.

#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/client/cassette.h"
#include "core/client/http.h"

namespace cvn::client {

class RecordingTransport final : public HTTPTransport {
 public:
  explicit RecordingTransport(std::shared_ptr<HTTPTransport> upstream, Scrubber scrubber = {});

  // The upstream's answer, unchanged.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;

  // The exchanges recorded so far.
  Cassette cassette() const;
  // Saves the exchanges recorded so far (recording goes on; nothing is cleared).
  void save(const std::filesystem::path& file) const;

 private:
  std::shared_ptr<HTTPTransport> upstream_;
  Scrubber scrubber_;
  mutable std::mutex mutex_;
  Cassette cassette_;
};

}  // namespace cvn::client
