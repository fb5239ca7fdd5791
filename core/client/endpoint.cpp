#include "core/client/endpoint.h"

#include "core/api/asc_error.h"
#include "core/client/url_parts.h"
#include "core/platform/numbers.h"

namespace cvn::client {

namespace {

// The text as it may appear inside a one-line message: control characters shown as \xNN.
std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0f]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool hasDotSegment(std::string_view path) {
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

void checkPath(const std::string& path) {
  if (path.size() < 2 || path.compare(0, 2, "/v") != 0)
    throw api::ASCError::invalidInput("Refused the API path \"" + printable(path) +
                                      "\": it must begin with \"/v\".");
  if (hasDotSegment(path))
    throw api::ASCError::invalidInput("Refused the API path \"" + printable(path) +
                                      "\": it must not hold \".\" or \"..\" segments.");
}

std::string limitPair(int limit) { return platform::formatInt(limit); }

}  // namespace

void checkPathSegment(std::string_view id) {
  bool bad = id.empty() || id == "." || id == "..";
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '%') bad = true;
  }
  if (bad)
    throw api::ASCError::invalidInput(
        "Refused the identifier \"" + printable(id) +
        "\": an identifier must be one path segment, not empty, \".\" or \"..\", and without \"/\", "
        "\"?\", \"#\", \"%\" or control characters.");
}

Endpoint::Endpoint(std::string path, QueryPairs query) : path_(std::move(path)), query_(std::move(query)) {
  checkPath(path_);
}

Endpoint Endpoint::fromLink(std::string_view link) {
  std::string path;
  QueryPairs query;
  auto parts = splitURL(link);
  if (!parts) throw api::ASCError::invalidInput("Refused the link \"" + printable(link) + "\": it is not a URL.");
  auto decodedPath = percentDecode(parts->path);
  std::optional<QueryPairs> decodedQuery = QueryPairs{};
  if (parts->query && !parts->query->empty()) decodedQuery = decodeQuery(*parts->query);
  if (!decodedPath || !decodedQuery)
    throw api::ASCError::invalidInput("Refused the link \"" + printable(link) +
                                      "\": it holds malformed percent-encoding.");
  return Endpoint(std::move(*decodedPath), std::move(*decodedQuery));
}

std::string Endpoint::url() const {
  std::string url = "https://";
  url += host;
  url += percentEncode(path_, /*keepSlash=*/true);
  if (!query_.empty()) {
    char separator = '?';
    for (const auto& [name, value] : query_) {
      url.push_back(separator);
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
  return Endpoint("/v1/salesReports", {{"filter[frequency]", std::string(frequency)},
                                       {"filter[reportDate]", std::string(reportDate)},
                                       {"filter[reportSubType]", "SUMMARY"},
                                       {"filter[reportType]", "SALES"},
                                       {"filter[vendorNumber]", std::string(vendorNumber)}});
}

}  // namespace cvn::client
