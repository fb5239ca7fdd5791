#include "core/client/http.h"

#include <curl/curl.h>

namespace cvn::client {

std::string_view toString(TransportError::Code code) {
  using Code = TransportError::Code;
  switch (code) {
    case Code::timedOut: return "timedOut";
    case Code::cannotConnect: return "cannotConnect";
    case Code::cannotFindHost: return "cannotFindHost";
    case Code::secureConnectionFailed: return "secureConnectionFailed";
    case Code::networkConnectionLost: return "networkConnectionLost";
    case Code::badServerResponse: return "badServerResponse";
    case Code::notConnectedToInternet: return "notConnectedToInternet";
    case Code::invalidRequest: return "invalidRequest";
    case Code::other: return "other";
  }
  return "other";
}

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // curl's date parser reads the three forms HTTP allows (and is locale-independent).
  std::string copy(text);
  time_t seconds = curl_getdate(copy.c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  // A time point holds nanoseconds: about 292 years either side of 1970. A date outside that
  // (a server clock set to 2300) is no date we can use.
  using namespace std::chrono;
  constexpr auto limit = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
  if (seconds >= limit || seconds <= -limit) return std::nullopt;
  return system_clock::from_time_t(seconds);
}

}  // namespace cvn::client
