/*
 * Compares the exact stored text of sample values, then checks that numbers and text which cannot
 * be written throw.
 */
#include "core/changes/stored_json.h"

#include <limits>

#include <gtest/gtest.h>

namespace cvn::changes {
namespace {

using api::JSONValue;

TEST(StoredJSONTest, ScalarsAndEscapes) {
  struct Case {
    JSONValue value;
    const char* text;
  };
  // 999999999999999 and 1e15 sit on either side of the limit where whole numbers turn to exponent
  // form; -0.0 loses its sign.
  const Case cases[] = {
      {32000, "32000"},
      {-0.0, "0"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1e+15"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {"a/b \"q\" \\", "\"a\\/b \\\"q\\\" \\\\\""},
      {"\t\r\n\b\f\x01\x1f", "\"\\t\\r\\n\\b\\f\\u0001\\u001f\""},
      {"é日本", "\"é日本\""},
      {JSONValue::object({{"a/b", JSONValue::array({})}}), "{\n  \"a\\/b\" : [\n\n  ]\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(storedJSONText(c.value), c.text) << c.text;
  EXPECT_THROW(storedJSONText(JSONValue::array({std::numeric_limits<double>::infinity()})), api::JSONWriteError);
  // \xC3 opens a two-byte sequence that is never completed; \xFF below cannot occur in UTF-8 and
  // is tried as a member key.
  EXPECT_THROW(storedJSONText(JSONValue::object({{"k", "\xC3"}})), api::JSONWriteError);
  EXPECT_THROW(storedJSONText(JSONValue::object({{"\xFF", 1}})), api::JSONWriteError);
}

}  // namespace
}  // namespace cvn::changes
