#pragma once
// URL: a link as sent by the API, held as checked text. Parsing accepts absolute URLs and relative
// references (a relative "next" link must decode so the paged read can refuse it by its host);
// it refuses the empty text, white space, control characters, characters outside URL syntax and
// malformed percent escapes. Plain value; thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "core/api/decoding.h"

namespace cvn::api {

class URL {
 public:
  // nullopt when `text` is not a URL.
  static std::optional<URL> parse(std::string_view text);

  const std::string& text() const noexcept { return text_; }
  // Components; empty when missing. The host is lower-case as written (not case-folded).
  std::string_view scheme() const noexcept;
  std::string_view host() const noexcept;
  std::optional<int> port() const noexcept;
  std::string_view path() const noexcept;
  std::optional<std::string_view> query() const noexcept;
  bool hasAuthority() const noexcept { return authorityStart_ != std::string::npos; }

  static URL fromJSON(const JSONNode& node, const DecodePath& path);

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::size_t schemeEnd_ = std::string::npos;       // index of ':' after the scheme
  std::size_t authorityStart_ = std::string::npos;  // index after "//"
  std::size_t hostStart_ = 0, hostEnd_ = 0;
  std::size_t portStart_ = std::string::npos, portEnd_ = 0;
  std::size_t pathStart_ = 0, pathEnd_ = 0;
  std::size_t queryStart_ = std::string::npos, queryEnd_ = 0;
};

}  // namespace cvn::api
