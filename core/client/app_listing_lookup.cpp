/*
 * Turns app IDs into icons and release dates by asking the lookup host slice by slice and merging
 * the answers into one map. lookUp filters the IDs, sends the slices one after another and gives
 * each 200 body to parseAnswer; fetch is lookUp with the failure details dropped. The host is the
 * shared state: lookUp copies it once at the start, so a change during a run affects later calls
 * only.
 */
#include "core/client/app_listing_lookup.h"

#include <cmath>
#include <mutex>

#include "core/api/asc_date.h"
#include "core/api/json_value.h"
#include "core/api/url.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/numbers.h"

namespace cvn::client {

namespace {

constexpr std::size_t sliceSize = 150;
constexpr double lookupTimeout = 20;

std::mutex hostMutex;
// Returns a reference to the shared string, so callers must hold hostMutex for as long as they use
// it.
std::string& hostSetting() {
  static std::string host = "itunes.apple.com";
  return host;
}

bool isAllDigits(const std::string& id) {
  // Without this an empty text would pass the loop and put an empty entry into the comma-separated
  // list.
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string decimalText(double number) {
  // Whole numbers are printed as integers so that the key equals the ID as text: 9 and 9.0 both
  // give "9". The bound lies below 2^53 (about 9.007e15), up to which a double holds every integer
  // exactly, and it keeps the cast within int64 range.
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15)
    return platform::formatInt(static_cast<std::int64_t>(number));
  return platform::formatDouble(number);
}

std::optional<std::string> iconOf(const api::JSONValue& result) {
  const api::JSONValue* value = result.find("artworkUrl100");
  // The smaller icon stands in only when the larger member is absent; one that is present but not
  // a string gives no icon.
  if (value == nullptr) value = result.find("artworkUrl60");
  if (value == nullptr || !value->isString()) return std::nullopt;
  if (!api::URL::parse(*value->ifString())) return std::nullopt;
  return *value->ifString();
}

// The standard internet date-time form: no fractional seconds, a time-zone designator required.
std::optional<std::chrono::system_clock::time_point> releaseDateOf(const api::JSONValue& result) {
  const api::JSONValue* value = result.find("currentVersionReleaseDate");
  if (value == nullptr || !value->isString()) return std::nullopt;
  const std::string& text = *value->ifString();
  if (text.find('.') != std::string::npos) return std::nullopt;
  return api::ASCDate::parse(std::string_view(text));
}

}  // namespace

std::string AppListing::lookupHost() {
  std::lock_guard lock(hostMutex);
  return hostSetting();
}

void AppListing::setLookupHost(std::string host) {
  std::lock_guard lock(hostMutex);
  hostSetting() = std::move(host);
}

std::map<std::string, AppListing> AppListing::parseAnswer(const std::string& body) {
  std::map<std::string, AppListing> listings;
  api::JSONValue answer;
  try {
    answer = api::JSONValue::parse(body);
  } catch (const std::exception&) {
    // std::bad_alloc is a std::exception too, so it lands in this handler; this call lets it out
    // instead of passing it off as an unreadable body.
    platform::passOutOfMemory();
    return listings;
  }
  const api::JSONValue* results = answer.find("results");
  if (results == nullptr || !results->isArray()) return listings;
  // Checked for the whole array before any entry is read: [{"trackId":1},2] yields nothing at all,
  // while an object without a numeric trackId is merely skipped below.
  for (const auto& result : *results->ifArray())
    if (!result.isObject()) return listings;
  for (const auto& result : *results->ifArray()) {
    const api::JSONValue* trackId = result.find("trackId");
    if (trackId == nullptr || !trackId->isNumber()) continue;
    // Assignment lets the later of two equal IDs in one answer win.
    listings[decimalText(*trackId->ifNumber())] = AppListing{iconOf(result), releaseDateOf(result)};
  }
  return listings;
}

std::map<std::string, AppListing> AppListing::fetch(const std::vector<std::string>& ids, HTTPTransport& transport,
                                                    std::stop_token stop) {
  return lookUp(ids, transport, std::move(stop)).listings;
}

AppListing::Lookup AppListing::lookUp(const std::vector<std::string>& ids, HTTPTransport& transport,
                                      std::stop_token stop) {
  Lookup result;
  // IDs come from answers; anything but digits cannot be an app ID and is never put into a URL.
  std::vector<std::string> appIDs;
  for (const auto& id : ids)
    if (isAllDigits(id)) appIDs.push_back(id);
  const std::string host = lookupHost();

  for (std::size_t start = 0; start < appIDs.size(); start += sliceSize) {
    std::string joined;
    // The last slice may be short: 151 IDs give the ranges 0 to 150 and 150 to 151, ends excluded.
    const std::size_t end = std::min(appIDs.size(), start + sliceSize);
    for (std::size_t i = start; i < end; ++i) {
      if (!joined.empty()) joined.push_back(',');
      joined += appIDs[i];
    }
    // This slice's apps get no entry, and are named as not asked about.
    const auto failed = [&](std::string reason) {
      result.failed.insert(result.failed.end(), appIDs.begin() + static_cast<std::ptrdiff_t>(start),
                           appIDs.begin() + static_cast<std::ptrdiff_t>(end));
      if (result.failure.empty()) result.failure = std::move(reason);
    };
    std::string url = "https://" + host + "/lookup?id=" + joined;
    auto parsed = api::URL::parse(url);
    // Comparing the parsed host with the setting catches a setting that is more than a host:
    // "a.test/x" would parse as host "a.test", and nothing is sent.
    if (!parsed || parsed->host() != host) continue;

    HTTPResponse response;
    try {
      response = transport.send(HTTPRequest{"GET", url, {}, std::nullopt, lookupTimeout}, stop);
    } catch (const platform::CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      platform::passOutOfMemory();
      failed(error.what());
      continue;
    }
    if (response.status != 200) {
      failed("HTTP " + std::to_string(response.status));
      continue;
    }
    // emplace leaves an existing entry alone, so across slices the earliest answer for an ID is
    // kept.
    for (auto& [id, listing] : parseAnswer(response.body)) result.listings.emplace(id, std::move(listing));
  }
  return result;
}

}  // namespace cvn::client
