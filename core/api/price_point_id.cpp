/*
 * Turns price-point identifiers into their JSON text and three members, and back.
 * PricePointID::parse normalises the alphabet and padding, decodes the Base64, parses the JSON and
 * takes "s", "t" and "p" through memberText; a failure in any step gives nullopt. encoded() works
 * from the kept JSON text alone. replacingSubject edits that text in place, encodes it and sends
 * it through parse again, so the members of the result always come from its own JSON.
 */
#include "core/api/price_point_id.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/api/json_text.h"
#include "core/api/json_value.h"
#include "core/platform/base64.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"

namespace cvn::api {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters: {"s is 7B 22 73, which splits into the six-bit values 30,
// 50, 9, 51 and gives "eyJz". The casts to unsigned char keep bytes above 7F from spreading sign
// bits over their neighbours.
std::string encodeBase64Unpadded(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += kAlphabet[(g >> 6) & 63];
    out += kAlphabet[g & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over fills two characters, its last two bits padded with four zero bits: "}"
  // (7D) gives 31 and 16, "fQ". Two bytes left over fill three.
  if (rest == 1) {
    const std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t g = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += kAlphabet[(g >> 6) & 63];
  }
  return out;
}

// A member as text: a string unchanged, a number truncated toward zero and written as an integer.
std::optional<std::string> memberText(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object.find(key);
  if (member == nullptr) return std::nullopt;
  if (const auto* s = member->ifString()) return *s;
  if (const auto* d = member->ifNumber()) {
    // The lower bound passes and the upper one does not, because -2^63 fits a signed 64-bit
    // integer and 2^63 does not; this keeps the cast defined. 10042.9 gives "10042" and -3.7 gives
    // "-3".
    const double t = std::trunc(*d);
    // Outside the signed 64-bit range there is no sound integer text: unreadable.
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return cvn::platform::formatInt(static_cast<std::int64_t>(t));
  }
  return std::nullopt;
}

// `from` must not be empty, or the search would never advance. Replaced text goes to `out` and is
// not searched again, so a `to` that contains `from` is harmless.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(from, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += to;
    pos = found + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::optional<PricePointID> PricePointID::parse(std::string_view id) {
  std::string text(id);
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  // A text of 54 characters gets two "="; one already a multiple of four gets none, thanks to the
  // outer remainder.
  text.append((4 - text.size() % 4) % 4, '=');
  auto bytes = platform::decodeBase64(text);
  if (!bytes) return std::nullopt;
  JSONValue value;
  try {
    value = JSONValue::parse(*bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
  auto product = memberText(value, "s");
  if (!product) return std::nullopt;
  auto territory = memberText(value, "t");
  if (!territory) return std::nullopt;
  auto tier = memberText(value, "p");
  if (!tier) return std::nullopt;
  // The JSON reader has already refused bytes that are not valid UTF-8, so they are kept as is.
  return PricePointID{std::move(*bytes), std::move(*product), std::move(*territory), std::move(*tier)};
}

// The JSON text counts too, so identifiers with equal members but different spacing or extra
// members are unequal.
bool operator==(const PricePointID& a, const PricePointID& b) {
  return platform::canonicallyEqual(a.json, b.json) && platform::canonicallyEqual(a.product, b.product) &&
         platform::canonicallyEqual(a.territory, b.territory) && platform::canonicallyEqual(a.tier, b.tier);
}

std::string PricePointID::encoded() const { return encodeBase64Unpadded(json); }

std::optional<PricePointID> PricePointID::replacingSubject(std::string_view newProduct) const {
  std::string newJSON = json;
  // Both patterns hold the decoded product right after the colon, so a space there, or an escape
  // in the written value, matches neither and gives nullopt.
  const std::string quoted = "\"s\":\"" + product + "\"";
  const std::string numeric = "\"s\":" + product;
  if (json.find(quoted) != std::string::npos) {
    std::string replacement = "\"s\":";
    jsontext::appendQuoted(replacement, newProduct, false);
    replaceAll(newJSON, quoted, replacement);
  } else if (json.find(numeric) != std::string::npos) {
    // An empty product passes this loop, but leaves "s": without a value, which the final parse
    // refuses.
    for (char c : newProduct) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    replaceAll(newJSON, numeric, "\"s\":" + std::string(newProduct));
  } else {
    return std::nullopt;
  }
  return parse(encodeBase64Unpadded(newJSON));
}

}  // namespace cvn::api
