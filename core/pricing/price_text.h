#pragma once
// Reading App Store Connect's decimal price texts ("4.99") as numbers, and writing prices into
// plans and fingerprints, whatever the process locale. Pure; never throws.

#include <optional>
#include <string>
#include <string_view>

namespace cvn::pricing {

// The whole text read as a decimal number with "." as separator (an optional leading "+" or "-",
// digits, a fraction, an exponent); nullopt for anything else, for white space around it and for
// texts that read as not-a-number or an infinity ("nan", "inf"), which no price can be.
std::optional<double> readPrice(std::string_view text);

// The shortest text that reads back as the same number; a whole number keeps one decimal ("4.99",
// "10.0").
std::string priceNumberText(double price);

}  // namespace cvn::pricing
