#pragma once
// Reading App Store Connect's decimal price texts ("4.99") as numbers, and writing prices into
// plans and fingerprints, whatever the process locale. Pure; never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::pricing {

// The whole text read as a decimal number with "." as separator (an optional leading "+" or "-",
// digits, a fraction, an exponent); nullopt for anything else, for white space around it and for
// texts that read as not-a-number or an infinity ("nan", "inf"), which no price can be.
std::optional<double> readPrice(std::string_view text);

// The price in whole cents, rounded to the nearest cent (halves away from zero), so prices compare
// as integers: 1.15 and 1.149999999 are both 115. nullopt for a price that is not finite or lies
// beyond a trillion dollars either way, which no price point holds.
std::optional<std::int64_t> priceCents(double price);

// The shortest text that reads back as the same number; a whole number keeps one decimal ("4.99",
// "10.0").
std::string priceNumberText(double price);

}  // namespace cvn::pricing
