/*
 * Checks that both written forms keep insertion order, that the tree agrees with its own text when
 * read back, and that unwritable content throws.
 */
#include "core/api/ordered_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace cvn::api {
namespace {

TEST(OrderedJSONTest, KeepsMemberOrderInBothForms) {
  OrderedJSON object = OrderedJSON::object();
  object.set("zeta", 1).set("alpha", OrderedJSON::array().push("a/b").push(2.5)).setIf("absent", std::nullopt);
  object.set("empty", OrderedJSON::object()).set("raw", OrderedJSON::raw(R"({"k":true})"));
  // The members come out as a, b because JSONValue had already sorted them.
  object.set("from", OrderedJSON::from(JSONValue::object({{"b", 1e15}, {"a", nullptr}})));
  EXPECT_EQ(object.compact(),
            R"({"zeta":1,"alpha":["a/b",2.5],"empty":{},"raw":{"k":true},"from":{"a":null,"b":1e+15}})");
  // Also covers the raw member, which toValue() has to parse.
  EXPECT_EQ(object.toValue(), JSONValue::parse(object.compact()));
  EXPECT_EQ(OrderedJSON::object().set("b", OrderedJSON::array()).set("a", OrderedJSON::array().push(true)).pretty(),
            "{\n  \"b\": [],\n  \"a\": [\n    true\n  ]\n}");
}

TEST(OrderedJSONTest, RefusesWhatJSONCannotHold) {
  // Construction accepts the bad byte; only writing throws.
  EXPECT_THROW(OrderedJSON("\xFF").compact(), JSONWriteError);
  // "\xC3" opens a two-byte sequence that never finishes, here in a key.
  EXPECT_THROW(OrderedJSON::object().set("\xC3", 1).pretty(), JSONWriteError);
  EXPECT_THROW(OrderedJSON(std::numeric_limits<double>::infinity()).compact(), JSONWriteError);
}

}  // namespace
}  // namespace cvn::api
