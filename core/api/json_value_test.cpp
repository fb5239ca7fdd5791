/*
 * Exercises JSONValue from text to tree and back: parsing, writing, equality with hashing, the
 * accessors, and decoding into a record. Each test builds its own values, so there is no shared
 * state and no required order. Several checks parse text that serialized() has just written, or
 * compare parsed values with ==, so a fault in one operation can surface in a test of another.
 * decoding.h is included for the definition of decode<T>().
 */
#include "core/api/json_value.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/api/decoding.h"

namespace cvn::api {
namespace {

// The last row adds whitespace around the value and a null nested in an object inside an array;
// only the outermost kind is compared.
TEST(JSONValueTest, ReadsEachKind) {
  struct Case {
    const char* text;
    JSONValue::Kind kind;
  };
  const Case cases[] = {
      {"null", JSONValue::Kind::null},    {"true", JSONValue::Kind::boolean}, {"1", JSONValue::Kind::number},
      {"-2.5e3", JSONValue::Kind::number}, {"\"1\"", JSONValue::Kind::string}, {"[]", JSONValue::Kind::array},
      {"{}", JSONValue::Kind::object},    {" [1, {\"a\": null}] ", JSONValue::Kind::array},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONValue::parse(c.text).kind(), c.kind) << c.text;
  }
  EXPECT_EQ(JSONValue::parse("1"), JSONValue(1));
  EXPECT_EQ(JSONValue::parse("\"1\"").stringValue(), "1");
  EXPECT_EQ(JSONValue::parse("\"caf\\u00e9 \\ud83d\\ude00\"").stringValue(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(JSONValueTest, RefusesMalformedText) {
  // "1 2" and "[1] x" start with a complete value and fail on what follows it. "1e999" is
  // well-formed as a number but too large for a double, so it is refused rather than read as
  // infinity.
  for (const char* text : {"", "tru", "{", "[1,]", "{\"a\" 1}", "1 2", "\"\xff\"", "{'a': 1}", "[1] x", "NaN", "1e999"}) {
    EXPECT_THROW(JSONValue::parse(text), DecodingError) << text;
  }
}

TEST(JSONValueTest, RefusesExcessiveNesting) {
  // The brackets are never closed, so this text is malformed in any case; what counts is that such
  // depth ends in a DecodingError and does not exhaust the stack.
  std::string deep(100000, '[');
  EXPECT_THROW(JSONValue::parse(deep), DecodingError);
  // The counterpart: 200 closed levels must still be accepted, so a nesting limit cannot be
  // lowered beneath that.
  std::string fine = std::string(200, '[') + std::string(200, ']');
  EXPECT_NO_THROW(JSONValue::parse(fine));
}

TEST(JSONValueTest, WritesNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  // 999999999999999 is the largest whole number below 1e15, the last one on the integer path of
  // the writer; the loop further down starts at 1e15, on the other side.
  const Case cases[] = {
      {3.0, "3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {-7, "-7"},
      {0.1, "0.1"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONValue(c.value).serialized(), c.text) << c.text;
  }
  // 1e15 and beyond are written as floating point, and read back as the same value.
  for (double d : {1e15, -1e15, 1e17, 123456789012345678.0, 1e300, 5e-324}) {
    const std::string text = JSONValue(d).serialized();
    // A point or an exponent marks the floating-point form. The round trip then shows that enough
    // digits were written, down to 5e-324, the smallest positive double.
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    EXPECT_EQ(JSONValue::parse(text), JSONValue(d)) << text;
  }
  // An integer read and written back keeps its digits.
  EXPECT_EQ(JSONValue::parse("123456789012345").serialized(), "123456789012345");
  // Both texts give the same double, so the spelling "7.0" is not remembered and is written back
  // as "7".
  EXPECT_EQ(JSONValue::parse("7.0"), JSONValue::parse("7"));
  EXPECT_EQ(JSONValue::parse("7.0").serialized(), "7");
}

TEST(JSONValueTest, RefusesToWriteNonFiniteNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(JSONValue(nan).serialized(), JSONWriteError);
  // The infinity sits in an object inside an array, so the error has to come up through the
  // recursive calls of the writer.
  EXPECT_THROW(JSONValue::array({1, JSONValue::object({{"x", -inf}})}).serialized(), JSONWriteError);
  // decode() behaves as if the value were written first, so the failure is a JSONWriteError and
  // not a DecodingError.
  EXPECT_THROW((void)JSONValue(inf).decode<double>(), JSONWriteError);
}

TEST(JSONValueTest, WritesStringsAndSortedObjects) {
  // "b" is given before "a" to show the sorting. The string holds a slash, a quote, a backslash, a
  // newline and a control character with no short escape.
  const JSONValue v = JSONValue::object({{"b", "x/y\"\\\n\x01"}, {"a", JSONValue::array({true, nullptr})}});
  EXPECT_EQ(v.serialized(), R"({"a":[true,null],"b":"x/y\"\\\n\u0001"})");
  // Only the slash changes with this option; the other escapes are the same.
  EXPECT_EQ(v.serialized({.escapeSlashes = true}), R"({"a":[true,null],"b":"x\/y\"\\\n\u0001"})");
  EXPECT_EQ(JSONValue("é").serialized(), "\"é\"");
  // 0xff can never begin a UTF-8 sequence, so the writer refuses the string.
  EXPECT_THROW(JSONValue(std::string("\xff")).serialized(), JSONWriteError);
}

TEST(JSONValueTest, WritesPrettyInTheStoredFileStyle) {
  const JSONValue v = JSONValue::object(
      {{"name", "x"}, {"list", JSONValue::array({1, 2})}, {"empty", JSONValue::Array{}}, {"none", JSONValue::Object{}}});
  // Members come out sorted, not as listed above. blankLineInEmptyContainers is left off, so empty
  // containers stay on one line even in pretty form.
  EXPECT_EQ(v.serialized({.pretty = true}),
            "{\n"
            "  \"empty\" : [],\n"
            "  \"list\" : [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"name\" : \"x\",\n"
            "  \"none\" : {}\n"
            "}");
}

TEST(JSONValueTest, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(JSONValue(true), JSONValue(1));
  EXPECT_NE(JSONValue("1"), JSONValue(1));
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  // Follows floating-point rules, even though both sides are built from the same variable.
  EXPECT_NE(JSONValue(nan), JSONValue(nan));
  EXPECT_NE(JSONValue(), JSONValue(false));
  EXPECT_EQ(JSONValue(), JSONValue(nullptr));
  EXPECT_NE(JSONValue::array({1, 2}), JSONValue::array({2, 1}));
  EXPECT_NE(JSONValue::array({1}), JSONValue::array({1, 1}));
  EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":[true]})"), JSONValue::parse(R"({"b":[true],"a":1.0})"));
  EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":2})"));
  // Canonically equivalent texts are equal and hash alike; the stored text is kept as written.
  const std::string composed = "caf\xC3\xA9";
  // A plain "e" followed by the combining acute accent U+0301 (CC 81), against the single code
  // point U+00E9 (C3 A9) above.
  const std::string decomposed = "cafe\xCC\x81";
  EXPECT_EQ(JSONValue(composed), JSONValue(decomposed));
  EXPECT_EQ(JSONValue(composed).hash(), JSONValue(decomposed).hash());
  EXPECT_EQ(JSONValue(decomposed).stringValue(), decomposed);
  // The keys differ in bytes, so this comparison takes the normalising path of the object
  // comparison.
  EXPECT_EQ(JSONValue::object({{composed, 1}}), JSONValue::object({{decomposed, 1}}));
  EXPECT_EQ(JSONValue::object({{composed, 1}}).hash(), JSONValue::object({{decomposed, 1}}).hash());
  EXPECT_NE(JSONValue::object({{composed, 1}}), JSONValue::object({{decomposed, 2}}));
  // Two spellings of one key on one side do not stand for a key the other side lacks.
  EXPECT_NE(JSONValue::object({{composed, 1}, {decomposed, 1}}), JSONValue::object({{composed, 1}, {"x", 1}}));
  // The mirrored operands matter: here "x" is missed in the first direction searched, while in the
  // assertion before only the reverse search finds the difference.
  EXPECT_NE(JSONValue::object({{composed, 1}, {"x", 1}}), JSONValue::object({{composed, 1}, {decomposed, 1}}));
}

TEST(JSONValueTest, HashAgreesWithEquality) {
  std::unordered_set<JSONValue> set;
  set.insert(JSONValue::parse(R"({"a":1,"b":{"c":[1,"x"]}})"));
  set.insert(JSONValue::parse(R"({"b":{"c":[1,"x"]},"a":1})"));
  set.insert(JSONValue(0.0));
  set.insert(JSONValue(-0.0));
  // Four insertions leave two elements: the objects differ only in member order, and the zeros
  // only in sign.
  EXPECT_EQ(set.size(), 2u);
  // Unequal values may share a hash in general; this pins that element order enters the hash of an
  // array.
  EXPECT_NE(JSONValue::array({1, 2}).hash(), JSONValue::array({2, 1}).hash());
}

TEST(JSONValueTest, LiteralsAndAccessors) {
  // Four pairs make three members, since the second "k" replaces the first.
  const JSONValue v = JSONValue::object({{"k", 1}, {"k", "later"}, {"n", nullptr}, {"list", JSONValue::array({1, "a"})}});
  EXPECT_EQ(v["k"], JSONValue("later"));
  // ASSERT rather than EXPECT, because the next line dereferences the optional. A null member is
  // present, unlike a missing one.
  ASSERT_TRUE(v["n"].has_value());
  EXPECT_TRUE(v["n"]->isNull());
  EXPECT_FALSE(v["missing"].has_value());
  EXPECT_FALSE(JSONValue::array({1})["k"].has_value());
  EXPECT_FALSE(JSONValue("k")["k"].has_value());
  EXPECT_FALSE(JSONValue()["k"].has_value());
  EXPECT_EQ(v.find("k")->stringValue(), "later");
  EXPECT_EQ(v.find("zzz"), nullptr);

  EXPECT_EQ(JSONValue(true).boolValue(), true);
  // Accessors do not convert between kinds: 1 is not read as true, nor as "1".
  EXPECT_FALSE(JSONValue(1).boolValue().has_value());
  EXPECT_FALSE(JSONValue(1).stringValue().has_value());
  EXPECT_EQ(JSONValue(2.5).numberValue(), 2.5);
  EXPECT_EQ(v["list"]->arrayValue()->size(), 2u);
  EXPECT_FALSE(v.arrayValue().has_value());
  EXPECT_EQ(v.objectValue()->size(), 3u);
  // 2^40 does not fit in 32 bits but is exact as a double, the form in which integers are stored.
  EXPECT_EQ(JSONValue(std::int64_t{1} << 40).numberValue(), 1099511627776.0);
}

// A record with one required and one optional member. The call to cvn::api::fields is qualified
// because the member `fields` hides the function inside the struct.
struct Named {
  std::string name;
  std::optional<std::int64_t> count;
  static constexpr auto fields = cvn::api::fields(field("name", &Named::name), field("count", &Named::count));
};

TEST(JSONValueTest, DecodeReadsTheValueAsARecord) {
  // "other" has no entry in the table and is ignored; `count` is held as the double 3 and read as
  // an integer.
  const Named n = JSONValue::object({{"name", "a"}, {"count", 3}, {"other", true}}).decode<Named>();
  EXPECT_EQ(n.name, "a");
  EXPECT_EQ(n.count, 3);
  try {
    (void)JSONValue::object({{"count", 3}}).decode<Named>();
    // Reached only if decode() does not throw. The try block is used instead of EXPECT_THROW so
    // that the path in the error can be checked.
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "name");
  }
  // Whole numbers of 1e15 and more are written as floating point and still read as integers.
  EXPECT_EQ(JSONValue(1e15).decode<std::int64_t>(), 1000000000000000);
  EXPECT_THROW((void)JSONValue(2.5).decode<std::int64_t>(), DecodingError);
}

}  // namespace
}  // namespace cvn::api

namespace cvn::api {
namespace {

TEST(JSONValueParseErrors, NeverQuoteTheTextTheyRead) {
  // A malformed key file or token must not reappear in an error message.
  try {
    // A raw control character is not allowed inside a JSON string, so parsing fails while the
    // reader is within the very text that must not be quoted.
    JSONValue::parse("{\"k\": \"MIIEsecretkeymaterial\x01\"}");
    FAIL() << "parsed";
  } catch (const DecodingError& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    // Guards against passing with an empty message: the error must still say what went wrong.
    EXPECT_NE(std::string(error.what()).find("not valid JSON"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace cvn::api
