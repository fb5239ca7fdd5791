/*
 * Builds, checks and prints the targets of API requests. Paths and query pairs are held decoded:
 * fromLink decodes a link once, the constructor checks the decoded path, and url() encodes
 * everything again on the way out. The static builders first check each identifier as a single
 * segment, then pass the assembled path through the same constructor, so an Endpoint made from a
 * path string has passed isSafeAPIPath.
 */
#include "core/client/endpoint.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "core/api/asc_error.h"
#include "core/api/url.h"
#include "core/client/url_parts.h"
#include "core/platform/numbers.h"
#include "core/platform/printable.h"

namespace cvn::client {

namespace {

std::string limitPair(int limit) { return platform::formatInt(limit); }

}  // namespace

bool isSafeAPIPath(std::string_view path) {
  if (!path.starts_with("/v")) return false;
  // These are plain text searches, so ".." is refused even inside a longer name, as in
  // "/v1/apps/..x/y". Paths arrive decoded, so a "%" still present would be a second layer of
  // encoding.
  for (std::string_view bad : {"..", "//", "?", "#", "%"}) {
    if (path.find(bad) != std::string_view::npos) return false;
  }
  // Only a segment that is exactly "." is refused: "/v1/./apps" and "/v1/apps/." fail, while
  // "/v1/apps/.x/y." passes.
  if (path.ends_with("/.") || path.find("/./") != std::string_view::npos) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  const auto length = static_cast<std::int32_t>(path.size());
  // The loop has no step of its own because U8_NEXT moves i past one whole character: for the
  // bytes C3 A9 it adds 2 and sets c to U+00E9. Ill-formed bytes give a negative c.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR) return false;
  }
  return true;
}

// The path check alone would not notice an identifier that adds segments: "1/builds" would turn an
// appInfos path into "/v1/apps/1/builds/appInfos", which is well formed but names something else.
// A space passes here and is refused later by the constructor.
void checkPathSegment(std::string_view id) {
  bool bad = id.empty() || id == "." || id == ".." || platform::holdsControlCharacter(id) ||
             id.find_first_of("/?#%") != std::string_view::npos;
  if (bad)
    throw api::ASCError::invalidInput(
        "Refused the identifier \"" + platform::printable(id) +
        "\": an identifier must be one path segment, not empty, \".\" or \"..\", and without \"/\", "
        "\"?\", \"#\", \"%\" or control characters.");
}

Endpoint::Endpoint(std::string path, QueryPairs query) : path_(std::move(path)), query_(std::move(query)) {
  // The parameter has been moved from by now, so the check and the message must read path_.
  if (!isSafeAPIPath(path_))
    throw api::ASCError::invalidInput("Refused the API path \"" + platform::printable(path_) +
                                      "\": it must begin with \"/v\" and hold no \"..\", \"//\", \"?\", \"#\", "
                                      "\"%\", \".\" segment, white space or control character.");
}

Endpoint Endpoint::fromLink(std::string_view link) {
  std::string path;
  QueryPairs query;
  auto parts = api::splitURL(link);
  if (!parts) throw api::ASCError::invalidInput("Refused the link \"" + platform::printable(link) + "\": it is not a URL.");
  // Decoding comes before the constructor's check, so "%2e%2e" is seen there as ".." and refused.
  auto decodedPath = percentDecode(parts->path);
  // Starts as an empty list, not as nullopt, so a link with no query or with a bare "?" is not
  // mistaken for malformed encoding.
  std::optional<QueryPairs> decodedQuery = QueryPairs{};
  if (parts->query && !parts->query->empty()) decodedQuery = decodeQuery(*parts->query);
  if (!decodedPath || !decodedQuery)
    throw api::ASCError::invalidInput("Refused the link \"" + platform::printable(link) +
                                      "\": it holds malformed percent-encoding.");
  return Endpoint(std::move(*decodedPath), std::move(*decodedQuery));
}

std::string Endpoint::url() const {
  std::string url = "https://";
  url += host;
  url += percentEncode(path_, /*keepSlash=*/true);
  if (!query_.empty()) {
    // The first pair is introduced by "?" and later ones by "&", in stored order and with repeated
    // names kept: "?limit=200&limit=10".
    char separator = '?';
    for (const auto& [name, value] : query_) {
      url.push_back(separator);
      // Names are encoded like values, so "filter[platform]" goes out as "filter%5Bplatform%5D",
      // and an "&" or "=" inside either cannot start a new pair.
      url += percentEncode(name);
      url.push_back('=');
      url += percentEncode(value);
      separator = '&';
    }
  }
  return url;
}

Endpoint Endpoint::adding(std::string name, std::string value) const {
  Endpoint copy = *this;
  copy.query_.emplace_back(std::move(name), std::move(value));
  return copy;
}

Endpoint Endpoint::resource(std::string_view type, std::string_view id) {
  checkPathSegment(type);
  checkPathSegment(id);
  return Endpoint("/v1/" + std::string(type) + "/" + std::string(id));
}

Endpoint Endpoint::appStoreVersions(std::string_view appID, api::Platform platform, int limit) {
  checkPathSegment(appID);
  return Endpoint("/v1/apps/" + std::string(appID) + "/appStoreVersions",
                  {{"filter[platform]", std::string(api::platformRawValue(platform))},
                   {"limit", limitPair(limit)}});
}

Endpoint Endpoint::versionLocalizations(std::string_view versionID) {
  checkPathSegment(versionID);
  return Endpoint("/v1/appStoreVersions/" + std::string(versionID) + "/appStoreVersionLocalizations",
                  {{"limit", "200"}});
}

Endpoint Endpoint::appInfos(std::string_view appID) {
  checkPathSegment(appID);
  return Endpoint("/v1/apps/" + std::string(appID) + "/appInfos", {{"limit", "200"}});
}

Endpoint Endpoint::appInfoLocalizations(std::string_view appInfoID) {
  checkPathSegment(appInfoID);
  return Endpoint("/v1/appInfos/" + std::string(appInfoID) + "/appInfoLocalizations", {{"limit", "200"}});
}

Endpoint Endpoint::salesReport(std::string_view frequency, std::string_view reportDate,
                               std::string_view vendorNumber) {
  // The arguments go only into query values, which url() encodes, so they need no segment check.
  // Keep the order of the pairs: equality compares them in sequence.
  return Endpoint("/v1/salesReports", {{"filter[frequency]", std::string(frequency)},
                                       {"filter[reportDate]", std::string(reportDate)},
                                       {"filter[reportSubType]", "SUMMARY"},
                                       {"filter[reportType]", "SALES"},
                                       {"filter[vendorNumber]", std::string(vendorNumber)}});
}

}  // namespace cvn::client
