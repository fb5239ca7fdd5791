// URL syntax check and components (RFC 3986 references, checked strictly enough that a link the
// API would never send is refused rather than guessed at).

#include "core/api/decoding.h"
#include "core/api/url.h"

#include <algorithm>
#include <array>

namespace cvn::api {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed anywhere in a URL ('%' is checked separately; '[' ']' only in places).
constexpr bool allowedInURL(char c) {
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

// The same as a table: every link of every page passes through here.
constexpr auto kURLChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = allowedInURL(static_cast<char>(c));
  return table;
}();
bool isURLChar(char c) { return kURLChars[static_cast<unsigned char>(c)]; }

// The first position of `a` or `b` in `text`, or npos. (string_view::find_first_of calls memchr
// on the set once per character, which made these checks most of the cost of decoding a page.)
std::size_t findEither(std::string_view text, char a, char b) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return std::string_view::npos;
}

bool holdsBracket(std::string_view text) { return findEither(text, '[', ']') != std::string_view::npos; }

// "1" to "65535", digits only.
std::optional<int> portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

std::optional<URLParts> splitURL(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!isURLChar(c)) return std::nullopt;
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  URLParts parts;
  std::string_view rest = text;

  // Fragment: at most one '#'.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    if (parts.fragment->find('#') != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-", ".", then ':' before any '/' or '?'.
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon < findEither(rest, '/', '?')) {
    if (colon == 0 || !isAlpha(rest[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
      const char c = rest[i];
      // A relative reference whose first segment holds ':' would read as a scheme: not a URL.
      if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    parts.scheme = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = std::min(findEither(rest, '/', '?'), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userInfo = authority.substr(0, at);
      if (holdsBracket(*parts.userInfo)) return std::nullopt;
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      parts.host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        hasPort = true;
        portText = after.substr(1);
      }
      if (holdsBracket(parts.host->substr(1, parts.host->size() - 2))) return std::nullopt;
    } else if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
      parts.host = authority.substr(0, portColon);
      hasPort = true;
      portText = authority.substr(portColon + 1);
    } else {
      parts.host = authority;
    }
    if (hasPort) {
      parts.port = portNumber(portText);
      if (!parts.port) return std::nullopt;
    }
    if (!parts.host->starts_with('[') && holdsBracket(*parts.host)) return std::nullopt;
  }

  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // In the path brackets belong to nothing; in a query or fragment they are left as sent, as
  // links with filters such as "filter[platform]" commonly carry them.
  if (holdsBracket(rest)) return std::nullopt;
  parts.path = rest;
  return parts;
}

std::optional<URL> URL::parse(std::string_view text) {
  if (!splitURL(text)) return std::nullopt;
  URL url;
  url.text_ = std::string(text);
  return url;
}

URLParts URL::parts() const {
  // The text was split when this URL was made; it splits the same way again.
  return splitURL(text_).value_or(URLParts{});
}

std::string_view checkedURLText(const JSONNode& node, const DecodePath& path) {
  if (!node.isString()) failKind(path, "a URL string", node);
  if (!splitURL(node.string())) failDecoding(path, "not a valid URL");
  return node.string();
}

URL URL::fromJSON(const JSONNode& node, const DecodePath& path) {
  URL url;
  url.text_ = std::string(checkedURLText(node, path));
  return url;
}

}  // namespace cvn::api
