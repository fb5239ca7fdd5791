#pragma once
// The store's length limits of the six store-listing fields, in Unicode scalars: the one table the
// translator's length repairs, the locale writer's checks and the field editor read. Constant data;
// thread-safe; nothing here throws.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace cvn::api::ListingFields {

// Field name and limit, in the order of the length report.
inline constexpr std::array<std::pair<std::string_view, std::size_t>, 6> limits{{{"name", 30},
                                                                                  {"subtitle", 30},
                                                                                  {"keywords", 100},
                                                                                  {"promotionalText", 170},
                                                                                  {"whatsNew", 4000},
                                                                                  {"description", 4000}}};

// The limit of `field` (names are case-sensitive); nullopt for a field without a limit.
constexpr std::optional<std::size_t> limit(std::string_view field) {
  for (const auto& [name, value] : limits) {
    if (name == field) return value;
  }
  return std::nullopt;
}

}  // namespace cvn::api::ListingFields
