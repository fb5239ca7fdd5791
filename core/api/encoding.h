#pragma once
// The generic encoding of typed values as JSON: the other way of decoding.h, from the same
// `fields` table. encode() writes a record as an object with its members in the order the record
// declares them; std::optional members are left out when absent (inside an array or map an absent
// element is null); a member with a default is always written (an absent optional one as null:
// field("primary_category", &Checks::primaryCategory, std::nullopt)). Texts, bools, numbers, JSONValue,
// lists (arrays), maps from text (objects, in key order) and std::chrono::sys_seconds (ISO 8601,
// core/api/iso_date.h) are written as such. Types with their own JSON form provide a
// `toJSON()` member returning OrderedJSON or JSONValue, or specialise JSONEncoder<T>.
//
//   api::encode(app).pretty()   // {"id": ..., "name": ..., "bundle_id": ...}
//   api::encodeValue(plan)      // the same as a JSONValue (members then sorted by key)
//
// Reentrant; encoding itself does not throw (writing the result throws JSONWriteError for text
// that is not valid UTF-8 or a non-finite number).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/api/iso_date.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/api/ordered_json.h"

namespace cvn::api {

template <class T>
struct JSONEncoder;

// The JSON form of `value`, members in the record's order.
template <class T>
OrderedJSON encode(const T& value) {
  return JSONEncoder<T>::encode(value);
}

// encode(value) as a JSONValue (objects sorted by key). Throws JSONWriteError for a raw member that
// is not JSON (see OrderedJSON::toValue).
template <class T>
JSONValue encodeValue(const T& value) {
  return encode(value).toValue();
}

namespace detail {

template <class T>
concept HasToJSON = requires(const T& value) { value.toJSON(); };

template <class T, class F>
void encodeField(OrderedJSON& object, const T& record, const F& f) {
  const auto& value = record.*(f.member);
  // An optional member with a default is always written: null when absent.
  if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value && !requires { f.fallback; }) {
    if (!value) return;
  }
  object.set(std::string(f.key), api::encode(value));
}

}  // namespace detail

template <class T>
struct JSONEncoder {
  static OrderedJSON encode(const T& value) {
    if constexpr (detail::HasToJSON<T>) {
      using Result = std::remove_cvref_t<decltype(value.toJSON())>;
      if constexpr (std::is_same_v<Result, OrderedJSON>) {
        return value.toJSON();
      } else {
        return OrderedJSON::from(JSONValue(value.toJSON()));
      }
    } else if constexpr (detail::HasFields<T>) {
      OrderedJSON object = OrderedJSON::object();
      std::apply([&](const auto&... f) { (detail::encodeField(object, value, f), ...); }, T::fields);
      return object;
    } else {
      static_assert(detail::alwaysFalse<T>, "type has no JSON form: give it `fields` or `toJSON`");
    }
  }
};

template <>
struct JSONEncoder<std::string> {
  static OrderedJSON encode(const std::string& value) { return OrderedJSON(value); }
};

template <>
struct JSONEncoder<bool> {
  static OrderedJSON encode(bool value) { return OrderedJSON(value); }
};

template <class N>
  requires((std::integral<N> || std::floating_point<N>) && !std::same_as<N, bool>)
struct JSONEncoder<N> {
  static OrderedJSON encode(N value) { return OrderedJSON(static_cast<double>(value)); }
};

template <>
struct JSONEncoder<JSONValue> {
  static OrderedJSON encode(const JSONValue& value) { return OrderedJSON::from(value); }
};

template <>
struct JSONEncoder<OrderedJSON> {
  static OrderedJSON encode(const OrderedJSON& value) { return value; }
};

template <>
struct JSONEncoder<std::chrono::sys_seconds> {
  static OrderedJSON encode(std::chrono::sys_seconds value) { return OrderedJSON(formatISODate(value)); }
};

template <class T>
struct JSONEncoder<std::optional<T>> {
  static OrderedJSON encode(const std::optional<T>& value) { return value ? api::encode(*value) : OrderedJSON(); }
};

template <class T>
struct JSONEncoder<std::vector<T>> {
  static OrderedJSON encode(const std::vector<T>& values) {
    OrderedJSON array = OrderedJSON::array();
    for (const T& value : values) array.push(api::encode(value));
    return array;
  }
};

template <class T, class Compare>
struct JSONEncoder<std::map<std::string, T, Compare>> {
  static OrderedJSON encode(const std::map<std::string, T, Compare>& values) {
    OrderedJSON object = OrderedJSON::object();
    for (const auto& [key, value] : values) object.set(key, api::encode(value));
    return object;
  }
};

}  // namespace cvn::api
