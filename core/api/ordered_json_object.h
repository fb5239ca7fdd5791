#pragma once
// Writes one compact JSON object whose members keep the order in which they are added, for the
// few JSON forms whose member order is part of the format (JSONValue always writes sorted keys).
// A plain value; add() throws JSONWriteError like JSONValue::serialized().

#include <string>
#include <string_view>

#include "core/api/json_value.h"

namespace cvn::api {

class OrderedJSONObject {
 public:
  OrderedJSONObject& add(std::string_view key, const JSONValue& value) { return addRaw(key, value.serialized()); }
  // `jsonText` must already be one JSON value.
  OrderedJSONObject& addRaw(std::string_view key, const std::string& jsonText) {
    text_ += text_.empty() ? "{" : ",";
    text_ += JSONValue(key).serialized();
    text_ += ':';
    text_ += jsonText;
    return *this;
  }
  std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

}  // namespace cvn::api
