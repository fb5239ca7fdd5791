#pragma once
// Small URL helpers: the percent-encoding rules used for API paths and query items, and loopback
// hosts. URLs are split by api::splitURL (core/api/url.h). Pure functions; thread-safe; nothing
// throws.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::client {

// Decodes %XX sequences; nullopt when a "%" is not followed by two hex digits. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

// Percent-encodes every byte outside the unreserved set (ALPHA DIGIT "-" "." "_" "~"); "/" is kept
// when `keepSlash`.
std::string percentEncode(std::string_view text, bool keepSlash = false);

// The items of a raw query, in order, decoded; an item without "=" gets "". Nullopt on bad
// percent-encoding.
std::optional<std::vector<std::pair<std::string, std::string>>> decodeQuery(std::string_view query);

// True for loopback hosts as a URL writes them: "localhost" (any case), "[::1]" and IPv4 literals
// 127.x.y.z.
bool isLoopbackHost(std::string_view host);

}  // namespace cvn::client
