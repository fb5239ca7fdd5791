/*
 * Draws vertical gradients and encodes them as PNG bytes, with zlib doing the compression and the
 * checksums. renderIcon passes a fixed square size to renderGradient, which reads both colours
 * with color(), fills a buffer of RGBA rows, compresses it in one go and wraps the result in three
 * chunks. The chunk order matters: a PNG has its header first and its end marker last. Calls share
 * no state.
 */
#include "core/demo/demo_icons.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cvn::demo::DemoMode {
namespace {

constexpr int kSide = 256;
// Caps the raw buffer at 4096 * (1 + 4 * 4096) = 67,112,960 bytes, so its size fits zlib's types
// and the 32-bit chunk length.
constexpr int kMaxSide = 4096;

void appendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One PNG chunk: length, type, data and the CRC-32 of type and data.
void appendChunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts the data alone, while the checksum starts at the type; `start` marks the
  // place between them.
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  // Taken after both appends, since either may move the string's buffer.
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  appendBigEndian(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// Clamps first so that the cast cannot wrap; 0.5 gives 127.5, which rounds to 128.
std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace

Color color(std::string_view hex) {
  std::string_view digits = hex;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {};
  // Accumulated as a magnitude so that the lowest 64-bit value still reads.
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return {};
    }
    // Tested before multiplying, so that magnitude * 16 + digit can neither pass the limit nor
    // wrap.
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16) return {};
    magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
  }
  // Two's complement, as the bits of the signed value.
  const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
  // Bits above 23 are ignored; "-1" has all its bits set and so gives white.
  auto part = [&](int shift) { return static_cast<double>((bits >> shift) & 0xFF) / 255; };
  return Color{part(16), part(8), part(0)};
}

std::optional<std::string> renderIcon(std::string_view, std::string_view top, std::string_view bottom) {
  return renderGradient(kSide, kSide, top, bottom);
}

std::optional<std::string> renderGradient(int width, int height, std::string_view top, std::string_view bottom) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  const Color from = color(top);
  const Color to = color(bottom);
  // Each row is the gradient's colour at the row's centre; a row starts with PNG's filter byte 0.
  const std::size_t rowSize = 1 + 4 * static_cast<std::size_t>(width);
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(height) * rowSize);
  for (int y = 0; y < height; ++y) {
    // With two rows t is 0.25 and 0.75: the blend stops half a row short of both ends.
    const double t = (y + 0.5) / height;
    const char rgba[4] = {static_cast<char>(channel(from.red + (to.red - from.red) * t)),
                          static_cast<char>(channel(from.green + (to.green - from.green) * t)),
                          static_cast<char>(channel(from.blue + (to.blue - from.blue) * t)), static_cast<char>(0xFF)};
    pixels += '\0';
    for (int x = 0; x < width; ++x) pixels.append(rgba, 4);
  }
  // compressBound gives the worst case; compress2 replaces it with the size used, to which the
  // string is then cut.
  uLongf compressedSize = compressBound(static_cast<uLong>(pixels.size()));
  std::string compressed(compressedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
                reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  compressed.resize(compressedSize);

  std::string header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string{8, 6, 0, 0, 0};  // 8 bits per sample, RGBA, deflate, no filter choice, not interlaced
  std::string png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", compressed);
  appendChunk(png, "IEND", {});
  return png;
}

}  // namespace cvn::demo::DemoMode
