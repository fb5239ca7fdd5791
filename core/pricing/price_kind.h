#pragma once
// PriceKind: what a priced item is (a subscription, an in-app purchase or the app itself). Its text
// value is its JSON form and its part of cache file names. Plain value; nothing here throws except
// JSON decoding (api::DecodingError).

#include <array>
#include <optional>
#include <string_view>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"

namespace cvn::pricing {

// In this order.
enum class PriceKind { subscription, iap, app };

inline constexpr std::array<PriceKind, 3> allPriceKinds{PriceKind::subscription, PriceKind::iap, PriceKind::app};

// "subscription", "iap", "app".
std::string_view priceKindRawValue(PriceKind kind);
// Exact, case-sensitive match of the text values.
std::optional<PriceKind> priceKindFromRawValue(std::string_view text);

}  // namespace cvn::pricing

template <>
struct cvn::api::JSONDecoder<cvn::pricing::PriceKind> {
  // Any text other than the three values fails.
  static cvn::pricing::PriceKind decode(const JSONNode& node, const DecodePath& path);
};

template <>
struct cvn::api::JSONEncoder<cvn::pricing::PriceKind> {
  static OrderedJSON encode(cvn::pricing::PriceKind kind) { return OrderedJSON(cvn::pricing::priceKindRawValue(kind)); }
};
