#include "core/changes/apply_support.h"

#include <syslog.h>

#include <mutex>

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

void logError(std::string_view message) {
  // openlog keeps the pointer to the identifier, so it lives as long as the process.
  static constexpr char kIdentifier[] = "com.brindlemoor.Corvane";
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kIdentifier, LOG_PID, LOG_USER); });
  syslog(LOG_ERR, "[errors] %.*s", static_cast<int>(message.size()), message.data());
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
