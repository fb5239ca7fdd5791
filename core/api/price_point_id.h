#pragma once
// PricePointID: an App Store Connect price-point identifier, the Base64 text of a JSON object whose
// members "s", "t" and "p" are the product, the territory and the price tier. Reads identifiers
// (standard or URL-safe alphabet, padded or not), writes them back (standard alphabet, no "=")
// and restates a price point for another product. Plain value; nothing throws: failures give
// nullopt.

#include <optional>
#include <string>
#include <string_view>

namespace cvn::api {

struct PricePointID {
  std::string json;       // the decoded JSON text, as sent
  std::string product;    // "s"
  std::string territory;  // "t"
  std::string tier;       // "p"

  static std::optional<PricePointID> parse(std::string_view id);
  // Standard Base64 of `json` without "=".
  std::string encoded() const;
  // The same price point for product `newProduct` (same territory, tier and text otherwise);
  // nullopt when "s" is not written in a form that can be replaced.
  std::optional<PricePointID> replacingSubject(std::string_view newProduct) const;

  // Field by field, texts under canonical equivalence (as all text equality in the program).
  friend bool operator==(const PricePointID& a, const PricePointID& b);
};

}  // namespace cvn::api
