// Reading JSON text into the flat layout that JSONNode walks. simdjson parses (strict: one
// value, valid UTF-8, no comments) and its DOM tape is copied into ours in one linear pass, its
// string buffer in one block. A text simdjson refuses is read again by nlohmann's SAX parser: it
// accepts the few texts we have always read that simdjson refuses (integers beyond 64 bits,
// objects nested 512 deep around a value, a byte order mark) and words the error of the others.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "core/api/decoding.h"
#include "core/api/json_text.h"
#include "core/api/parsed_json_internal.h"
#include "core/platform/files.h"

namespace cvn::api {

using detail::Tag;
using detail::TapeEntry;

namespace {

constexpr std::size_t kMaxDepth = platform::maxJSONDepth;
// Texts up to this size are parsed by the thread's own simdjson parser, whose buffers (about
// fifteen bytes per byte of text, mostly untouched) are kept for the next text. A larger text is
// read by nlohmann: a parser of its own costs fresh memory for every text, which made a 13 MB
// document 2.5 times slower than nlohmann reads it.
constexpr std::size_t kSimdjsonLimit = 4u << 20;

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

  static ParsedJSON parseWithNlohmann(std::string_view text) {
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

  // simdjson's DOM tape (simdjson's tape.md): 64-bit words whose top byte is the kind; a number's
  // value is the next word; a string's payload is the offset of its 4-byte length, bytes and NUL
  // in the string buffer; a container's start word holds the index past its end word and, in bits
  // 32-55, its number of elements or members (0xFFFFFF when that many or more).
  static std::optional<ParsedJSON> parseWithSimdjson(std::string_view text) {
    if (text.size() > kSimdjsonLimit) return std::nullopt;
    thread_local simdjson::dom::parser parser;
    thread_local bool ready = false;
    if (!ready) {
      // simdjson counts a value inside kMaxDepth objects as one level more than we do and refuses
      // it; those few texts take the nlohmann path.
      if (parser.allocate(4096, kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
      ready = true;
    }
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    const simdjson::dom::document& document = parser.doc;
    const std::uint64_t* words = document.tape.get();
    const std::uint8_t* strings = document.string_buf.get();
    constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
    const std::size_t last = (words[0] & kPayload) - 1;  // the closing root word

    ParsedJSON parsed;
    auto& entries = parsed.entries_;
    entries.reserve(last - 1);  // no more entries than words
    std::size_t count = 0;
    std::size_t stringsEnd = 0;
    std::uint32_t open[kMaxDepth + 1];
    std::size_t depth = 0;
    for (std::size_t i = 1; i < last; ++i) {
      const std::uint64_t word = words[i];
      const char kind = static_cast<char>(word >> 56);
      if (kind == ']' || kind == '}') {
        entries[open[--depth]].next = static_cast<std::uint32_t>(count);
        continue;
      }
      TapeEntry& e = entries.emplace_back();
      e.next = static_cast<std::uint32_t>(count + 1);
      switch (kind) {
        case '"': {
          const std::uint64_t offset = word & kPayload;
          std::uint32_t length;
          std::memcpy(&length, strings + offset, sizeof length);
          e.tag = Tag::string;
          e.text.offset = static_cast<std::uint32_t>(offset + sizeof length);
          e.text.length = length;
          stringsEnd = offset + sizeof length + length + 1;
          break;
        }
        case 'l':
          e.tag = Tag::integer;
          std::memcpy(&e.integer, &words[++i], sizeof e.integer);
          break;
        case 'u':
          e.tag = Tag::unsignedInteger;
          e.unsignedInteger = words[++i];
          break;
        case 'd':
          e.tag = Tag::real;
          std::memcpy(&e.real, &words[++i], sizeof e.real);
          break;
        case 't':
        case 'f':
          e.tag = Tag::boolean;
          e.flag = kind == 't';
          break;
        case 'n': e.tag = Tag::null; break;
        case '[':
        case '{': {
          e.tag = kind == '[' ? Tag::array : Tag::object;
          e.count = static_cast<std::uint32_t>((word >> 32) & 0xFFFFFF);
          if (e.count == 0xFFFFFF) e.count = countContents(words, i);
          open[depth++] = static_cast<std::uint32_t>(count);
          break;
        }
        default: return std::nullopt;  // not a layout we know: let nlohmann read the text
      }
      ++count;
    }
    if (depth != 0 || count == 0 || count >= 0xFFFFFFF0u || stringsEnd >= 0xFFFFFFF0u) return std::nullopt;
    parsed.chars_.assign(reinterpret_cast<const char*>(strings), stringsEnd);
    return parsed;
  }

  // The number of elements or members of the container that starts at simdjson word `start`.
  static std::uint32_t countContents(const std::uint64_t* words, std::size_t start) {
    const bool object = static_cast<char>(words[start] >> 56) == '{';
    const std::size_t end = static_cast<std::uint32_t>(words[start]) - 1;
    std::uint32_t n = 0;
    for (std::size_t i = start + 1; i < end; ++n) {
      if (object) ++i;  // the key
      const char kind = static_cast<char>(words[i] >> 56);
      if (kind == '[' || kind == '{') {
        i = static_cast<std::uint32_t>(words[i]);
      } else if (kind == 'l' || kind == 'u' || kind == 'd') {
        i += 2;
      } else {
        ++i;
      }
    }
    return n;
  }
};

namespace detail {

ParsedJSON parseWithNlohmann(std::string_view text) { return TapeBuilder::parseWithNlohmann(text); }
std::optional<ParsedJSON> parseWithSimdjson(std::string_view text) { return TapeBuilder::parseWithSimdjson(text); }

}  // namespace detail

ParsedJSON ParsedJSON::parse(std::string_view text) {
  if (auto parsed = TapeBuilder::parseWithSimdjson(text)) return std::move(*parsed);
  return TapeBuilder::parseWithNlohmann(text);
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
