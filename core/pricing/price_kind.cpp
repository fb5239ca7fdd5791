/*
 * Turns price kinds into their texts and back, and reads them from JSON. The texts stand in one
 * switch only; the way back tries each listed kind against it, and the decoder builds on that
 * search.
 */
#include "core/pricing/price_kind.h"

#include <string>

#include "core/api/decoding.h"

namespace cvn::pricing {

std::string_view priceKindRawValue(PriceKind kind) {
  switch (kind) {
    case PriceKind::subscription:
      return "subscription";
    case PriceKind::iap:
      return "iap";
    case PriceKind::app:
      return "app";
  }
  // Reached only by a value outside the enumeration, such as a cast number.
  return "app";
}

std::optional<PriceKind> priceKindFromRawValue(std::string_view text) {
  // A kind left out of this list could be written but not read back.
  for (PriceKind kind : allPriceKinds) {
    if (priceKindRawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

}  // namespace cvn::pricing

cvn::pricing::PriceKind cvn::api::JSONDecoder<cvn::pricing::PriceKind>::decode(const JSONNode& node,
                                                                               const DecodePath& path) {
  if (!node.isString()) failKind(path, "a string", node);
  if (auto kind = pricing::priceKindFromRawValue(node.string())) return *kind;
  failDecoding(path, "unknown price kind");
}
