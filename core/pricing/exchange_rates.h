#pragma once
// ExchangeRates: the day's US-dollar exchange rates (units of each currency per US dollar), from a
// file named by EXCHANGE_RATES_PATH, else a cache file younger than a day, else a public rate
// service, else the cache of any age. The service is asked through the given HTTPTransport with
// one GET: no App Store Connect token, no retry. Free functions without state; the cache file is
// written atomically, so concurrent loads leave one whole payload. A symbolic link in the cache's
// place is no cache, and a write replaces it, never its target; the file EXCHANGE_RATES_PATH names
// is the user's and is read through links. load() and parse() throw as
// documented below, and platform::CancellationError unchanged.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_fields.h"
#include "core/api/ordered_json.h"
#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::pricing::ExchangeRates {

// The rates of one day. Its JSON form uses the service's own member names, so an encoded snapshot
// is also a valid rate file.
struct Snapshot {
  std::map<std::string, double> rates{};  // currency code -> units per US dollar
  std::optional<std::string> updated{};   // the service's own update time, as received

  static constexpr auto fields =
      api::fields(api::field("rates", &Snapshot::rates), api::field("time_last_update_utc", &Snapshot::updated));
  // {"rates": {...}, "time_last_update_utc"}; an absent update time is left out.
  api::OrderedJSON toJSON() const;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The environment variable naming a rate file that replaces the cache and the service.
inline constexpr std::string_view kOverrideVariable = "EXCHANGE_RATES_PATH";
// A cache younger than this is used without asking the service.
inline constexpr std::chrono::seconds kCacheFreshness{86400};

// The rate request: a public HTTPS service that needs no key, + "/v6/latest/USD".
const std::string& serviceURL();
// "Corvane/exchangeRates.json" under the Caches folder (the same file in demo mode).
std::filesystem::path cacheURL(const platform::Folders& folders);

// Reads a rate payload: the number members of "rates", or of "conversion_rates" only when
// "rates" is missing; "time_last_update_utc" when it is text. Throws api::DecodingError for text
// that is not JSON and api::ASCError decoding ("exchange rates", "no rates in payload") when no
// rate is found.
Snapshot parse(std::string_view payload);

// The rates, from (in this order) the file named by EXCHANGE_RATES_PATH in `environment` (its
// read or parse error is thrown; nothing else is tried), the cache under the Caches folder that
// `environment` gives when younger than a day at `now`, the service, and after a failed fetch the
// cache of any age. A successful fetch replaces the cache byte for byte (a failed write is
// ignored). Without rates: api::ASCError transport "No exchange rates: <reason of the fetch>".
Snapshot load(const platform::Environment& environment, client::HTTPTransport& transport,
              std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::pricing::ExchangeRates
