// Reading JSON text into the flat layout that JSONNode walks. nlohmann's SAX parser does the
// lexing (strict: one value, valid UTF-8, no comments); we keep only a compact tape instead of
// its DOM, which is what makes typed decoding cheaper than building the DOM.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/api/decoding.h"
#include "core/api/json_text.h"
#include "core/platform/files.h"

namespace cvn::api {

using detail::Tag;
using detail::TapeEntry;

namespace {

constexpr std::size_t kMaxDepth = platform::maxJSONDepth;

}  // namespace

struct TapeBuilder {
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  ParsedJSON& out;
  std::vector<std::uint32_t> open;
  std::string error;

  explicit TapeBuilder(ParsedJSON& o) : out(o) { open.reserve(32); }

  TapeEntry& push(Tag tag) {
    const auto index = out.entries_.size();
    if (index >= 0xFFFFFFF0u) throw DecodingError("", "the text is too large");
    if (!open.empty()) {
      auto& parent = out.entries_[open.back()];
      if (parent.tag == Tag::array) ++parent.count;
    }
    auto& e = out.entries_.emplace_back();
    e.tag = tag;
    e.next = static_cast<std::uint32_t>(index + 1);
    return e;
  }

  void setText(TapeEntry& e, const std::string& s) {
    if (out.chars_.size() + s.size() >= 0xFFFFFFF0u) throw DecodingError("", "the text is too large");
    e.text.offset = static_cast<std::uint32_t>(out.chars_.size());
    e.text.length = static_cast<std::uint32_t>(s.size());
    out.chars_.append(s);
  }

  bool null() {
    push(Tag::null);
    return true;
  }
  bool boolean(bool v) {
    push(Tag::boolean).flag = v;
    return true;
  }
  bool number_integer(number_integer_t v) {
    push(Tag::integer).integer = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      push(Tag::integer).integer = static_cast<std::int64_t>(v);
    } else {
      push(Tag::unsignedInteger).unsignedInteger = v;
    }
    return true;
  }
  bool number_float(number_float_t v, const string_t&) {
    push(Tag::real).real = v;
    return true;
  }
  bool string(string_t& s) {
    auto& e = push(Tag::string);
    setText(e, s);
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start(Tag tag) {
    if (open.size() >= kMaxDepth) {
      error = "the text is nested too deeply";
      return false;
    }
    auto& e = push(tag);
    e.count = 0;
    open.push_back(static_cast<std::uint32_t>(out.entries_.size() - 1));
    return true;
  }
  bool end() {
    out.entries_[open.back()].next = static_cast<std::uint32_t>(out.entries_.size());
    open.pop_back();
    return true;
  }
  bool start_object(std::size_t) { return start(Tag::object); }
  bool end_object() { return end(); }
  bool start_array(std::size_t) { return start(Tag::array); }
  bool end_array() { return end(); }
  bool key(string_t& k) {
    ++out.entries_[open.back()].count;
    // A key is not a value of its parent: add it without counting it as an element.
    const auto index = out.entries_.size();
    auto& e = out.entries_.emplace_back();
    e.tag = Tag::string;
    e.next = static_cast<std::uint32_t>(index + 1);
    setText(e, k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string message = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (auto pos = message.find("] "); pos != std::string::npos && !message.empty() && message[0] == '[') {
      message.erase(0, pos + 2);
    }
    // nlohmann quotes the text it last read; that text may be a secret (a key file, a token), so
    // the error keeps only where and why the parse failed.
    if (auto pos = message.find("; last read: "); pos != std::string::npos) message.erase(pos);
    error = "the text is not valid JSON: " + message;
    return false;
  }

  // Lays out a JSONValue as it would read back after being written.
  void add(const JSONValue& v) {
    switch (v.kind()) {
      case JSONValue::Kind::null: null(); break;
      case JSONValue::Kind::boolean: boolean(*v.ifBool()); break;
      case JSONValue::Kind::number: {
        const double d = *v.ifNumber();
        if (!std::isfinite(d)) throw JSONWriteError("a number that is not finite cannot be written as JSON");
        if (jsontext::isWrittenAsInteger(d)) {
          push(Tag::integer).integer = static_cast<std::int64_t>(d);
        } else {
          push(Tag::real).real = d;
        }
        break;
      }
      case JSONValue::Kind::string: {
        const std::string& s = *v.ifString();
        if (!jsontext::isValidUTF8(s)) throw JSONWriteError("a string that is not valid UTF-8 cannot be written as JSON");
        auto& e = push(Tag::string);
        setText(e, s);
        break;
      }
      case JSONValue::Kind::array:
        if (!start(Tag::array)) throw JSONWriteError(error);
        for (const auto& element : *v.ifArray()) add(element);
        end();
        break;
      case JSONValue::Kind::object:
        if (!start(Tag::object)) throw JSONWriteError(error);
        for (const auto& [k, member] : *v.ifObject()) {
          if (!jsontext::isValidUTF8(k)) throw JSONWriteError("a key that is not valid UTF-8 cannot be written as JSON");
          std::string key = k;
          this->key(key);
          add(member);
        }
        end();
        break;
    }
  }
};

ParsedJSON ParsedJSON::parse(std::string_view text) {
  ParsedJSON parsed;
  parsed.entries_.reserve(text.size() / 8 + 4);
  parsed.chars_.reserve(text.size() / 2 + 16);
  TapeBuilder builder(parsed);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok || parsed.entries_.empty()) {
    throw DecodingError("", builder.error.empty() ? std::string("the text is not valid JSON") : builder.error);
  }
  return parsed;
}

ParsedJSON ParsedJSON::fromValue(const JSONValue& value) {
  ParsedJSON parsed;
  TapeBuilder builder(parsed);
  builder.add(value);
  return parsed;
}

JSONValue::Kind JSONNode::kind() const noexcept {
  switch (entry().tag) {
    case Tag::null: return JSONValue::Kind::null;
    case Tag::boolean: return JSONValue::Kind::boolean;
    case Tag::integer:
    case Tag::unsignedInteger:
    case Tag::real: return JSONValue::Kind::number;
    case Tag::string: return JSONValue::Kind::string;
    case Tag::array: return JSONValue::Kind::array;
    case Tag::object: return JSONValue::Kind::object;
  }
  return JSONValue::Kind::null;
}

const char* JSONNode::kindName() const noexcept {
  switch (kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::boolean: return "a boolean";
    case JSONValue::Kind::number: return "a number";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::array: return "an array";
    case JSONValue::Kind::object: return "an object";
  }
  return "a value";
}

std::optional<JSONNode> JSONNode::find(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  std::optional<JSONNode> found;
  for (const auto& m : members()) {
    if (m.key == key) found = m.value;
  }
  return found;
}

JSONValue JSONNode::toValue() const {
  switch (entry().tag) {
    case Tag::null: return JSONValue();
    case Tag::boolean: return JSONValue(boolean());
    case Tag::integer:
    case Tag::unsignedInteger:
    case Tag::real: return JSONValue(number());
    case Tag::string: return JSONValue(std::string(string()));
    case Tag::array: {
      JSONValue::Array array;
      array.reserve(size());
      for (JSONNode element : elements()) array.push_back(element.toValue());
      return JSONValue(std::move(array));
    }
    case Tag::object: {
      JSONValue::Object object;
      for (const auto& m : members()) object.insert_or_assign(std::string(m.key), m.value.toValue());
      return JSONValue(std::move(object));
    }
  }
  return JSONValue();
}

std::string DecodePath::str() const {
  std::vector<const DecodePath*> chain;
  for (const DecodePath* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const DecodePath& p = **it;
    if (p.index != npos) {
      out += fmt::format("[{}]", p.index);
    } else if (!p.key.empty() || p.parent != nullptr) {
      if (!out.empty()) out += '.';
      out += p.key;
    }
  }
  return out;
}

void failDecoding(const DecodePath& path, std::string reason) { throw DecodingError(path.str(), std::move(reason)); }

void failKind(const DecodePath& path, const char* expected, const JSONNode& found) {
  failDecoding(path, fmt::format("expected {}, found {}", expected, found.kindName()));
}

}  // namespace cvn::api
