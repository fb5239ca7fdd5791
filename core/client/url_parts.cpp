/*
 * Turns URL text into decoded parts and back, and recognises loopback hosts. decodeQuery splits a
 * raw query first and passes the pieces to percentDecode, so one bad escape makes the whole query
 * fail. The character tests are plain ASCII ranges and do not depend on the locale.
 */
#include "core/client/url_parts.h"

#include <cctype>
#include <charconv>

namespace cvn::client {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isUnreserved(unsigned char c) {
  return isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lowercasedASCII(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, so a byte above 0x7F must pass through unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two more characters must follow: for "%2" i is 0 and the size 2, so 0 + 2 >= 2 fails the
    // decoding before text[i + 2] is read.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string percentEncode(std::string_view text, bool keepSlash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F; a space (0x20)
  // becomes "%20".
  for (unsigned char c : text) {
    if (isUnreserved(c) || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0f]);
    }
  }
  return out;
}

// Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its item. An empty
// query gives one item with an empty name and value.
std::optional<std::vector<std::pair<std::string, std::string>>> decodeQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> items;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    std::size_t eq = item.find('=');
    auto name = percentDecode(item.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : percentDecode(item.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    items.emplace_back(std::move(*name), std::move(*value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

bool isLoopbackHost(std::string_view host) {
  if (lowercasedASCII(host) == "localhost" || host == "[::1]") return true;
  // IPv4 literal a.b.c.d with a == 127.
  int parts[4];
  std::string_view rest = host;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = rest.find('.');
    std::string_view number = rest.substr(0, dot);
    if (number.empty() || number.size() > 3) return false;
    for (char c : number)
      if (!isDigit(c)) return false;
    // At most three digits get here, so the number cannot overflow an int.
    std::from_chars(number.data(), number.data() + number.size(), parts[i]);
    if (parts[i] > 255) return false;
    if (i < 3) {
      if (dot == std::string_view::npos) return false;
      rest.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return false;
    }
  }
  return parts[0] == 127;
}

}  // namespace cvn::client
