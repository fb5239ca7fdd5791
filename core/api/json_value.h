#pragma once
// JSONValue: the program's one dynamic JSON value (null, bool, number, string, array, object).
// A plain value (copying copies the tree); immutable use is thread-safe. parse() throws
// DecodingError, serialized() throws JSONWriteError for a non-finite number, decode<T>() throws
// either of them.

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/api/decoding_error.h"

namespace cvn::api {

// Writing a value that JSON cannot express (not-a-number, an infinity).
class JSONWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JSONWriteOptions {
  bool pretty = false;         // two-space indentation, "key" : value
  bool escapeSlashes = false;  // "/" written as "\/"
  // With `pretty`: an empty array or object keeps a blank line, "[\n\n  ]", as the files that
  // the platform's own writer made (saved change sets and reports) have it.
  bool blankLineInEmptyContainers = false;
};

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  // Members have no order of their own; they are written sorted by key.
  using Object = std::map<std::string, JSONValue>;

  enum class Kind { null, boolean, number, string, array, object };

  using WriteOptions = JSONWriteOptions;

  JSONValue() noexcept = default;  // null
  JSONValue(std::nullptr_t) noexcept {}
  JSONValue(bool value) : storage_(value) {}
  JSONValue(double value) : storage_(value) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  JSONValue(I value) : storage_(static_cast<double>(value)) {}
  JSONValue(const char* value) : storage_(std::string(value)) {}
  JSONValue(std::string value) : storage_(std::move(value)) {}
  JSONValue(std::string_view value) : storage_(std::string(value)) {}
  JSONValue(Array value) : storage_(std::move(value)) {}
  JSONValue(Object value) : storage_(std::move(value)) {}

  // Literal helpers: JSONValue::array({1, "a"}), JSONValue::object({{"k", v}}). In an object
  // literal a key written twice keeps the later value.
  static JSONValue array(std::initializer_list<JSONValue> elements);
  static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  bool isBool() const noexcept { return kind() == Kind::boolean; }
  bool isNumber() const noexcept { return kind() == Kind::number; }
  bool isString() const noexcept { return kind() == Kind::string; }
  bool isArray() const noexcept { return kind() == Kind::array; }
  bool isObject() const noexcept { return kind() == Kind::object; }

  // The payload of the matching case, else nullopt.
  std::optional<std::string> stringValue() const;
  std::optional<bool> boolValue() const;
  std::optional<Array> arrayValue() const;
  std::optional<Object> objectValue() const;
  std::optional<double> numberValue() const;

  // Pointers to the payload without copying, or nullptr for another case.
  const std::string* ifString() const noexcept { return std::get_if<std::string>(&storage_); }
  const bool* ifBool() const noexcept { return std::get_if<bool>(&storage_); }
  const double* ifNumber() const noexcept { return std::get_if<double>(&storage_); }
  const Array* ifArray() const noexcept { return std::get_if<Array>(&storage_); }
  const Object* ifObject() const noexcept { return std::get_if<Object>(&storage_); }
  std::string* ifString() noexcept { return std::get_if<std::string>(&storage_); }
  Array* ifArray() noexcept { return std::get_if<Array>(&storage_); }
  Object* ifObject() noexcept { return std::get_if<Object>(&storage_); }

  // The member `key` of an object (exact key), or nullptr when absent or not an object.
  const JSONValue* find(std::string_view key) const;
  // Subscript: the member `key` of an object; nullopt when the key is missing or the value is not
  // an object. A member that is JSON null gives a present null value.
  std::optional<JSONValue> operator[](std::string_view key) const;

  // Reads one JSON value from `text` (the whole text). Throws DecodingError.
  static JSONValue parse(std::string_view text);
  // Writes the value as JSON text, object members sorted by key. Throws JSONWriteError for a
  // non-finite number anywhere in the tree.
  std::string serialized(WriteOptions options = {}) const;

  // Re-reads the value as T, as if written out and read back (JSONValue.decode(as:)). Throws
  // JSONWriteError or DecodingError. Defined in core/api/decoding.h, which a file that calls it
  // includes.
  template <class T>
  T decode() const;

  // Same case and equal payloads: numbers by floating-point equality, strings under canonical
  // equivalence, objects regardless of member order, arrays element by element.
  friend bool operator==(const JSONValue& a, const JSONValue& b);
  // Agrees with ==: canonically equivalent strings, 0 and -0 hash alike.
  std::size_t hash() const noexcept;

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> storage_;
};

}  // namespace cvn::api

template <>
struct std::hash<cvn::api::JSONValue> {
  std::size_t operator()(const cvn::api::JSONValue& value) const noexcept { return value.hash(); }
};
