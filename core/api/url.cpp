// URL syntax check and components (RFC 3986 references, checked strictly enough that a link the
// API would never send is refused rather than guessed at).

#include "core/api/decoding.h"
#include "core/api/url.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What the splitter must look at more closely, by character: most characters of a link are plain.
enum CharClass : std::uint8_t { kRefused, kPlain, kPercent, kBracket, kHash };

constexpr auto kClasses = [] {
  std::array<CharClass, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    CharClass kind = allowedInURL(ch) ? kPlain : kRefused;
    if (ch == '%') kind = kPercent;
    if (ch == '[' || ch == ']') kind = kBracket;
    if (ch == '#') kind = kHash;
    table[static_cast<std::size_t>(c)] = kind;
  }
  return table;
}();

#if defined(__SSE2__)
// Whether all 16 bytes at `p` are plain: printable ASCII that is allowed and none of '%', '#',
// '[' or ']'.
bool sixteenPlain(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto within = [&](char low, char high) {  // low..high, both below 0x80
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  __m128i refused = _mm_or_si128(is('"'), is('#'));
  refused = _mm_or_si128(refused, is('%'));
  refused = _mm_or_si128(refused, is('<'));
  refused = _mm_or_si128(refused, is('>'));
  refused = _mm_or_si128(refused, is('`'));
  refused = _mm_or_si128(refused, within('[', '^'));
  refused = _mm_or_si128(refused, within('{', '}'));
  const __m128i plain = _mm_andnot_si128(refused, within('!', '~'));
  return _mm_movemask_epi8(plain) == 0xFFFF;
}
#endif

// The first position of `a` or `b` in `text`, or npos. (string_view::find_first_of calls memchr
// on the set once per character.)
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

// Every link of every page passes through here, so the text is classified in one pass (refused
// characters, percent escapes, where the fragment starts, whether any bracket occurs) and the
// rest works on the few positions that matter; the bracket rules are looked at only when a
// bracket occurs.
bool splitInto(std::string_view text, URLParts* out) {
  if (text.empty()) return false;
  std::size_t hash = std::string_view::npos;
  bool anyBracket = false;
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= size && sixteenPlain(text.data() + i)) i += 16;
#endif
  for (; i < size; ++i) {
    const CharClass kind = kClasses[static_cast<unsigned char>(text[i])];
    if (kind == kPlain) continue;
    switch (kind) {
      case kRefused: return false;
      case kPercent:
        if (i + 2 >= size || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        break;
      case kBracket: anyBracket = true; break;
      case kHash:
        // At most one '#'.
        if (hash != std::string_view::npos) return false;
        hash = i;
        break;
      case kPlain: break;
    }
  }
  // The parts are held in locals (a URLParts made up front costs more than the check itself)
  // and handed out at the end.
  std::string_view scheme, path;
  std::optional<std::string_view> userInfo, host, query, fragment;
  std::optional<int> port;
  std::string_view rest = text;
  if (hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-", ".", then ':' before any '/' or '?'.
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    const std::string_view head = rest.substr(0, colon);
    if (findEither(head, '/', '?') == std::string_view::npos) {
      if (colon == 0 || !isAlpha(rest[0])) return false;
      for (std::size_t k = 1; k < colon; ++k) {
        const char c = rest[k];
        // A relative reference whose first segment holds ':' would read as a scheme: not a URL.
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
      }
      scheme = head;
      rest.remove_prefix(colon + 1);
    }
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = std::min(findEither(rest, '/', '?'), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      userInfo = authority.substr(0, at);
      if (anyBracket && holdsBracket(*userInfo)) return false;
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    if (anyBracket && authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return false;
      host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return false;
        hasPort = true;
        portText = after.substr(1);
      }
      if (holdsBracket(host->substr(1, host->size() - 2))) return false;
    } else if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      hasPort = true;
      portText = authority.substr(portColon + 1);
    } else {
      host = authority;
    }
    if (hasPort) {
      port = portNumber(portText);
      if (!port) return false;
    }
    if (anyBracket && !host->starts_with('[') && holdsBracket(*host)) return false;
  }

  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // In the path brackets belong to nothing; in a query or fragment they are left as sent, as
  // links with filters such as "filter[platform]" commonly carry them.
  if (anyBracket && holdsBracket(rest)) return false;
  path = rest;
  if (out != nullptr) *out = URLParts{scheme, userInfo, host, port, path, query, fragment};
  return true;
}

}  // namespace

std::optional<URLParts> splitURL(std::string_view text) {
  URLParts parts;
  if (!splitInto(text, &parts)) return std::nullopt;
  return parts;
}

std::optional<URL> URL::parse(std::string_view text) {
  if (!splitInto(text, nullptr)) return std::nullopt;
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
  if (!splitInto(node.string(), nullptr)) failDecoding(path, "not a valid URL");
  return node.string();
}

URL URL::fromJSON(const JSONNode& node, const DecodePath& path) {
  URL url;
  url.text_ = std::string(checkedURLText(node, path));
  return url;
}

}  // namespace cvn::api
