/*
 * Draws sixteen random bytes, overwrites six bits with the UUID version and variant, and prints
 * them as hyphenated upper-case hexadecimal.
 */
#include "core/platform/uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace cvn::platform {

std::string randomUUID() {
  // random_device is the operating system's generator here; a UUID only has to be unique.
  std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Byte 6 gets the high nibble 4 and byte 8 the top bits 10: 0xFF becomes 0x4F and 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace cvn::platform
