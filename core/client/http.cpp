#include "core/client/http.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <chrono>

namespace cvn::client {

namespace {

// Whether the day of month that `text` names exists in its month. curl_getdate takes any day up to
// 31 and counts on from the first of the month ("31 Feb 2025" is 3 March), so the day and month are
// read again here: the day is the first number of one or two digits outside the time of day, the
// month its three-letter name (or both come from a yyyymmdd number). `read` is curl's reading of
// the text, whose year is the text's for every month that can be short of days. True when the
// text names no day and month this way.
bool dayExistsInMonth(std::string_view text, std::chrono::system_clock::time_point read) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  unsigned day = 0;
  unsigned month = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (std::isalnum(static_cast<unsigned char>(text[at])) == 0) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])) != 0) ++end;
    const std::string_view word = text.substr(at, end - at);
    const bool inTime = (at > 0 && text[at - 1] == ':') || (end < text.size() && text[end] == ':');
    const bool digits = word.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && word.size() == 8) {
      month = static_cast<unsigned>((word[4] - '0') * 10 + (word[5] - '0'));
      day = static_cast<unsigned>((word[6] - '0') * 10 + (word[7] - '0'));
    } else if (digits && word.size() <= 2 && !inTime && day == 0) {
      day = static_cast<unsigned>(word.size() == 1 ? word[0] - '0' : (word[0] - '0') * 10 + (word[1] - '0'));
    } else if (word.size() == 3 && month == 0) {
      for (std::size_t i = 0; i < kMonths.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < 3; ++j) {
          same = same && std::tolower(static_cast<unsigned char>(word[j])) == kMonths[i][j];
        }
        if (same) month = static_cast<unsigned>(i + 1);
      }
    }
    at = end;
  }
  if (day == 0 || month == 0) return true;
  const std::chrono::year year = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(read)).year();
  return std::chrono::year_month_day(year, std::chrono::month(month), std::chrono::day(day)).ok();
}

}  // namespace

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
  const system_clock::time_point read = system_clock::from_time_t(seconds);
  if (!dayExistsInMonth(text, read)) return std::nullopt;
  return read;
}

}  // namespace cvn::client
