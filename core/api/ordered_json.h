#pragma once
// OrderedJSON: a JSON value built for writing, whose object members keep the order in which they
// were added (JSONValue always writes sorted keys). For the JSON forms whose member order is part
// of the format (stored accounts, key-access results) and for printed reports. A plain value;
// compact() and pretty() throw JSONWriteError for text that is not valid UTF-8 or a non-finite
// number, as JSONValue::serialized() does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/json_value.h"

namespace cvn::api {

class OrderedJSON {
 public:
  OrderedJSON() = default;  // null
  OrderedJSON(std::nullptr_t) {}
  OrderedJSON(bool value) : kind_(Kind::boolean), boolean_(value) {}
  OrderedJSON(int value) : OrderedJSON(static_cast<double>(value)) {}
  OrderedJSON(std::int64_t value) : OrderedJSON(static_cast<double>(value)) {}
  OrderedJSON(std::size_t value) : OrderedJSON(static_cast<double>(value)) {}
  OrderedJSON(double value) : kind_(Kind::number), number_(value) {}
  OrderedJSON(std::string value) : kind_(Kind::string), text_(std::move(value)) {}
  OrderedJSON(const char* value) : kind_(Kind::string), text_(value) {}
  OrderedJSON(std::string_view value) : kind_(Kind::string), text_(value) {}
  // A JSONValue; its objects' members come in key order.
  static OrderedJSON from(const JSONValue& value);
  // Text that is already one JSON value, written as it is.
  static OrderedJSON raw(std::string jsonText);
  static OrderedJSON object() { return OrderedJSON(Kind::object); }
  static OrderedJSON array() { return OrderedJSON(Kind::array); }
  // A string, or null when absent.
  static OrderedJSON optional(const std::optional<std::string>& value) {
    return value ? OrderedJSON(*value) : OrderedJSON();
  }

  // Adds a member (objects); returns *this.
  OrderedJSON& set(std::string key, OrderedJSON value);
  // Adds the member only when `value` is present.
  OrderedJSON& setIf(std::string key, const std::optional<std::string>& value);
  // Adds an element (arrays); returns *this.
  OrderedJSON& push(OrderedJSON value);
  // Adds every member of the object `other` (objects only).
  OrderedJSON& append(const OrderedJSON& other);
  bool empty() const { return members_.empty() && elements_.empty(); }

  // The same value as a JSONValue (whose objects are sorted by key; a later member of a repeated
  // key wins). A raw value is parsed: DecodingError when it is not one JSON value.
  JSONValue toValue() const;

  // {"a":1,"b":[2]}: no white space.
  std::string compact() const;
  // Two-space indentation, "key": value, empty containers as [] and {}; no final line break.
  std::string pretty() const;

 private:
  enum class Kind { null, boolean, number, string, array, object, raw };
  explicit OrderedJSON(Kind kind) : kind_(kind) {}
  void write(std::string& out, int depth, bool pretty) const;

  Kind kind_ = Kind::null;
  bool boolean_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<std::pair<std::string, OrderedJSON>> members_;
  std::vector<OrderedJSON> elements_;
};

}  // namespace cvn::api
