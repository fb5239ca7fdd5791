/*
 * Encodes small records to compact JSON, compares the exact text and decodes it again to show that
 * both directions agree on one `fields` table. Inner, Record and Nullable describe themselves
 * through that table, while Tag supplies its own toJSON(). The last test covers reading alone:
 * defaults and date texts.
 */
#include "core/api/encoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/api/decoding.h"

namespace cvn::api {
namespace {

using namespace std::chrono;

struct Inner {
  std::string kind{};
  std::optional<int> count{};
  // "plain" fills in a missing kind. `count` has no default, so it is left out when absent.
  static constexpr auto fields = api::fields(field("kind", &Inner::kind, "plain"), field("count", &Inner::count));
  friend bool operator==(const Inner&, const Inner&) = default;
};

// Declared out of alphabetical order on purpose.
struct Record {
  std::string zeta{};
  std::optional<std::string> absent{};
  bool flag = false;
  double ratio = 0;
  sys_seconds when{};
  // Elements are optional to show the contrast with members: an absent element is written as null,
  // since dropping it would shift those after it.
  std::vector<std::optional<std::string>> list{};
  std::map<std::string, Inner> byName{};
  std::optional<JSONValue> extra{};
  static constexpr auto fields =
      api::fields(field("zeta", &Record::zeta), field("absent", &Record::absent), field("flag", &Record::flag),
                  field("ratio", &Record::ratio), field("when", &Record::when), field("list", &Record::list),
                  field("by_name", &Record::byName), field("extra", &Record::extra));
  friend bool operator==(const Record&, const Record&) = default;
};

// A type with a JSON form of its own.
struct Tag {
  std::string raw;
  JSONValue toJSON() const { return JSONValue(raw); }
};

TEST(EncodingTest, WritesMembersInDeclaredOrderLeavingOutAbsentOnesAndReadsBack) {
  // `absent` vanishes from the text while the second list element becomes null. The map is given
  // as b, a but written as a, b, because std::map orders its keys.
  const Record record{"z", std::nullopt, true, 2.5, sys_days(2026y / March / 1) + 9h, {"a", std::nullopt},
                      {{"b", Inner{"x", 3}}, {"a", Inner{"y", std::nullopt}}}, JSONValue::object({{"k", 1}})};
  const std::string text = encode(record).compact();
  EXPECT_EQ(text, R"({"zeta":"z","flag":true,"ratio":2.5,"when":"2026-03-01T09:00:00Z","list":["a",null],)"
                  R"("by_name":{"a":{"kind":"y"},"b":{"kind":"x","count":3}},"extra":{"k":1}})");
  EXPECT_EQ(decode<Record>(text), record);
  // Compared as values and not as text, since a JSONValue sorts its keys and loses the declared
  // order.
  EXPECT_EQ(encodeValue(record), JSONValue::parse(text));
  EXPECT_EQ(encode(std::vector<Tag>{{"A"}, {"B"}}).compact(), R"(["A","B"])");
}

// An optional member with a default is written as null when absent, and reads back absent from
// null or from a missing key.
struct Nullable {
  std::optional<std::string> category{};
  static constexpr auto fields = api::fields(field("category", &Nullable::category, std::nullopt));
  friend bool operator==(const Nullable&, const Nullable&) = default;
};

TEST(EncodingTest, AnOptionalMemberWithADefaultIsWrittenAsNull) {
  // The std::nullopt in the table is itself a default, which is why the key is written here.
  EXPECT_EQ(encode(Nullable{}).compact(), R"({"category":null})");
  EXPECT_EQ(encode(Nullable{"6014"}).compact(), R"({"category":"6014"})");
  EXPECT_EQ(decode<Nullable>(R"({"category":null})"), Nullable{});
  EXPECT_EQ(decode<Nullable>(R"({})"), Nullable{});
}

TEST(EncodingTest, DefaultsAndDatesOnReading) {
  EXPECT_EQ(decode<Inner>(R"({})"), (Inner{"plain", std::nullopt}));
  EXPECT_EQ(decode<Inner>(R"({"kind":"x","count":null})"), (Inner{"x", std::nullopt}));
  // A default stands in for a missing member only, not for one of the wrong kind.
  EXPECT_THROW(decode<Inner>(R"({"kind":null})"), DecodingError);

  // The offset is subtracted: 10:00 at +01:00 is 09:00 UTC.
  EXPECT_EQ(decode<sys_seconds>(R"("2026-03-01T10:00:00+01:00")"), sys_days(2026y / March / 1) + 9h);
  // Refused in turn: a fraction of a second, a space in place of the T, and a number instead of a
  // text.
  for (const char* text : {R"("2026-03-01T09:00:00.5Z")", R"("2026-03-01 09:00:00Z")", "1772355600"}) {
    EXPECT_THROW(decode<sys_seconds>(text), DecodingError) << text;
  }
}

}  // namespace
}  // namespace cvn::api
