#pragma once
// The generic decoding of JSON into typed values, from the one table by which a record describes its
// JSON form (core/api/json_fields.h; core/api/encoding.h writes records from the same table). A
// record declares its members once:
//
//   struct AppAttributes {
//     std::optional<std::string> name;
//     std::optional<std::string> bundleId;
//     static constexpr auto fields = cvn::api::fields(cvn::api::field("name", &AppAttributes::name),
//                                                     cvn::api::field("bundleId", &AppAttributes::bundleId));
//   };
//   auto page = cvn::api::decode<ListDocument<AppAttributes>>(text);
//
// The keys are the record's JSON keys as they stand: camelCase for App Store Connect's records,
// snake_case for what the program stores and prints. A third argument gives a member that is not
// optional a value to read when its key is missing: field("action", &ChangeItem::action, "update").
//
// Rules: members are found by exact key and read in the order the record declares them (a repeated
// key: the last one), unknown keys are ignored, std::optional members are
// absent when missing or null, every other member is required unless it has a default; a value of
// the wrong JSON kind fails the whole decode with a DecodingError naming the member path
// ("data[3].attributes.name"). Kinds are strict: text only from a string, integers only from a
// whole number in range, bool only from a boolean, a list only from an array (a null element
// fails), a map only from an object, a std::chrono::sys_seconds only from an ISO 8601 text in whole
// seconds with a zone (core/api/iso_date.h). Types with their own JSON form provide
// `static T fromJSON(const JSONNode&, const DecodePath&)` or specialise JSONDecoder<T>. Everything
// here is reentrant; decoding throws DecodingError only (JSONValue::decode and decodeJSON also
// JSONWriteError).

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/api/decoding_error.h"
#include "core/api/iso_date.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"

namespace cvn::api {

class ParsedJSON;

namespace detail {

// A parsed document is laid out as simdjson's DOM tape, so that a text simdjson parsed is read
// where it lies: 64-bit words in document order whose top byte is the kind ('r' around the whole,
// '{' '}' '[' ']', '"', 'l' int64, 'u' uint64 above int64, 'd' double, 't', 'f', 'n'). A number's
// value is the next word; a string's payload is the offset of its 4-byte length, bytes and NUL in
// the string buffer; a container's start word holds the index past its end word (low 32 bits)
// and its number of elements or members (bits 32-55; 0xFFFFFF when that many or more). An
// object's contents are key, value, key, value, ...
constexpr std::uint64_t kTapePayload = (std::uint64_t{1} << 56) - 1;
constexpr std::uint32_t kSaturatedCount = 0xFFFFFF;

// The index just past the value that starts at word `i`.
inline std::uint32_t tapeNext(const std::uint64_t* words, std::uint32_t i) noexcept {
  const std::uint64_t word = words[i];
  switch (static_cast<char>(word >> 56)) {
    case '[':
    case '{': return static_cast<std::uint32_t>(word);
    case 'l':
    case 'u':
    case 'd': return i + 2;
    default: return i + 1;
  }
}

// The number of elements or members of the container that starts at word `start`, counted.
std::uint32_t countTapeContents(const std::uint64_t* words, std::uint32_t start) noexcept;

// Who owns a document's words and strings: simdjson's document or the ones written here.
struct TapeStorage;
struct TapeStorageRelease {
  void operator()(TapeStorage* storage) const noexcept;
};

}  // namespace detail

struct JSONMember;

// A read-only view of one value inside a ParsedJSON; valid while that ParsedJSON lives and is not
// moved from.
class JSONNode {
 public:
  JSONNode(const ParsedJSON* document, std::uint32_t index) : doc_(document), index_(index) {}

  JSONValue::Kind kind() const noexcept;
  bool isNull() const noexcept { return type() == 'n'; }
  bool isBool() const noexcept {
    const char t = type();
    return t == 't' || t == 'f';
  }
  bool isNumber() const noexcept {
    const char t = type();
    return t == 'l' || t == 'u' || t == 'd';
  }
  bool isString() const noexcept { return type() == '"'; }
  bool isArray() const noexcept { return type() == '['; }
  bool isObject() const noexcept { return type() == '{'; }

  // Payloads; only meaningful for the matching kind.
  bool boolean() const noexcept { return type() == 't'; }
  std::string_view string() const noexcept;
  double number() const noexcept;
  // The number as an integer of type I when it is a whole number within I's range.
  template <class I>
  std::optional<I> integer() const noexcept;
  // Number of elements (array) or members (object).
  std::size_t size() const noexcept {
    const auto count = static_cast<std::uint32_t>((word() >> 32) & detail::kSaturatedCount);
    return count == detail::kSaturatedCount ? detail::countTapeContents(words(), index_) : count;
  }

  // "a string", "an object", "null": for messages.
  const char* kindName() const noexcept;

  using Member = JSONMember;

  class ElementIterator {
   public:
    ElementIterator(const ParsedJSON* d, std::uint32_t i) : doc_(d), index_(i) {}
    JSONNode operator*() const { return JSONNode(doc_, index_); }
    ElementIterator& operator++();
    bool operator!=(const ElementIterator& o) const { return index_ != o.index_; }

   private:
    const ParsedJSON* doc_;
    std::uint32_t index_;
  };
  class MemberIterator {
   public:
    MemberIterator(const ParsedJSON* d, std::uint32_t i) : doc_(d), index_(i) {}
    Member operator*() const;
    MemberIterator& operator++();
    bool operator!=(const MemberIterator& o) const { return index_ != o.index_; }

   private:
    const ParsedJSON* doc_;
    std::uint32_t index_;  // index of the key
  };
  template <class It>
  struct Range {
    It b, e;
    It begin() const { return b; }
    It end() const { return e; }
  };

  // The elements of an array / the members of an object, in document order.
  Range<ElementIterator> elements() const;
  Range<MemberIterator> members() const;
  // The last member named `key` of an object, or nullopt.
  std::optional<JSONNode> find(std::string_view key) const;

  // The value as a JSONValue tree.
  JSONValue toValue() const;

  // Where the value sits in its document, and the value at such a place of the same document.
  std::uint32_t index() const noexcept { return index_; }
  JSONNode at(std::uint32_t index) const noexcept { return JSONNode(doc_, index); }

 private:
  const std::uint64_t* words() const noexcept;
  std::uint64_t word() const noexcept { return words()[index_]; }
  char type() const noexcept { return static_cast<char>(word() >> 56); }
  const ParsedJSON* doc_;
  std::uint32_t index_;
};

struct JSONMember {
  std::string_view key;
  JSONNode value;
};

// A parsed JSON text (or a JSONValue laid out the same way), read through JSONNode views.
class ParsedJSON {
 public:
  // Throws DecodingError for text that is not one well-formed JSON value.
  static ParsedJSON parse(std::string_view text);
  // The value as it would read back after being written. Throws JSONWriteError for NaN/inf.
  static ParsedJSON fromValue(const JSONValue& value);

  JSONNode root() const { return JSONNode(this, 1); }

  ParsedJSON() = default;
  ParsedJSON(ParsedJSON&&) = default;
  ParsedJSON& operator=(ParsedJSON&&) = default;
  ParsedJSON(const ParsedJSON&) = delete;
  ParsedJSON& operator=(const ParsedJSON&) = delete;

 private:
  friend class JSONNode;
  friend struct TapeBuilder;
  std::unique_ptr<detail::TapeStorage, detail::TapeStorageRelease> storage_;
  const std::uint64_t* words_ = nullptr;
  const char* strings_ = nullptr;
};

// Where in the document a value sits; a chain of frames on the decoder's stack.
struct DecodePath {
  const DecodePath* parent = nullptr;
  std::string_view key;
  std::size_t index = npos;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  DecodePath member(std::string_view k) const { return DecodePath{this, k, npos}; }
  DecodePath element(std::size_t i) const { return DecodePath{this, {}, i}; }
  // "data[3].attributes.name"; "" at the top.
  std::string str() const;
};

// Throws DecodingError at `path`.
[[noreturn]] void failDecoding(const DecodePath& path, std::string reason);
// Throws DecodingError "expected <what>, found <kind of node>".
[[noreturn]] void failKind(const DecodePath& path, const char* expected, const JSONNode& found);

namespace detail {

template <class T>
concept HasFromJSON = requires(const JSONNode& n, const DecodePath& p) {
  { T::fromJSON(n, p) } -> std::same_as<T>;
};

// Reads `node` into `target`, which holds a freshly made value: records, their optional members
// and lists of records are filled where they stand instead of being made and then moved in.
template <class M>
void decodeInto(M& target, const JSONNode& node, const DecodePath& path) {
  if constexpr (requires { JSONDecoder<M>::decodeInto(target, node, path); }) {
    JSONDecoder<M>::decodeInto(target, node, path);
  } else {
    target = JSONDecoder<M>::decode(node, path);
  }
}

template <class T, class F>
void decodeField(T& record, const F& f, const JSONNode& value, const DecodePath& path) {
  decodeInto(record.*(f.member), value, path.member(f.key));
}

// One pass finds each declared member (the last of a repeated key wins); the members are then read
// in the order the record declares them, so the first failure in that order is the one reported,
// whatever the order of the text.
template <class T, std::size_t... I>
void decodeRecordInto(T& record, const JSONNode& node, const DecodePath& path, std::index_sequence<I...>) {
  if (!node.isObject()) failKind(path, "an object", node);
  constexpr auto& fs = T::fields;
  // Where each member's value is, as the member's tape index (0, the root word, for none).
  std::array<std::uint32_t, sizeof...(I)> found;
  found.fill(0);
  for (const auto& m : node.members()) {
    const std::string_view key = m.key;
    (void)((key == std::get<I>(fs).key ? (found[I] = m.value.index(), true) : false) || ...);
  }
  auto readField = [&](const auto& f, std::uint32_t value) {
    using M = std::remove_cvref_t<decltype(record.*(f.member))>;
    if (value != 0) {
      decodeField(record, f, node.at(value), path);
    } else if constexpr (requires { f.fallback; }) {
      record.*(f.member) = M(f.fallback);
    } else if constexpr (!IsOptional<M>::value) {
      failDecoding(path.member(f.key), "required member is missing");
    }
  };
  (readField(std::get<I>(fs), found[I]), ...);
}

template <class T>
constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(T::fields)>>;

}  // namespace detail

// How a T is read from a node. Specialise for types that cannot carry fields/fromJSON (enums).
template <class T>
struct JSONDecoder {
  static T decode(const JSONNode& node, const DecodePath& path) {
    if constexpr (detail::HasFromJSON<T>) {
      return T::fromJSON(node, path);
    } else if constexpr (detail::HasFields<T>) {
      T record{};
      decodeInto(record, node, path);
      return record;
    } else {
      static_assert(detail::alwaysFalse<T>, "type has no JSON form: give it `fields` or `fromJSON`");
    }
  }
  // A record read into a freshly made one.
  static void decodeInto(T& record, const JSONNode& node, const DecodePath& path)
    requires(detail::HasFields<T> && !detail::HasFromJSON<T>)
  {
    detail::decodeRecordInto(record, node, path, std::make_index_sequence<detail::fieldCount<T>>{});
  }
};

template <>
struct JSONDecoder<std::string> {
  static std::string decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isString()) failKind(path, "a string", node);
    return std::string(node.string());
  }
};

template <>
struct JSONDecoder<bool> {
  static bool decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isBool()) failKind(path, "a boolean", node);
    return node.boolean();
  }
};

template <>
struct JSONDecoder<double> {
  static double decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isNumber()) failKind(path, "a number", node);
    return node.number();
  }
};

template <std::integral I>
  requires(!std::same_as<I, bool>)
struct JSONDecoder<I> {
  static I decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isNumber()) failKind(path, "a whole number", node);
    if (auto v = node.integer<I>()) return *v;
    failDecoding(path, "expected a whole number within range");
  }
};

template <>
struct JSONDecoder<std::chrono::sys_seconds> {
  static std::chrono::sys_seconds decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isString()) failKind(path, "an ISO 8601 date text", node);
    if (auto date = parseISODate(node.string())) return *date;
    failDecoding(path, "expected an ISO 8601 date-time with a zone and whole seconds, found \"" +
                           std::string(node.string()) + "\"");
  }
};

template <>
struct JSONDecoder<JSONValue> {
  static JSONValue decode(const JSONNode& node, const DecodePath&) { return node.toValue(); }
};

template <class T>
struct JSONDecoder<std::optional<T>> {
  static std::optional<T> decode(const JSONNode& node, const DecodePath& path) {
    if (node.isNull()) return std::nullopt;
    return JSONDecoder<T>::decode(node, path);
  }
  static void decodeInto(std::optional<T>& target, const JSONNode& node, const DecodePath& path)
    requires std::is_default_constructible_v<T>
  {
    if (node.isNull()) {
      target.reset();
      return;
    }
    detail::decodeInto(target.emplace(), node, path);
  }
};

template <class T>
struct JSONDecoder<std::vector<T>> {
  static std::vector<T> decode(const JSONNode& node, const DecodePath& path) {
    std::vector<T> out;
    decodeInto(out, node, path);
    return out;
  }
  static void decodeInto(std::vector<T>& out, const JSONNode& node, const DecodePath& path) {
    if (!node.isArray()) failKind(path, "an array", node);
    out.clear();
    out.reserve(node.size());
    std::size_t i = 0;
    for (JSONNode element : node.elements()) {
      if constexpr (std::is_default_constructible_v<T>) {
        detail::decodeInto(out.emplace_back(), element, path.element(i));
      } else {
        out.push_back(JSONDecoder<T>::decode(element, path.element(i)));
      }
      ++i;
    }
  }
};

template <class T>
struct JSONDecoder<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const JSONNode& node, const DecodePath& path) {
    if (!node.isObject()) failKind(path, "an object", node);
    std::map<std::string, T> out;
    for (const auto& m : node.members()) {
      out.insert_or_assign(std::string(m.key), JSONDecoder<T>::decode(m.value, path.member(m.key)));
    }
    return out;
  }
};

// Reads `node` as T.
template <class T>
T decodeNode(const JSONNode& node, const DecodePath& path = {}) {
  return JSONDecoder<T>::decode(node, path);
}

// Reads the JSON text as T. Throws DecodingError.
template <class T>
T decode(std::string_view text) {
  ParsedJSON parsed = ParsedJSON::parse(text);
  return JSONDecoder<T>::decode(parsed.root(), DecodePath{});
}

// Reads a JSONValue as T, exactly as if it were written out and read back. Throws JSONWriteError
// (NaN or infinity in the value) or DecodingError.
template <class T>
T decodeJSON(const JSONValue& value) {
  ParsedJSON parsed = ParsedJSON::fromValue(value);
  return JSONDecoder<T>::decode(parsed.root(), DecodePath{});
}

template <class T>
T JSONValue::decode() const {
  return decodeJSON<T>(*this);
}

// ---- inline parts of JSONNode ----

inline const std::uint64_t* JSONNode::words() const noexcept { return doc_->words_; }

inline std::string_view JSONNode::string() const noexcept {
  const char* at = doc_->strings_ + (word() & detail::kTapePayload);
  std::uint32_t length;
  std::memcpy(&length, at, sizeof length);
  return std::string_view(at + sizeof length, length);
}

inline double JSONNode::number() const noexcept {
  const std::uint64_t value = words()[index_ + 1];
  switch (type()) {
    case 'l': return static_cast<double>(static_cast<std::int64_t>(value));
    case 'u': return static_cast<double>(value);
    case 'd': return std::bit_cast<double>(value);
    default: return 0;
  }
}

template <class I>
std::optional<I> JSONNode::integer() const noexcept {
  using L = std::numeric_limits<I>;
  switch (type()) {
    case 'l': {
      const auto v = static_cast<std::int64_t>(words()[index_ + 1]);
      if (std::in_range<I>(v)) return static_cast<I>(v);
      return std::nullopt;
    }
    case 'u': {
      const std::uint64_t v = words()[index_ + 1];
      if (std::in_range<I>(v)) return static_cast<I>(v);
      return std::nullopt;
    }
    case 'd': {
      const double d = std::bit_cast<double>(words()[index_ + 1]);
      if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
      // L::min() is -2^k or 0 and L::max()+1 is 2^k: both exact as doubles.
      if (d < static_cast<double>(L::min()) || d >= static_cast<double>(L::max()) + 1.0) return std::nullopt;
      return static_cast<I>(d);
    }
    default: return std::nullopt;
  }
}

inline JSONNode::ElementIterator& JSONNode::ElementIterator::operator++() {
  index_ = detail::tapeNext(doc_->words_, index_);
  return *this;
}

inline JSONNode::Member JSONNode::MemberIterator::operator*() const {
  return Member{JSONNode(doc_, index_).string(), JSONNode(doc_, index_ + 1)};
}

inline JSONNode::MemberIterator& JSONNode::MemberIterator::operator++() {
  index_ = detail::tapeNext(doc_->words_, index_ + 1);
  return *this;
}

// A container's contents run from the word after its start to its end word.
inline JSONNode::Range<JSONNode::ElementIterator> JSONNode::elements() const {
  const auto end = static_cast<std::uint32_t>(word()) - 1;
  return {ElementIterator(doc_, index_ + 1), ElementIterator(doc_, end)};
}

inline JSONNode::Range<JSONNode::MemberIterator> JSONNode::members() const {
  const auto end = static_cast<std::uint32_t>(word()) - 1;
  return {MemberIterator(doc_, index_ + 1), MemberIterator(doc_, end)};
}

}  // namespace cvn::api
