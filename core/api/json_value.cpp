// JSONValue: construction helpers, equality and hashing under canonical equivalence, and the
// writer. Reading goes through ParsedJSON (simdjson's parser underneath, nlohmann's for what it refuses).

#include "core/api/decoding.h"
#include "core/api/json_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/api/json_text.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"

namespace cvn::api {

namespace jsontext {

// Decodes each sequence to its code point and checks that value, since a sequence can have the
// right shape and still be invalid. write() relies on this before it quotes a string or a key.
// Empty text is valid.
bool isValidUTF8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so starting at 0xC2 means two-byte
    // sequences need no range check later.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // end - p counts the lead byte too, so equality already means a byte is missing: 0xE2 with one
    // byte after it gives 2 <= 2 and is refused. This keeps p[i] inside the text.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Well-shaped sequences that fail here: E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800
    // (a surrogate), F4 90 80 80 to 0x110000 (above the last code point).
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// Copies plain bytes in runs and breaks a run only where an escape is needed. Bytes from 0x80 up
// pass through unchecked, so a caller has to validate the UTF-8 first, as write() does.
void appendQuoted(std::string& out, std::string_view text, bool escapeSlashes) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of plain bytes
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    // Declared outside the switch because `escape` may point into it until the append below.
    char buffer[7];
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '/':
        if (escapeSlashes) escape = "\\/";
        break;
      default:
        if (c < 0x20) {
          buffer[0] = '\\';
          buffer[1] = 'u';
          buffer[2] = '0';
          buffer[3] = '0';
          buffer[4] = hex[c >> 4];
          buffer[5] = hex[c & 0xF];
          buffer[6] = 0;
          escape = buffer;
        }
    }
    // Flushes the plain bytes before the escaped one, then starts the next run after it. For a"b
    // the run "a" goes out, then the escape, and "b" is left for the append after the loop.
    if (escape != nullptr) {
      out.append(text.data() + run, i - run);
      out += escape;
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace jsontext

namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Normalisation leaves ASCII unchanged, so two ASCII strings that differ in bytes are really
// different. Both must be ASCII for that shortcut: the Kelvin sign U+212A is canonically
// equivalent to a plain "K".
bool textEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return cvn::platform::canonicallyEqual(a, b);
}

// Has to agree with textEqual: equivalent strings share one NFC form, and an ASCII string already
// is its own, so hashing it directly gives the same result without normalising.
std::size_t textHash(const std::string& s) {
  if (isASCII(s)) return std::hash<std::string>{}(s);
  return std::hash<std::string>{}(cvn::platform::nfc(s));
}

// Depends on the order of its calls, which is what makes [1,2] and [2,1] hash differently; objects
// must therefore not chain their members through it.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// Two spellings of one key count as two members here, so the size test comes before any
// normalising.
bool objectsEqual(const JSONValue::Object& a, const JSONValue::Object& b) {
  if (a.size() != b.size()) return false;
  // Usual case: the same keys byte for byte.
  bool sameKeys = true;
  // Walking both maps in step works because std::map iterates in key order, and the equal sizes
  // keep ib from running past its end.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) {
      sameKeys = false;
      break;
    }
  }
  if (sameKeys) {
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (!(ia->second == ib->second)) return false;
    }
    return true;
  }
  // Keys that differ only in their Unicode composition are the same key. Every key of each side
  // must be found in the other: one object may hold two spellings of one key.
  auto contains = [](const JSONValue::Object& x, const JSONValue::Object& y) {
    std::map<std::string, const JSONValue*> ny;
    // emplace keeps the first spelling in map order when two normalise alike; each matching key of
    // x is then compared with that one value.
    for (const auto& [k, v] : y) ny.emplace(cvn::platform::nfc(k), &v);
    for (const auto& [k, v] : x) {
      auto it = ny.find(cvn::platform::nfc(k));
      if (it == ny.end() || !(v == *it->second)) return false;
    }
    return true;
  };
  // One direction is not enough: with e-acute in two spellings against one spelling plus "x", both
  // spellings find their match, and only the reverse search notices that "x" is absent.
  return contains(a, b) && contains(b, a);
}

// Appends v to `out` recursively. `depth` is the level of v itself: its children are indented at
// depth + 1 and its closing bracket at depth. A throw leaves partial text in `out`.
void write(std::string& out, const JSONValue& v, const JSONWriteOptions& options, int depth) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (v.kind()) {
    case JSONValue::Kind::null: out += "null"; return;
    case JSONValue::Kind::boolean: out += *v.ifBool() ? "true" : "false"; return;
    case JSONValue::Kind::number: {
      const double d = *v.ifNumber();
      if (!std::isfinite(d)) throw JSONWriteError("a number that is not finite cannot be written as JSON");
      // The bound of 1e15 keeps the cast within std::int64_t, and the cast turns -0.0 into 0.
      if (jsontext::isWrittenAsInteger(d)) {
        out += cvn::platform::formatInt(static_cast<std::int64_t>(d));
      } else {
        // Written as a floating-point number even where the shortest digits hold no point.
        std::string text = cvn::platform::formatDouble(d);
        if (text.find_first_of(".eE") == std::string::npos) text += ".0";
        out += text;
      }
      return;
    }
    case JSONValue::Kind::string: {
      const std::string& s = *v.ifString();
      // Must precede appendQuoted, which would copy malformed bytes into the output.
      if (!jsontext::isValidUTF8(s)) throw JSONWriteError("a string that is not valid UTF-8 cannot be written as JSON");
      jsontext::appendQuoted(out, s, options.escapeSlashes);
      return;
    }
    case JSONValue::Kind::array: {
      const auto& array = *v.ifArray();
      if (array.empty()) {
        out += '[';
        if (options.pretty && options.blankLineInEmptyContainers) {
          // This newline carries no indentation, so the blank line stays empty; the next one
          // indents the closing bracket.
          out += '\n';
          newline(depth);
        }
        out += ']';
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : array) {
        if (!first) out += ',';
        first = false;
        if (options.pretty) newline(depth + 1);
        write(out, element, options, depth + 1);
      }
      if (options.pretty) newline(depth);
      out += ']';
      return;
    }
    case JSONValue::Kind::object: {
      const auto& object = *v.ifObject();
      if (object.empty()) {
        out += '{';
        if (options.pretty && options.blankLineInEmptyContainers) {
          out += '\n';
          newline(depth);
        }
        out += '}';
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : object) {
        if (!first) out += ',';
        first = false;
        if (options.pretty) newline(depth + 1);
        if (!jsontext::isValidUTF8(key)) throw JSONWriteError("a key that is not valid UTF-8 cannot be written as JSON");
        jsontext::appendQuoted(out, key, options.escapeSlashes);
        out += options.pretty ? " : " : ":";
        write(out, member, options, depth + 1);
      }
      if (options.pretty) newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
  Object object;
  // insert_or_assign lets a later duplicate replace the earlier value; emplace would keep the
  // first.
  for (const auto& [key, value] : members) object.insert_or_assign(key, value);
  return JSONValue(std::move(object));
}

std::optional<std::string> JSONValue::stringValue() const {
  if (const auto* s = ifString()) return *s;
  return std::nullopt;
}
std::optional<bool> JSONValue::boolValue() const {
  if (const auto* b = ifBool()) return *b;
  return std::nullopt;
}
std::optional<JSONValue::Array> JSONValue::arrayValue() const {
  if (const auto* a = ifArray()) return *a;
  return std::nullopt;
}
std::optional<JSONValue::Object> JSONValue::objectValue() const {
  if (const auto* o = ifObject()) return *o;
  return std::nullopt;
}
std::optional<double> JSONValue::numberValue() const {
  if (const auto* d = ifNumber()) return *d;
  return std::nullopt;
}

// Matches keys byte for byte, unlike ==, so another Unicode composition of a key is not found. The
// pointer refers into this value and does not outlive it.
const JSONValue* JSONValue::find(std::string_view key) const {
  const auto* object = ifObject();
  if (object == nullptr) return nullptr;
  auto it = object->find(std::string(key));
  return it == object->end() ? nullptr : &it->second;
}

// Copies the whole member, subtree included; find() avoids that.
std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
  if (const auto* v = find(key)) return *v;
  return std::nullopt;
}

JSONValue JSONValue::parse(std::string_view text) { return ParsedJSON::parse(text).root().toValue(); }

// The text is local, so a JSONWriteError leaves the caller with no partial output.
std::string JSONValue::serialized(WriteOptions options) const {
  std::string out;
  write(out, *this, options, 0);
  return out;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
  // Equal kinds make the pointers dereferenced below non-null. It also keeps true apart from 1 and
  // "1" apart from 1.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::boolean: return *a.ifBool() == *b.ifBool();
    // NaN differs from itself, so a value holding one is unequal to its own copy.
    case JSONValue::Kind::number: return *a.ifNumber() == *b.ifNumber();
    case JSONValue::Kind::string: return textEqual(*a.ifString(), *b.ifString());
    case JSONValue::Kind::array: {
      const auto& x = *a.ifArray();
      const auto& y = *b.ifArray();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case JSONValue::Kind::object: return objectsEqual(*a.ifObject(), *b.ifObject());
  }
  return false;
}

std::size_t JSONValue::hash() const noexcept {
  // Seeding with the kind sets apart payloads of different kinds that hash alike, such as an empty
  // array and an empty object.
  const std::size_t seed = static_cast<std::size_t>(kind()) * 0x51ed270b27a3c4d1ULL;
  switch (kind()) {
    case Kind::null: return seed;
    case Kind::boolean: return mix(seed, *ifBool() ? 1 : 2);
    case Kind::number: {
      const double d = *ifNumber();
      // -0.0 == 0 holds, so both zeros are hashed as 0.0, as == requires.
      return mix(seed, std::hash<double>{}(d == 0 ? 0.0 : d));
    }
    case Kind::string: return mix(seed, textHash(*ifString()));
    case Kind::array: {
      std::size_t h = seed;
      for (const auto& element : *ifArray()) h = mix(h, element.hash());
      return h;
    }
    case Kind::object: {
      // A sum does not depend on the order in which members are visited.
      std::size_t sum = 0;
      // Key and value are mixed before summing, so swapping the values of two keys changes the
      // terms. The key goes through textHash because its spelling may vary between equal objects.
      for (const auto& [key, value] : *ifObject()) sum += mix(textHash(key), value.hash());
      return mix(seed, sum);
    }
  }
  return seed;
}

}  // namespace cvn::api
