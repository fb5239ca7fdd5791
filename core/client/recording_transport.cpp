/*
 * Calls the upstream first, then scrubs the exchange and takes the lock just to append it, so a
 * slow answer on one thread does not hold up the others.
 */
#include "core/client/recording_transport.h"

namespace cvn::client {

RecordingTransport::RecordingTransport(std::shared_ptr<HTTPTransport> upstream, Scrubber scrubber)
    : upstream_(std::move(upstream)), scrubber_(std::move(scrubber)) {}

HTTPResponse RecordingTransport::send(const HTTPRequest& request, std::stop_token stop) {
  HTTPResponse response = upstream_->send(request, std::move(stop));
  Cassette::Exchange exchange = Cassette::Exchange::recorded(request, response, scrubber_);
  std::lock_guard lock(mutex_);
  cassette_.exchanges.push_back(std::move(exchange));
  return response;
}

Cassette RecordingTransport::cassette() const {
  std::lock_guard lock(mutex_);
  return cassette_;
}

// Writes a copy taken under the lock, so threads that are recording need not wait for the file.
void RecordingTransport::save(const std::filesystem::path& file) const { cassette().save(file); }

}  // namespace cvn::client
