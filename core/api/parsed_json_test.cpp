// The two readers under ParsedJSON::parse agree: every text reads to the same tape (kinds, exact
// numbers, keys in order with repeats) or fails with the same error, and typed documents decode
// to the same records.

#include "core/api/parsed_json_internal.h"

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/api/documents.h"
#include "core/api/encoding.h"

namespace cvn::api {
namespace {

using namespace std::string_view_literals;

// Everything a decoder can see of a value: kinds, exact integers, a double's bits, strings, the
// sizes, and members in document order (repeats included).
std::string describe(const JSONNode& node) {
  switch (node.kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::boolean: return node.boolean() ? "true" : "false";
    case JSONValue::Kind::number: {
      if (auto i = node.integer<std::int64_t>()) return fmt::format("i{}", *i);
      if (auto u = node.integer<std::uint64_t>()) return fmt::format("u{}", *u);
      const double d = node.number();
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return fmt::format("d{:x}", bits);
    }
    case JSONValue::Kind::string: return fmt::format("s{}:{}", node.string().size(), node.string());
    case JSONValue::Kind::array: {
      std::string out = fmt::format("[{}:", node.size());
      for (JSONNode element : node.elements()) out += describe(element) + ",";
      return out + "]";
    }
    case JSONValue::Kind::object: {
      std::string out = fmt::format("{{{}:", node.size());
      for (const auto& m : node.members()) out += fmt::format("{}:{}=", m.key.size(), m.key) + describe(m.value) + ",";
      return out + "}";
    }
  }
  return "?";
}

// What ParsedJSON::parse gives: the description, or "error: <message>".
std::string outcome(std::string_view text, bool nlohmannOnly) {
  try {
    const ParsedJSON parsed = nlohmannOnly ? detail::parseWithNlohmann(text) : ParsedJSON::parse(text);
    return describe(parsed.root());
  } catch (const DecodingError& error) {
    return std::string("error: ") + error.what();
  }
}

std::string nested(int depth, bool objects) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += objects ? "1" : "";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(ParsedJSONTest, SimdjsonReadsEveryTextAsNlohmannDoes) {
  const std::vector<std::string> texts = {
      // Kinds, white space, and a document of several levels.
      "null", "true", "false", "0", "\"\"", "[]", "{}", " \t\r\n[1, {\"a\": null}] \n",
      R"({"data": [{"type": "apps", "id": "1", "attributes": {"name": "x", "n": 3, "p": 4.5, "k": [true, false]}}],
          "links": {"self": "https://api.example.com/v1/apps"}, "meta": {"paging": {"total": 1}}})",
      // Numbers: integers exact to 64 bits, beyond that a double; -0; exponents; limits of doubles.
      "-0", "-0.0", "7.0", "1E2", "1.5e+2", "-2.5e-3", "0.1", "123456789012345678", "9007199254740993",
      "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1e308", "5e-324", "1e-400",
      "123456789012345678901234567890", "[1e999]", "01", "1.", ".5", "-", "+1", "0x10", "NaN", "Infinity",
      // Strings: escapes, surrogate pairs and lone surrogates, control characters, invalid UTF-8.
      R"("caf\u00e9 \ud83d\ude00 \"\\\/\b\f\n\r\t")", R"("\u0000")", "\"\x7f\"", "\"\xc3\xa9\xf0\x9f\x98\x80\"",
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\ud800")", R"("\x")", R"("\u12")",
      "\"a\x01\"", "\"a\nb\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"abc",
      // Keys: repeated keys kept in order, empty keys, keys with escapes.
      R"({"a": 1, "b": [1, 2, 3], "a": 2})", R"({"": 0, "\u0061": "x"})",
      // Structure: trailing text, commas, comments, byte order mark, empty text.
      "", "   ", "1 2", "[1] x", "[1,]", "{\"a\" 1}", "{'a': 1}", "[1, // c\n 2]", "\xef\xbb\xbf{\"a\": 1}",
      "tru", "nul", "{",
      // A NUL byte is no JSON anywhere: after a whole value, inside one, inside a string.
      std::string("1\0"sv), std::string("{\"a\":1}\0"sv), std::string("{\"a\":1}\0{\"b\":2}"sv),
      std::string("[1]\0 garbage \xff"sv), std::string("\0"sv), std::string(" \0 1"sv), std::string("[1,\0 2]"sv),
      std::string("\"a\0b\""sv),
      // Depth: 512 levels are read, 513 are refused.
      nested(512, false), nested(513, false), nested(511, true), nested(512, true), nested(513, true)};
  for (const std::string& text : texts) {
    const std::string label = text.substr(0, 60);
    EXPECT_EQ(outcome(text, false), outcome(text, true)) << label;
  }
  // The texts simdjson reads itself are read by it, so this compares both readers' tapes.
  EXPECT_TRUE(detail::parseWithSimdjson(nested(512, false)).has_value());
  EXPECT_TRUE(detail::parseWithSimdjson(texts[8]).has_value());
  EXPECT_EQ(outcome(nested(513, false), false), "error: the text is nested too deeply");
  for (const std::string& text : texts) {
    if (text.find('\0') == std::string::npos) continue;
    EXPECT_EQ(outcome(text, false).rfind("error: ", 0), 0u) << describe(ParsedJSON::parse(text).root());
  }
}

struct PageAttributes {
  std::optional<std::string> name;
  std::optional<std::int64_t> count;
  std::optional<double> price;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> tags;
  std::optional<JSONValue> extra;
  static constexpr auto fields = cvn::api::fields(
      field("name", &PageAttributes::name), field("count", &PageAttributes::count), field("price", &PageAttributes::price),
      field("enabled", &PageAttributes::enabled), field("tags", &PageAttributes::tags),
      field("extra", &PageAttributes::extra));
};

// The records of a decoded page, written out whole.
std::string records(const ListDocument<PageAttributes>& page) {
  std::string out;
  for (const auto& resource : page.data) {
    out += resource.type + "/" + resource.id + " " +
           (resource.attributes ? encodeValue(*resource.attributes).serialized() : std::string("-"));
    if (resource.relationships) {
      for (std::string_view name : resource.relationships->names()) {
        const Relationship r = resource.relationships->at(name);
        out += fmt::format(" {}:", name);
        if (r.data) {
          for (const auto& id : r.data->identifiers()) out += id.type + "/" + id.id + ";";
        }
        if (r.links && r.links->related) out += r.links->related->text();
      }
    }
    if (resource.links && resource.links->self) out += " " + resource.links->self->text();
    out += "\n";
  }
  if (page.links && page.links->next) out += page.links->next->text();
  return out;
}

TEST(ParsedJSONTest, TypedPagesDecodeToTheSameRecords) {
  std::string text = R"({"data": [)";
  for (int i = 0; i < 50; ++i) {
    if (i > 0) text += ",";
    text += fmt::format(
        R"({{"type": "apps", "id": "{0}", "attributes": {{"name": "App {0} \u00e9\ud83d\ude00", "count": {1},
             "price": {2}, "enabled": {3}, "tags": ["a", "b{0}"], "extra": {{"n": [{4}, -0.0, null, 1e300]}},
             "unknown": {{"x": [[]]}}}},
             "relationships": {{"builds": {{"data": [{{"type": "builds", "id": "b{0}"}}],
                                "links": {{"related": "https://api.example.com/v1/apps/{0}/builds"}}}},
                              "appInfo": {{"data": {{"type": "appInfos", "id": "i{0}"}}}}, "none": {{"data": null}}}},
             "links": {{"self": "https://api.example.com/v1/apps/{0}"}}}})",
        i, i * 1000003 - 25000000, 0.99 + i / 7.0, i % 2 == 0 ? "true" : "false", 9223372036854775000LL + i);
  }
  text += R"(], "links": {"next": "https://api.example.com/v1/apps?cursor=2"}, "meta": {"paging": {"total": 100}}})";

  ASSERT_TRUE(detail::parseWithSimdjson(text).has_value());
  const auto current = decode<ListDocument<PageAttributes>>(text);
  const ParsedJSON before = detail::parseWithNlohmann(text);
  const auto earlier = decodeNode<ListDocument<PageAttributes>>(before.root());
  ASSERT_EQ(current.data.size(), 50u);
  EXPECT_EQ(records(current), records(earlier));
  EXPECT_EQ(describe(ParsedJSON::parse(text).root()), describe(before.root()));
  EXPECT_EQ(decodeListPage<PageAttributes>(text).total, 100u);
}

}  // namespace
}  // namespace cvn::api
