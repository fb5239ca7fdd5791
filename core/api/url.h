#pragma once
// The one URL splitter of the program, and URL: a link as sent by the API, held as checked text.
//
// One rule for every caller: a URL is split exactly as written. Nothing is case-folded, resolved or
// decoded; the scheme keeps its case ("HTTPS" is not "https") and an IPv6 host keeps its brackets
// ("[::1]"), so a check that compares parts compares what the text says. Absolute URLs and
// relative references split alike (a relative "next" link must split so the paged read can refuse
// it by its host). The splitter refuses the empty text, white space, control characters,
// characters outside URL syntax, malformed percent escapes, a port that is empty, not a number or
// above 65535, brackets anywhere but around a host or in a query or fragment, and a second "#".
// Pure functions and a plain value; thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "core/api/json_fields.h"

namespace cvn::api {

// The parts of a URL: views into the text that was split, still percent-encoded.
struct URLParts {
  std::string_view scheme;                    // as written; empty for a relative reference
  std::optional<std::string_view> userInfo;   // what precedes "@" in the authority, when present
  std::optional<std::string_view> host;       // absent without an authority ("//"); may be empty
  std::optional<int> port;
  std::string_view path;
  std::optional<std::string_view> query;      // without "?"; absent when there is no "?"
  std::optional<std::string_view> fragment;   // without "#"
};

// Splits `text` ("scheme://user@host:port/path?query#fragment", or a relative "/path?query");
// nullopt when it is not a URL.
std::optional<URLParts> splitURL(std::string_view text);

// The text of a link member: a JSON string that splits as a URL; DecodingError at `path` otherwise.
std::string_view checkedURLText(const JSONNode& node, const DecodePath& path);

class URL {
 public:
  // nullopt when `text` is not a URL.
  static std::optional<URL> parse(std::string_view text);

  const std::string& text() const noexcept { return text_; }
  // The parts, split by splitURL (views into text(), valid while this URL lives unchanged).
  URLParts parts() const;
  // Components; empty when missing.
  std::string_view scheme() const { return parts().scheme; }
  std::string_view host() const { return parts().host.value_or(std::string_view()); }
  std::optional<int> port() const { return parts().port; }
  std::string_view path() const { return parts().path; }
  std::optional<std::string_view> query() const { return parts().query; }
  bool hasAuthority() const { return parts().host.has_value(); }

  static URL fromJSON(const JSONNode& node, const DecodePath& path);

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
};

}  // namespace cvn::api
