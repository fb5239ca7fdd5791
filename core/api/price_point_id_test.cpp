/*
 * Checks PricePointID from both ends: identifiers written out literally are compared with known
 * JSON, and JSON put through the base64 helper is read back. The cases cover string and numeric
 * members, both alphabets, padding, canonical equality, refused input and replacement of the
 * product. Replacement is checked on the exact JSON, since the rest of the text must survive
 * unchanged.
 */
#include "core/api/price_point_id.h"

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

// Only `json` is filled because encoded() reads nothing else. The text is not checked, so
// malformed JSON can be encoded for the failure cases.
std::string base64(const std::string& json) {
  return PricePointID{json, "", "", ""}.encoded();
}

// 40 bytes of JSON give 54 characters, which need two "=" to decode; the numeric form below has 36
// bytes and gives 48, which need none.
constexpr const char* kQuoted = "eyJzIjoiMTIzNDU2Nzg5MCIsInQiOiJDQU4iLCJwIjoiMTAwNDIifQ";
constexpr const char* kNumeric = "eyJzIjoxMjM0NTY3ODkwLCJ0IjoiQ0FOIiwicCI6MTAwNDJ9";

TEST(PricePointIDTest, WorkedExample) {
  const auto id = PricePointID::parse(kQuoted);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->json, R"({"s":"1234567890","t":"CAN","p":"10042"})");
  EXPECT_EQ(id->product, "1234567890");
  EXPECT_EQ(id->territory, "CAN");
  EXPECT_EQ(id->tier, "10042");
  EXPECT_EQ(id->encoded(), kQuoted);

  const auto restated = id->replacingSubject("9876543210");
  ASSERT_TRUE(restated.has_value());
  EXPECT_EQ(restated->json, R"({"s":"9876543210","t":"CAN","p":"10042"})");
  EXPECT_EQ(restated->encoded(), "eyJzIjoiOTg3NjU0MzIxMCIsInQiOiJDQU4iLCJwIjoiMTAwNDIifQ");
}

TEST(PricePointIDTest, NumericMembers) {
  const auto id = PricePointID::parse(kNumeric);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->json, R"({"s":1234567890,"t":"CAN","p":10042})");
  EXPECT_EQ(id->product, "1234567890");
  EXPECT_EQ(id->tier, "10042");
  const auto restated = id->replacingSubject("9876543210");
  ASSERT_TRUE(restated.has_value());
  EXPECT_EQ(restated->json, R"({"s":9876543210,"t":"CAN","p":10042})");
  // The two refusals come from different places: "98765x" fails the digit check, while the empty
  // product fails when the edited JSON is read again.
  EXPECT_FALSE(id->replacingSubject("98765x").has_value());
  EXPECT_FALSE(id->replacingSubject("").has_value());

  EXPECT_EQ(PricePointID::parse(base64(R"({"s":"a","t":"USA","p":10042.9})"))->tier, "10042");
  EXPECT_EQ(PricePointID::parse(base64(R"({"s":"a","t":"USA","p":-3.7})"))->tier, "-3");
  EXPECT_EQ(PricePointID::parse(base64(R"({"s":"a","t":"USA","p":1e3})"))->tier, "1000");
  // 1e300 is finite but far beyond 64 bits, so the member has no integer text and the whole
  // identifier is refused.
  EXPECT_FALSE(PricePointID::parse(base64(R"({"s":"a","t":"USA","p":1e300})")).has_value());
}

TEST(PricePointIDTest, PaddingAndAlphabets) {
  // "a?>" starts at byte 6, on a three-byte boundary, and encodes to "YT8+". The assertion below
  // makes sure the swap of alphabets really changes something.
  const std::string json = R"({"s":"a?>","t":"USA","p":"1"})";  // Base64 holding "+" or "/"
  const std::string standard = base64(json);
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos) << standard;
  std::string urlSafe = standard;
  for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  const auto a = PricePointID::parse(standard);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(PricePointID::parse(urlSafe), a);
  EXPECT_EQ(PricePointID::parse(urlSafe)->encoded(), standard);
  // With "==" the text already has 56 characters, so parse adds no padding; encoded() then leaves
  // it out.
  EXPECT_EQ(PricePointID::parse(std::string(kQuoted) + "=="), PricePointID::parse(kQuoted));
  EXPECT_EQ(PricePointID::parse(std::string(kQuoted) + "==")->encoded(), kQuoted);
}

TEST(PricePointIDTest, EqualityIsTextEquality) {
  // The same product written precomposed and decomposed: canonically equivalent texts.
  const auto composed = PricePointID::parse(base64("{\"s\":\"caf\u00e9\",\"t\":\"FRA\",\"p\":\"1\"}"));
  // Here "é" is "e" followed by a combining accent, so the bytes differ in both `json` and
  // `product`, and both comparisons must use canonical equivalence. The last two checks differ
  // from `composed` in the accent and in the tier.
  const auto decomposed = PricePointID::parse(base64("{\"s\":\"cafe\u0301\",\"t\":\"FRA\",\"p\":\"1\"}"));
  ASSERT_TRUE(composed && decomposed);
  EXPECT_EQ(*composed, *decomposed);
  EXPECT_NE(*composed, *PricePointID::parse(base64(R"({"s":"cafe","t":"FRA","p":"1"})")));
  EXPECT_NE(*composed, *PricePointID::parse(base64("{\"s\":\"caf\u00e9\",\"t\":\"FRA\",\"p\":\"2\"}")));
}

TEST(PricePointIDTest, Unreadable) {
  const std::string q = kQuoted;
  // The first six texts are broken as Base64: white space, a cut to 53 characters that leaves one
  // over, too many "=", "=" in the middle, and characters outside the alphabet. The others decode,
  // but are not JSON, not an object, or have a member that is missing or neither string nor
  // number.
  for (const std::string& text : {q.substr(0, 10) + " " + q.substr(10), q + "\n", q.substr(0, 53), q + "===",
                                  q.substr(0, 4) + "=" + q.substr(5), std::string("!!!!"), base64("[1]"),
                                  base64("\"s\""), base64(R"({"s":"a","p":"1"})"), base64(R"({"s":"a","t":"b","p":true})"),
                                  base64(R"({"s":null,"t":"b","p":"1"})"), base64("not json")}) {
    EXPECT_FALSE(PricePointID::parse(text).has_value()) << text;
  }
}

TEST(PricePointIDTest, KeepsOtherMembersAndLayout) {
  const auto id = PricePointID::parse(base64(R"({"s":"1","t":"USA","p":"2","x":[1]})"));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->json, R"({"s":"1","t":"USA","p":"2","x":[1]})");
  EXPECT_EQ(id->replacingSubject("7")->json, R"({"s":"7","t":"USA","p":"2","x":[1]})");

  // The space after the colon does not hinder reading, but replacingSubject looks for "s":"1"
  // without one, so it gives nullopt.
  const auto spaced = PricePointID::parse(base64(R"({"s": "1", "t": "USA", "p": "2"})"));
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->product, "1");
  EXPECT_FALSE(spaced->replacingSubject("7").has_value());
}

// The quote and backslash must be escaped on writing; a bare quote would end the string early and
// spoil the JSON. Reading `product` back proves the round trip.
TEST(PricePointIDTest, RestatedProductIsJSONEscaped) {
  const auto id = PricePointID::parse(kQuoted);
  const auto restated = id->replacingSubject("a\"b\\c");
  ASSERT_TRUE(restated.has_value());
  EXPECT_EQ(restated->product, "a\"b\\c");
  EXPECT_EQ(restated->territory, "CAN");
  EXPECT_EQ(restated->tier, "10042");
  EXPECT_EQ(restated->json, R"({"s":"a\"b\\c","t":"CAN","p":"10042"})");
}

}  // namespace
}  // namespace cvn::api
