/*
 * Sorts the exchanges into one queue per request key and answers a live request from the queue its
 * own key names. Recorded and live keys both come from Cassette::Exchange, which is what lets them
 * meet. One mutex guards the queues, the losses and the request log.
 */
#include "core/client/replay_transport.h"

namespace cvn::client {

ReplayError ReplayError::unmatched(std::string key) {
  std::string text = "No recorded exchange for " + key;
  return ReplayError(Kind::unmatched, std::move(key), text);
}

ReplayError ReplayError::injectedFailure(std::string key) {
  std::string text = "Injected transport failure for " + key;
  return ReplayError(Kind::injectedFailure, std::move(key), text);
}

ReplayTransport::ReplayTransport(const std::vector<Cassette::Exchange>& exchanges,
                                 std::optional<Scrubber> liveScrubber)
    : liveScrubber_(std::move(liveScrubber)) {
  for (const auto& exchange : exchanges) queues_[exchange.key()].push_back(exchange);
}

void ReplayTransport::loseResponse(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  lost_.insert(method + " " + path);
}

HTTPResponse ReplayTransport::send(const HTTPRequest& request, std::stop_token) {
  Cassette::Exchange live = Cassette::Exchange::live(request, liveScrubber_ ? &*liveScrubber_ : nullptr);
  std::string key = live.key();

  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  auto queue = queues_.find(key);
  if (queue == queues_.end() || queue->second.empty()) throw ReplayError::unmatched(key);
  // Copied, because the pop below may destroy the front element.
  Cassette::Exchange exchange = queue->second.front();
  if (queue->second.size() > 1) queue->second.pop_front();  // the last answer stays for good

  // Reached only when a recording was found and used, so an unmatched request leaves the loss
  // pending. The erase both tests and clears it: one entry fails one request.
  if (lost_.erase(live.method + " " + live.path) > 0) throw ReplayError::injectedFailure(key);

  HTTPResponse response;
  response.status = exchange.status;
  if (exchange.response) response.body = exchange.response->serialized();
  return response;
}

std::vector<HTTPRequest> ReplayTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace cvn::client
