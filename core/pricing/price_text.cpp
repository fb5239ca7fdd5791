#include "core/pricing/price_text.h"

#include <cmath>

#include "core/platform/numbers.h"

namespace cvn::pricing {

std::optional<double> readPrice(std::string_view text) {
  // The standard text-to-double reading takes a leading "+"; the platform parser does not.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  std::optional<double> value = platform::parseDouble(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> priceCents(double price) {
  constexpr double limit = 1e12;  // dollars; its cents fit an integer many times over
  if (!std::isfinite(price) || std::fabs(price) > limit) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(price * 100));
}

std::string priceNumberText(double price) {
  std::string text = platform::formatDouble(price);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace cvn::pricing
