#pragma once
// Internals of DemoPrices for its generated text and its tests.

#include <string_view>

#include "core/demo/demo_prices.h"

namespace cvn::demo::DemoPrices {

// The built-in price text (demo_price_text.cpp, written by scripts/demo_prices.py).
extern const std::string_view priceText;

// Reads a price text. Lines whose first word is not "L", "T" or "E" are skipped, and so are lines
// that break the format (too few words, a number or tier that does not read); a later "T" line for
// a code, and a later "E" line for a kind and tier, replace the earlier one.
Tables parse(std::string_view text);

// An integer with an optional leading "+" or "-", within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace cvn::demo::DemoPrices
