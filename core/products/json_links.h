#pragma once
// The relationship member of request bodies: {"data": {"type": type, "id": id}}. Never throws
// (beyond allocation).

#include <string_view>

#include "core/api/json_value.h"

namespace cvn::products {

inline api::JSONValue linkTo(std::string_view type, std::string_view id) {
  return api::JSONValue::object({{"data", api::JSONValue::object({{"type", type}, {"id", id}})}});
}

}  // namespace cvn::products
