#pragma once
// The body of a to-one relationship in a JSON:API request, {"data": {"type": type, "id": id}}: the
// value of a member of a resource's "relationships", or the whole body of a relationship PATCH.
// Never throws (beyond allocation).

#include <string_view>

#include "core/api/json_value.h"

namespace cvn::api {

inline JSONValue linkTo(std::string_view type, std::string_view id) {
  return JSONValue::object({{"data", JSONValue::object({{"type", type}, {"id", id}})}});
}

}  // namespace cvn::api
