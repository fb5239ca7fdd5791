// URL syntax check and components (RFC 3986 references, checked strictly enough that a link the
// API would never send is refused rather than guessed at).

#include "core/api/url.h"

#include <cctype>

namespace cvn::api {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed anywhere in a URL ('%' is checked separately; '[' ']' not in the path).
bool isURLChar(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                     // unreserved
    case ':': case '/': case '?': case '#': case '@':                           // gen-delims
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':      // sub-delims
    case '+': case ',': case ';': case '=': case '%': case '[': case ']':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!isURLChar(c)) return std::nullopt;
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  URL url;
  url.text_ = std::string(text);
  const std::string& s = url.text_;

  // Fragment: at most one '#'.
  std::size_t end = s.find('#');
  if (end != std::string::npos && s.find('#', end + 1) != std::string::npos) return std::nullopt;
  if (end == std::string::npos) end = s.size();

  std::size_t pos = 0;
  // Scheme: letters, then letters, digits, "+", "-", ".", then ':' before any '/', '?'.
  const std::size_t colon = s.find(':');
  const std::size_t firstDelimiter = s.find_first_of("/?#");
  if (colon != std::string::npos && colon > 0 && colon < firstDelimiter && isAlpha(s[0])) {
    bool scheme = true;
    for (std::size_t i = 1; i < colon; ++i) {
      const char c = s[i];
      if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) scheme = false;
    }
    if (scheme) {
      url.schemeEnd_ = colon;
      pos = colon + 1;
    }
  }
  if (url.schemeEnd_ == std::string::npos && colon != std::string::npos && colon < firstDelimiter) {
    // A relative reference whose first segment holds ':' would read as a scheme: not a URL.
    return std::nullopt;
  }

  std::size_t pathStart = pos;
  if (s.compare(pos, 2, "//") == 0 && pos + 2 <= end) {
    url.authorityStart_ = pos + 2;
    std::size_t authorityEnd = s.find_first_of("/?#", url.authorityStart_);
    if (authorityEnd == std::string::npos) authorityEnd = s.size();
    std::string_view authority(s.data() + url.authorityStart_, authorityEnd - url.authorityStart_);
    std::size_t hostStart = url.authorityStart_;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) hostStart += at + 1;
    std::size_t hostEnd = authorityEnd;
    if (hostStart < authorityEnd && s[hostStart] == '[') {
      const std::size_t close = s.find(']', hostStart);
      if (close == std::string::npos || close >= authorityEnd) return std::nullopt;
      hostEnd = close + 1;
      if (hostEnd < authorityEnd && s[hostEnd] != ':') return std::nullopt;
    } else {
      const std::size_t portColon = s.find(':', hostStart);
      if (portColon != std::string::npos && portColon < authorityEnd) hostEnd = portColon;
    }
    for (std::size_t i = url.authorityStart_; i < authorityEnd; ++i) {
      if ((s[i] == '[' || s[i] == ']') && (i < hostStart || i >= hostEnd)) return std::nullopt;
      if (s[i] == '@' && i >= hostStart) return std::nullopt;
    }
    if (hostEnd < authorityEnd) {
      url.portStart_ = hostEnd + 1;
      url.portEnd_ = authorityEnd;
      for (std::size_t i = url.portStart_; i < url.portEnd_; ++i) {
        if (!isDigit(s[i])) return std::nullopt;
      }
    }
    url.hostStart_ = hostStart;
    url.hostEnd_ = hostEnd;
    pathStart = authorityEnd;
  }
  std::size_t pathEnd = s.find_first_of("?#", pathStart);
  if (pathEnd == std::string::npos) pathEnd = s.size();
  // In the path brackets belong to nothing; in a query or fragment they are left as sent, as
  // links with filters such as "filter[platform]" commonly carry them.
  for (std::size_t i = pathStart; i < pathEnd; ++i) {
    if (s[i] == '[' || s[i] == ']') return std::nullopt;
  }
  url.pathStart_ = pathStart;
  url.pathEnd_ = pathEnd;
  if (pathEnd < s.size() && s[pathEnd] == '?') {
    url.queryStart_ = pathEnd + 1;
    url.queryEnd_ = end;
  }
  return url;
}

std::string_view URL::scheme() const noexcept {
  if (schemeEnd_ == std::string::npos) return {};
  return std::string_view(text_).substr(0, schemeEnd_);
}

std::string_view URL::host() const noexcept {
  if (authorityStart_ == std::string::npos) return {};
  return std::string_view(text_).substr(hostStart_, hostEnd_ - hostStart_);
}

std::optional<int> URL::port() const noexcept {
  if (portStart_ == std::string::npos || portEnd_ == portStart_ || portEnd_ - portStart_ > 5) return std::nullopt;
  int value = 0;
  for (std::size_t i = portStart_; i < portEnd_; ++i) value = value * 10 + (text_[i] - '0');
  if (value > 65535) return std::nullopt;
  return value;
}

std::string_view URL::path() const noexcept { return std::string_view(text_).substr(pathStart_, pathEnd_ - pathStart_); }

std::optional<std::string_view> URL::query() const noexcept {
  if (queryStart_ == std::string::npos) return std::nullopt;
  return std::string_view(text_).substr(queryStart_, queryEnd_ - queryStart_);
}

URL URL::fromJSON(const JSONNode& node, const DecodePath& path) {
  if (!node.isString()) failKind(path, "a URL string", node);
  auto url = parse(node.string());
  if (!url) failDecoding(path, "not a valid URL");
  return std::move(*url);
}

}  // namespace cvn::api
