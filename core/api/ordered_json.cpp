/*
 * Builds JSON trees that remember member order, converts them to and from JSONValue, and writes
 * them as text. Members and elements sit in vectors in the order they were added, and one
 * recursive write() serves both compact() and pretty(). Nothing is checked while a tree is built:
 * bad UTF-8 and non-finite numbers surface when it is written, and raw text is parsed only by
 * toValue().
 */
#include "core/api/ordered_json.h"

#include "core/api/json_text.h"

namespace cvn::api {
namespace {

// Keys and string values both pass through here, so neither can put invalid UTF-8 into the output.
void appendString(std::string& out, std::string_view text) {
  if (!jsontext::isValidUTF8(text)) throw JSONWriteError("A text to write as JSON is not valid UTF-8");
  jsontext::appendQuoted(out, text, false);
}

}  // namespace

OrderedJSON OrderedJSON::from(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::null: return OrderedJSON();
    case JSONValue::Kind::boolean: return OrderedJSON(*value.ifBool());
    case JSONValue::Kind::number: return OrderedJSON(*value.ifNumber());
    case JSONValue::Kind::string: return OrderedJSON(*value.ifString());
    case JSONValue::Kind::array: {
      OrderedJSON result = array();
      for (const JSONValue& element : *value.ifArray()) result.push(from(element));
      return result;
    }
    case JSONValue::Kind::object: {
      OrderedJSON result = object();
      for (const auto& [key, member] : *value.ifObject()) result.set(key, from(member));
      return result;
    }
  }
  return OrderedJSON();
}

JSONValue OrderedJSON::toValue() const {
  switch (kind_) {
    case Kind::null: return JSONValue();
    case Kind::boolean: return JSONValue(boolean_);
    case Kind::number: return JSONValue(number_);
    case Kind::string: return JSONValue(text_);
    case Kind::raw: return JSONValue::parse(text_);
    case Kind::array: {
      JSONValue::Array array;
      array.reserve(elements_.size());
      for (const OrderedJSON& element : elements_) array.push_back(element.toValue());
      return JSONValue(std::move(array));
    }
    case Kind::object: {
      JSONValue::Object object;
      // Assigning over an existing key lets the last of several equal keys win, whereas write()
      // prints them all.
      for (const auto& [key, member] : members_) object.insert_or_assign(key, member.toValue());
      return JSONValue(std::move(object));
    }
  }
  return JSONValue();
}

OrderedJSON OrderedJSON::raw(std::string jsonText) {
  OrderedJSON result(Kind::raw);
  result.text_ = std::move(jsonText);
  return result;
}

// Appends without looking for the key: setting "a" to 1 and then to 2 writes {"a":1,"a":2}, while
// toValue() keeps only 2.
OrderedJSON& OrderedJSON::set(std::string key, OrderedJSON value) {
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

OrderedJSON& OrderedJSON::setIf(std::string key, const std::optional<std::string>& value) {
  if (value) set(std::move(key), OrderedJSON(*value));
  return *this;
}

OrderedJSON& OrderedJSON::push(OrderedJSON value) {
  elements_.push_back(std::move(value));
  return *this;
}

// Copies the members in their order after the existing ones; equal keys are not merged.
OrderedJSON& OrderedJSON::append(const OrderedJSON& other) {
  for (const auto& member : other.members_) members_.push_back(member);
  return *this;
}

std::string OrderedJSON::compact() const {
  std::string out;
  write(out, 0, false);
  return out;
}

std::string OrderedJSON::pretty() const {
  std::string out;
  write(out, 0, true);
  return out;
}

// Appends this value to `out`; `depth` is the nesting level of the line it starts on. For
// {"a":[1]} in the pretty form, "a" is indented by 2 spaces, the 1 by 4, and the closing brackets
// by 2 and 0.
void OrderedJSON::write(std::string& out, int depth, bool pretty) const {
  auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (kind_) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += boolean_ ? "true" : "false"; return;
    case Kind::number: out += JSONValue(number_).serialized(); return;  // the one number form
    case Kind::string: appendString(out, text_); return;
    // Copied verbatim, so pretty() does not re-indent raw text and malformed text is not noticed
    // here.
    case Kind::raw: out += text_; return;
    case Kind::array:
      out += '[';
      for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        elements_[i].write(out, depth + 1, pretty);
      }
      // Skipped when there are no elements, which keeps an empty array as [] on one line.
      if (!elements_.empty()) newline(depth);
      out += ']';
      return;
    case Kind::object:
      out += '{';
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        appendString(out, members_[i].first);
        out += pretty ? ": " : ":";
        members_[i].second.write(out, depth + 1, pretty);
      }
      if (!members_.empty()) newline(depth);
      out += '}';
      return;
  }
}

}  // namespace cvn::api
