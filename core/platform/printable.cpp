#include "core/platform/printable.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace cvn::platform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isControl(UChar32 c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The bidirectional formatting characters: embeddings and overrides, isolates and the marks. Raw,
// they let a text reorder how the rest of its line appears.
bool isBidiControl(UChar32 c) {
  return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

bool isShownEscaped(UChar32 c) { return isControl(c) || isBidiControl(c); }

// Calls `plain(begin, end)` for each run of bytes kept as they are and `escaped(c, byte)` for each
// character that `special` picks (c >= 0) or ill-formed byte (c < 0, `byte` its value).
template <typename Special, typename Plain, typename Escaped>
void scan(std::string_view text, Special special, Plain plain, Escaped escaped) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t runStart = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && !special(c)) continue;
    plain(runStart, start);
    if (c >= 0) {
      escaped(c, 0);
    } else {
      // Each byte of an ill-formed sequence on its own, so that no byte of it passes through.
      for (std::int32_t j = start; j < i; ++j) escaped(-1, bytes[j]);
    }
    runStart = i;
  }
  plain(runStart, length);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  scan(
      text, isShownEscaped, [&](std::int32_t begin, std::int32_t end) { out.append(text.substr(begin, end - begin)); },
      [&](UChar32 c, std::uint8_t byte) {
        switch (c) {
          case '\n': out += "\\n"; return;
          case '\t': out += "\\t"; return;
          case '\r': out += "\\r"; return;
          default: break;
        }
        if (c >= 0x80) {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0x0f];
          return;
        }
        out += "\\x";
        if (c >= 0) byte = static_cast<std::uint8_t>(c);
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
      });
  return out;
}

bool holdsControlCharacter(std::string_view text) {
  bool found = false;
  scan(text, isControl, [](std::int32_t, std::int32_t) {}, [&](UChar32, std::uint8_t) { found = true; });
  return found;
}

}  // namespace cvn::platform
