#pragma once
// Small URL helpers: splitting an absolute URL into its parts without resolving it, and the
// percent-encoding rules used for API paths and query items. Pure functions; thread-safe; nothing
// throws.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::client {

// The parts of a URL, still percent-encoded (except `host`, from which IPv6 brackets are removed).
struct URLParts {
  std::string scheme;          // lower-cased
  std::optional<std::string> host;  // absent when the URL has no authority
  std::optional<int> port;
  std::string path;            // raw
  std::optional<std::string> query;     // raw, without "?"; absent when there is no "?"
  std::optional<std::string> fragment;  // raw, without "#"
};

// Splits `url` ("scheme://user@host:port/path?query#fragment"; a relative "/path?query" also
// splits, with no scheme and no host). Nullopt when it cannot be split (bad port, spaces or control
// characters, unterminated IPv6 literal).
std::optional<URLParts> splitURL(std::string_view url);

// Decodes %XX sequences; nullopt when a "%" is not followed by two hex digits. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

// Percent-encodes every byte outside the unreserved set (ALPHA DIGIT "-" "." "_" "~"); "/" is kept
// when `keepSlash`.
std::string percentEncode(std::string_view text, bool keepSlash = false);

// The items of a raw query, in order, decoded; an item without "=" gets "". Nullopt on bad
// percent-encoding.
std::optional<std::vector<std::pair<std::string, std::string>>> decodeQuery(std::string_view query);

// True for loopback hosts: "localhost", "::1" and IPv4 literals 127.x.y.z.
bool isLoopbackHost(std::string_view host);

}  // namespace cvn::client
