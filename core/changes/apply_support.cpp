#include "core/changes/apply_support.h"

#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"

namespace cvn::changes {

std::string errorText(const std::exception& error) {
  if (const auto* asc = dynamic_cast<const api::ASCError*>(&error)) return asc->errorDescription();
  return error.what();
}

std::string errorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  return "Unknown error";
}

client::HTTPResponse sendWrite(client::ASCClient& client, std::string_view method, const std::string& url,
                               const std::optional<std::string>& body, double timeout, std::stop_token stop) {
  const bool stoppedBefore = stop.stop_requested();
  try {
    return client.send(method, url, body, timeout, "application/json", stop);
  } catch (const platform::CancellationError&) {
    if (stoppedBefore) throw;
    throw api::ASCError::writeOutcomeUnknown(std::string(method), client::ASCClient::pathOf(url),
                                             std::string(cancelledInFlight));
  }
}

}  // namespace cvn::changes
