#pragma once
// The target of one App Store Connect API request: a path under the API's versioned root and an
// ordered list of query pairs. The scheme is always https and the host always Endpoint::host.
// Plain value, thread-safe to share. Construction throws cvn::api::ASCError (invalidInput) for a
// path that isSafeAPIPath refuses, and for identifiers that are not one plain path segment.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/version_state.h"

namespace cvn::client {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Endpoint {
 public:
  // The App Store Connect API host: the host of every URL built here and the only host a
  // next-page link may name.
  static constexpr std::string_view host = "api.appstoreconnect.apple.com";

  // An endpoint from a (decoded) path and query pairs taken as they are.
  explicit Endpoint(std::string path, QueryPairs query = {});

  // An endpoint from a full URL such as a list page's "next" link: the decoded path and the
  // decoded query pairs (an item without "=" gets the value ""); scheme, host, port, user and
  // fragment are dropped. Throws ASCError invalidInput when the link has malformed
  // percent-encoding or its path breaks the rules above.
  static Endpoint fromLink(std::string_view link);

  const std::string& path() const { return path_; }
  const QueryPairs& query() const { return query_; }

  // "https://" + host + the percent-encoded path, then "?" and the pairs when there are any.
  std::string url() const;

  // A copy with (name, value) appended to the query.
  Endpoint adding(std::string name, std::string value) const;

  // Builders. Every identifier must be one plain path segment (not empty, no "/", "?", "#", "%",
  // no control characters, not "." or ".."); otherwise ASCError invalidInput.
  static Endpoint resource(std::string_view type, std::string_view id);
  // "filter[platform]" = the platform's API value, then "limit" = `limit`.
  static Endpoint appStoreVersions(std::string_view appID, api::Platform platform, int limit);
  static Endpoint versionLocalizations(std::string_view versionID);
  static Endpoint appInfos(std::string_view appID);
  static Endpoint appInfoLocalizations(std::string_view appInfoID);
  // A sales summary report: "/v1/salesReports" with exactly "filter[frequency]" (`frequency`,
  // "DAILY" or "MONTHLY"), "filter[reportDate]" (`reportDate`, "YYYY-MM-DD" or "YYYY-MM"),
  // "filter[reportSubType]" = "SUMMARY", "filter[reportType]" = "SALES" and
  // "filter[vendorNumber]" (`vendorNumber`), in this order. Values go into the query encoded.
  static Endpoint salesReport(std::string_view frequency, std::string_view reportDate, std::string_view vendorNumber);

  bool operator==(const Endpoint&) const = default;

 private:
  std::string path_;
  QueryPairs query_;
};

// The one check of an API path, whether built here, taken from a link or read from a saved plan:
// it begins with "/v", holds no "..", "//", "?", "#", "%" and no "." segment, and is UTF-8 without
// white space or control characters.
bool isSafeAPIPath(std::string_view path);

// Throws ASCError invalidInput unless `id` is one plain path segment (see the builders).
void checkPathSegment(std::string_view id);

}  // namespace cvn::client
