#pragma once
// SalesReports: Apple's sales summary reports as the whole program reads them. The monthly units
// per app (for ranking apps by downloads), the request of one report, the unpacking of the gzip
// file it arrives in, and the product types that count as app units. Stateless and thread-safe.
// The network operations throw the client's ASCError unchanged (and CancellationError); a broken
// gzip file is ASCError decoding on the path "/v1/salesReports".

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/asc_error.h"
#include "core/client/asc_client.h"

namespace cvn::sales::SalesReports {

// Reports are requested with this Accept type and time-out.
inline constexpr std::string_view kAccept = "application/a-gzip";
inline constexpr double kTimeout = 60;  // seconds

// The most bytes a report may unpack to; a larger one is refused, so that a hostile or broken
// file cannot exhaust memory.
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{512} << 20;

// Units per "Apple Identifier" (an app's ID for app rows).
using Units = std::map<std::string, std::int64_t, std::less<>>;

struct MonthUnits {
  std::string month;  // "YYYY-MM" of the report that answered
  Units units;

  bool operator==(const MonthUnits&) const = default;
};

// The units of the latest month that has a report: the month before `now` in Los Angeles, or,
// when that report does not exist yet (HTTP 404), the month before it. A second 404 and every
// other error are thrown unchanged.
MonthUnits latestMonthUnits(const std::string& vendorNumber, client::ASCClient& client,
                            std::chrono::system_clock::time_point now, std::stop_token stop);

// The monthly report of `month` ("YYYY-MM"), downloaded, unpacked and summed with unitsByApp.
// Reports are requested with client::Endpoint::salesReport, kAccept and kTimeout.
Units download(const std::string& vendorNumber, const std::string& month, client::ASCClient& client,
               std::stop_token stop);

// The unpacked bytes of a gzip file (RFC 1952): every member, in order, until the data ends or
// what follows a member is not another one. Header fields are skipped with bounds checks; the
// CRC-32 and size in the trailers are not checked. Throws ASCError decoding ("/v1/salesReports")
// with "not a gzip stream", "truncated gzip stream" or "could not inflate the report: " and
// zlib's reason.
std::string gunzip(std::string_view data);

// The units per "Apple Identifier" of the rows whose "Product Type Identifier" is one of
// unitProductTypes(). Rows that are too short or whose units cannot be read are skipped; a header
// without "Apple Identifier", "Product Type Identifier" or "Units" gives nothing. Sums saturate
// at the limits of a signed 64-bit integer. Never throws except std::bad_alloc.
Units unitsByApp(std::string_view report);

// When `error` is App Store Connect's refusal of the key (ASCError api with HTTP 401 or 403): the
// refusal as the program words it, naming the key to fix (ASCError invalidCredentials), for an
// account with or without a reports key. Any other error: nullopt.
std::optional<api::ASCError> keyRefusal(const api::ASCError& error, bool hasReportsKey);
// `error` is one of the refusals keyRefusal gives.
bool isKeyRefusal(const api::ASCError& error);

// "1", "1F", "1T", "F1", "1E", "1EP", "1EU": the product types that count as app units.
const std::set<std::string, std::less<>>& unitProductTypes();

}  // namespace cvn::sales::SalesReports
