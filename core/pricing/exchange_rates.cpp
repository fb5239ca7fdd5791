/*
 * Finds the dollar exchange rates by trying sources in a fixed order and turning whichever text it
 * gets into a snapshot through one parser. load() reads the cache once, up front, and uses that
 * copy twice: at once when it is fresh, or after a failed fetch at any age. A fetched body is
 * parsed before it is stored, so a payload without rates cannot displace a usable cache. Cache
 * trouble is swallowed, while cancellation and override errors reach the caller.
 */
#include "core/pricing/exchange_rates.h"

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/json_value.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/numbers.h"

namespace cvn::pricing::ExchangeRates {

namespace {

// A public service that answers over HTTPS without a key or account, in the payload form parse()
// reads.
constexpr std::string_view kServiceBase = "https://open.er-api.com";
constexpr double kTimeout = 30;

std::string readOverride(const std::string& path) {
  std::optional<std::string> bytes = platform::readFile(path);
  if (!bytes) throw std::system_error(ENOENT, std::generic_category(), "Cannot read " + path);
  return std::move(*bytes);
}

// The text of a failed fetch: the user-facing message of an ASCError, else the error's own text.
std::string reasonOf(const std::exception_ptr& failure) {
  // Rethrowing lets the handlers pick the text by type. ASCError is itself a std::exception, so
  // its handler has to come first.
  try {
    std::rethrow_exception(failure);
  } catch (const api::ASCError& error) {
    return error.errorDescription();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

api::OrderedJSON Snapshot::toJSON() const {
  api::OrderedJSON table = api::OrderedJSON::object();
  for (const auto& [currency, rate] : rates) table.set(currency, rate);
  api::OrderedJSON json = api::OrderedJSON::object();
  json.set("rates", std::move(table)).setIf("time_last_update_utc", updated);
  return json;
}

const std::string& serviceURL() {
  static const std::string url = std::string(kServiceBase) + "/v6/latest/USD";
  return url;
}

std::filesystem::path cacheURL(const platform::Folders& folders) { return folders.appCache() / "exchangeRates.json"; }

Snapshot parse(std::string_view payload) {
  api::JSONValue root = api::JSONValue::parse(payload);
  const api::JSONValue* table = root.find("rates");
  // A "rates" member that is null or an array still counts as found, so it ends in the error below
  // instead of falling back to "conversion_rates".
  if (table == nullptr) table = root.find("conversion_rates");
  Snapshot snapshot;
  if (table != nullptr && table->isObject()) {
    for (const auto& [currency, value] : *table->ifObject()) {
      if (const double* rate = value.ifNumber()) snapshot.rates.emplace(currency, *rate);
    }
  }
  if (snapshot.rates.empty()) throw api::ASCError::decoding("exchange rates", "no rates in payload");
  if (const api::JSONValue* updated = root.find("time_last_update_utc")) {
    if (const std::string* text = updated->ifString()) snapshot.updated = *text;
  }
  return snapshot;
}

Snapshot load(const platform::Environment& environment, client::HTTPTransport& transport,
              std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Returns before the cache path is even worked out, so a bad override file surfaces as an error
  // and is not masked by other rates.
  if (auto path = platform::lookup(environment, std::string(kOverrideVariable))) return parse(readOverride(*path));

  const std::filesystem::path cache = cacheURL(platform::Folders::fromEnvironment(environment));
  // Unreadable counts as no cache: a link, a folder or a device in its place, a file too large, no
  // permission.
  const std::optional<std::string> cached = platform::readCacheFile(cache);
  if (cached) {
    std::optional<std::chrono::system_clock::time_point> written = platform::modificationTime(cache);
    // A file dated after `now` gives a negative age and so counts as fresh. Without a modification
    // time the cache is not fresh, but its text remains the fallback.
    if (written && now - *written < kCacheFreshness) {
      try {
        return parse(*cached);
      } catch (const api::ASCError&) {
      } catch (const api::DecodingError&) {
      }
    }
  }

  std::exception_ptr failure;
  try {
    client::HTTPRequest request{"GET", serviceURL(), {{"Accept", "application/json"}}, std::nullopt, kTimeout};
    client::HTTPResponse response = transport.send(request, stop);
    // Other success codes fail too: a 204 or 304 goes to the catch below and then to the old
    // cache.
    if (response.status != 200) {
      throw api::ASCError::transport("exchange rates HTTP " + platform::formatInt(response.status));
    }
    Snapshot fetched = parse(response.body);
    try {
      platform::createFolders(cache.parent_path());
    } catch (const std::system_error&) {
    }
    try {
      platform::writeCacheFile(cache, response.body);
    } catch (const std::system_error&) {
      // The next load fetches again.
    }
    return fetched;
  } catch (const platform::CancellationError&) {
    // Rethrown ahead of the general handler, which would otherwise answer a cancelled load with
    // old rates.
    throw;
  } catch (...) {
    platform::passOutOfMemory();
    failure = std::current_exception();
  }

  // Fresh text that failed to parse above is tried again here and fails the same way, so the fetch
  // error is the one reported.
  if (cached) {
    try {
      return parse(*cached);
    } catch (const api::ASCError&) {
    } catch (const api::DecodingError&) {
    }
  }
  throw api::ASCError::transport("No exchange rates: " + reasonOf(failure));
}

}  // namespace cvn::pricing::ExchangeRates
