#pragma once
// Pieces of the demo server's computed routes, for their tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::demo {

// The segments at the "*" places of `pattern` when the methods are equal and every other piece of
// the pattern equals the segment at its place (as many pieces as segments); else nullopt.
std::optional<std::vector<std::string>> matchRoute(std::string_view method, std::string_view pattern,
                                                   std::string_view requestMethod,
                                                   const std::vector<std::string>& routeSegments);

// A price as App Store Connect writes it: a whole number as an integer ("150"), any other with two
// decimals ("0.99", "19.90").
std::string priceText(double value);

// 85 % of a price, to the nearest cent (halves away from zero).
double proceedsOf(double price);

// Appends one price-point resource object, {"type", "id", "attributes": {"customerPrice",
// "proceeds"}}, to `out`. `type` and `id` are written as they are: they hold no character that
// JSON escapes (a resource type and a Base64 identifier).
void appendPricePoint(std::string& out, std::string_view type, std::string_view id, double price);

}  // namespace cvn::demo
