// Reading JSON text into the tape that JSONNode walks (simdjson's DOM layout, see decoding.h).
// simdjson parses (strict: one value, valid UTF-8, no comments) into a document that the
// ParsedJSON then owns, so its tape and strings are read where simdjson wrote them. A text
// simdjson refuses is read again by nlohmann's SAX parser, which writes the same layout: it
// accepts the few texts we have always read that simdjson refuses (integers beyond 64 bits,
// objects nested 512 deep around a value, a byte order mark) and words the error of the others.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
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

namespace detail {

struct TapeStorage {
  simdjson::dom::document document;  // a text simdjson parsed
  std::vector<std::uint64_t> words;  // a tape written here
  std::string strings;
};

namespace {

// Each thread keeps the storage of the last document simdjson parsed for it once that document
// is gone, so that reading the next text costs no fresh buffers: a page is read, decoded and
// dropped, then the next one is read.
struct SparePool {
  std::unique_ptr<TapeStorage> spare;
  ~SparePool();
};
thread_local bool poolGone = false;
thread_local SparePool pool;
SparePool::~SparePool() { poolGone = true; }

std::unique_ptr<TapeStorage> takeStorage() {
  if (!poolGone && pool.spare) return std::move(pool.spare);
  return std::make_unique<TapeStorage>();
}

}  // namespace

void TapeStorageRelease::operator()(TapeStorage* storage) const noexcept {
  std::unique_ptr<TapeStorage> owned(storage);
  if (poolGone || pool.spare || owned->document.capacity() == 0 || !owned->words.empty()) return;
  pool.spare = std::move(owned);
}

std::uint32_t countTapeContents(const std::uint64_t* words, std::uint32_t start) noexcept {
  const bool object = static_cast<char>(words[start] >> 56) == '{';
  const auto end = static_cast<std::uint32_t>(words[start]) - 1;
  std::uint32_t n = 0;
  for (std::uint32_t i = start + 1; i < end; ++n) {
    if (object) ++i;  // the key
    i = tapeNext(words, i);
  }
  return n;
}

}  // namespace detail

namespace {

constexpr std::size_t kMaxDepth = platform::maxJSONDepth;
// Texts up to this size are parsed by the thread's own simdjson parser, whose buffers (about
// fifteen bytes per byte of text, mostly untouched) are kept for the next text. A larger text is
// read by nlohmann: a parser of its own costs fresh memory for every text, which made a 13 MB
// document 2.5 times slower than nlohmann reads it.
constexpr std::size_t kSimdjsonLimit = 4u << 20;
constexpr std::uint32_t kTooLarge = 0xFFFFFFF0u;

constexpr std::uint64_t tapeWord(char type, std::uint64_t payload) {
  return (static_cast<std::uint64_t>(static_cast<unsigned char>(type)) << 56) | payload;
}

}  // namespace

// Writes the tape of a text nlohmann reads, or of a JSONValue, in simdjson's layout.
struct TapeBuilder {
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  struct Open {
    std::uint32_t start;
    std::uint32_t count;
  };

  std::vector<std::uint64_t>& words;
  std::string& strings;
  std::vector<Open> open;
  std::string error;

  explicit TapeBuilder(detail::TapeStorage& storage) : words(storage.words), strings(storage.strings) {
    open.reserve(32);
    words.push_back(tapeWord('r', 0));
  }

  // The root's closing word; the opening one then names the index past it.
  void finish() {
    const auto end = static_cast<std::uint64_t>(words.size());
    words.push_back(tapeWord('r', 0));
    words[0] = tapeWord('r', end + 1);
  }

  void push(std::uint64_t word) {
    if (words.size() >= kTooLarge) throw DecodingError("", "the text is too large");
    words.push_back(word);
  }
  // A value of the container that is open (a key is not one).
  void value(std::uint64_t word) {
    if (!open.empty() && static_cast<char>(words[open.back().start] >> 56) == '[') ++open.back().count;
    push(word);
  }
  void number(char type, std::uint64_t bits) {
    value(tapeWord(type, 0));
    push(bits);
  }
  void text(const std::string& s, bool isKey) {
    if (strings.size() + s.size() + 5 >= kTooLarge) throw DecodingError("", "the text is too large");
    const auto offset = static_cast<std::uint64_t>(strings.size());
    const auto length = static_cast<std::uint32_t>(s.size());
    strings.append(reinterpret_cast<const char*>(&length), sizeof length);
    strings.append(s);
    strings.push_back('\0');
    if (isKey) {
      push(tapeWord('"', offset));
    } else {
      value(tapeWord('"', offset));
    }
  }

  bool null() {
    value(tapeWord('n', 0));
    return true;
  }
  bool boolean(bool v) {
    value(tapeWord(v ? 't' : 'f', 0));
    return true;
  }
  bool number_integer(number_integer_t v) {
    number('l', static_cast<std::uint64_t>(v));
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    number(v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 'l' : 'u', v);
    return true;
  }
  bool number_float(number_float_t v, const string_t&) {
    number('d', std::bit_cast<std::uint64_t>(v));
    return true;
  }
  bool string(string_t& s) {
    text(s, false);
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start(char type) {
    if (open.size() >= kMaxDepth) {
      error = "the text is nested too deeply";
      return false;
    }
    value(tapeWord(type, 0));
    open.push_back(Open{static_cast<std::uint32_t>(words.size() - 1), 0});
    return true;
  }
  bool end(char type) {
    const Open container = open.back();
    open.pop_back();
    push(tapeWord(type, container.start));
    const std::uint64_t count = std::min(container.count, detail::kSaturatedCount);
    words[container.start] |= (count << 32) | static_cast<std::uint64_t>(words.size());
    return true;
  }
  bool start_object(std::size_t) { return start('{'); }
  bool end_object() { return end('}'); }
  bool start_array(std::size_t) { return start('['); }
  bool end_array() { return end(']'); }
  bool key(string_t& k) {
    ++open.back().count;
    text(k, true);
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
          number('l', static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
        } else {
          number('d', std::bit_cast<std::uint64_t>(d));
        }
        break;
      }
      case JSONValue::Kind::string: {
        const std::string& s = *v.ifString();
        if (!jsontext::isValidUTF8(s)) throw JSONWriteError("a string that is not valid UTF-8 cannot be written as JSON");
        text(s, false);
        break;
      }
      case JSONValue::Kind::array:
        if (!start('[')) throw JSONWriteError(error);
        for (const auto& element : *v.ifArray()) add(element);
        end(']');
        break;
      case JSONValue::Kind::object:
        if (!start('{')) throw JSONWriteError(error);
        for (const auto& [k, member] : *v.ifObject()) {
          if (!jsontext::isValidUTF8(k)) throw JSONWriteError("a key that is not valid UTF-8 cannot be written as JSON");
          ++open.back().count;
          text(k, true);
          add(member);
        }
        end('}');
        break;
    }
  }

  static ParsedJSON adopt(std::unique_ptr<detail::TapeStorage> storage, const std::uint64_t* words, const char* strings) {
    ParsedJSON parsed;
    parsed.storage_.reset(storage.release());
    parsed.words_ = words;
    parsed.strings_ = strings;
    return parsed;
  }

  static ParsedJSON parseWithNlohmann(std::string_view text) {
    auto storage = std::make_unique<detail::TapeStorage>();
    storage->words.reserve(text.size() / 6 + 4);
    storage->strings.reserve(text.size() / 2 + 16);
    TapeBuilder builder(*storage);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || storage->words.size() < 2) {
      throw DecodingError("", builder.error.empty() ? std::string("the text is not valid JSON") : builder.error);
    }
    // nlohmann takes a NUL byte for the end of the text. One inside a string fails above, so one
    // in a text that read is outside any string, after the value: no JSON, as simdjson says.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      throw DecodingError("", fmt::format("the text is not valid JSON: a NUL byte after the value, at byte {}", nul + 1));
    }
    builder.finish();
    const auto* words = storage->words.data();
    const auto* strings = storage->strings.data();
    return adopt(std::move(storage), words, strings);
  }

  static ParsedJSON fromValue(const JSONValue& value) {
    auto storage = std::make_unique<detail::TapeStorage>();
    TapeBuilder builder(*storage);
    builder.add(value);
    builder.finish();
    const auto* words = storage->words.data();
    const auto* strings = storage->strings.data();
    return adopt(std::move(storage), words, strings);
  }

  // simdjson's own tape, kept where simdjson wrote it.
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
    if (parser.capacity() < text.size()) {
      if (parser.allocate(std::bit_ceil(text.size()), kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
    }
    std::unique_ptr<detail::TapeStorage> storage = detail::takeStorage();
    simdjson::dom::document& document = storage->document;
    if (document.capacity() < text.size()) {
      // Room to spare, so that pages of varying size do not each allocate anew.
      if (document.allocate(std::bit_ceil(std::max<std::size_t>(text.size(), 4096))) != simdjson::SUCCESS) {
        return std::nullopt;
      }
    }
    simdjson::dom::element root;
    if (parser.parse_into_document(document, text.data(), text.size()).get(root) != simdjson::SUCCESS) {
      detail::TapeStorageRelease{}(storage.release());
      return std::nullopt;
    }
    const auto* words = document.tape.get();
    const auto* strings = reinterpret_cast<const char*>(document.string_buf.get());
    return adopt(std::move(storage), words, strings);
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

ParsedJSON ParsedJSON::fromValue(const JSONValue& value) { return TapeBuilder::fromValue(value); }

JSONValue::Kind JSONNode::kind() const noexcept {
  switch (type()) {
    case 't':
    case 'f': return JSONValue::Kind::boolean;
    case 'l':
    case 'u':
    case 'd': return JSONValue::Kind::number;
    case '"': return JSONValue::Kind::string;
    case '[': return JSONValue::Kind::array;
    case '{': return JSONValue::Kind::object;
    default: return JSONValue::Kind::null;
  }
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
  switch (kind()) {
    case JSONValue::Kind::null: return JSONValue();
    case JSONValue::Kind::boolean: return JSONValue(boolean());
    case JSONValue::Kind::number: return JSONValue(number());
    case JSONValue::Kind::string: return JSONValue(std::string(string()));
    case JSONValue::Kind::array: {
      JSONValue::Array array;
      array.reserve(size());
      for (JSONNode element : elements()) array.push_back(element.toValue());
      return JSONValue(std::move(array));
    }
    case JSONValue::Kind::object: {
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
