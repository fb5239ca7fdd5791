/*
 * Checks lookup and placement by pointer, output substitution, matching and display texts, and the
 * regrouping of plan items. Several tests run a table of cases in a loop with non-fatal checks, so
 * one wrong row does not hide the others, and the printed input tells which row failed. Error
 * cases look at the kind or the message of the exception. Plan items and requests come in because
 * they carry the pointers, references and group tags that steps use.
 */
#include "core/changes/json_pointer.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/changes/change_set.h"
#include "testing/caught_asc_error.h"

namespace cvn::changes {
namespace {

using api::JSONValue;
using ::testing::ElementsAre;

TEST(JSONPointerTest, ValueAtFollowsMembersAndIndexes) {
  const JSONValue reply = JSONValue::object(
      {{"data", JSONValue::array({JSONValue::object(
                    {{"id", "loc-1"}, {"attributes", JSONValue::object({{"locale", "de-DE"}, {"gone", nullptr}})}})})},
       {"0", true}});
  const JSONValue letters = JSONValue::array({"a", "b"});
  // `value` is a reference, so `reply` and `letters` have to outlive the table.
  struct Case {
    const JSONValue& value;
    const char* pointer;
    JSONValue expected;
  };
  // A null expectation stands for a pointer that leads nowhere, but also for the member `gone`,
  // which exists and is null; the result does not tell them apart. "-1" parses as an integer and
  // fails on its range, while "1.0", "+-1" and "1e0" are not integers at all.
  const Case cases[] = {
      {reply, "data.0.attributes.locale", "de-DE"},
      {reply, "data..0.attributes.locale.", "de-DE"},
      {reply, ".data.+0.id", "loc-1"},
      {reply, "data.000.id", "loc-1"},
      {reply, "data.1.attributes.locale", nullptr},
      {reply, "data.-1.id", nullptr},
      {reply, "data.first", nullptr},
      {reply, "data.0.attributes.gone", nullptr},
      {reply, "data.0.id.x", nullptr},
      {reply, "0", true},  // object members are found by name, also for integer segments
      {reply, "data.99999999999999999999", nullptr},  // beyond int64: a name, and arrays need integers
      {letters, "+1", "b"},
      {letters, "1.0", nullptr},
      {letters, "+-1", nullptr},
      {letters, "1e0", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(valueAt(c.value, c.pointer), c.expected) << c.pointer;
  // None of these has a segment, so the walk does not start and the whole value comes back.
  for (const char* empty : {"", ".", "..."}) EXPECT_EQ(valueAt(reply, empty), reply) << empty;
}

TEST(JSONPointerTest, SettingCreatesObjectsAndNeverEntersArrays) {
  const JSONValue object = JSONValue::object({{"a", 1}});
  // `b` is missing, so an object is created for it, and the member `a` beside it has to stay.
  EXPECT_EQ(setting(object, 2, "b.c"),
            JSONValue::object({{"a", 1}, {"b", JSONValue::object({{"c", 2}})}}));
  EXPECT_EQ(setting(object, 2, "a"), JSONValue::object({{"a", 2}}));
  EXPECT_EQ(setting(object, 2, "0"), JSONValue::object({{"a", 1}, {"0", 2}}));

  const JSONValue withArray = JSONValue::object({{"a", JSONValue::array({JSONValue::object({{"x", 1}})})}});
  // The pointer meets the array at `a` and gives up. Equality with the input shows that no part of
  // the path was written.
  EXPECT_EQ(setting(withArray, 5, "a.0.x"), withArray);
  EXPECT_EQ(setting(object, 5, "a.b"), object);  // runs into a number
  EXPECT_EQ(setting(JSONValue::array({1}), 5, "0"), JSONValue::array({1}));
  EXPECT_EQ(setting(object, 5, ""), object);
  EXPECT_EQ(setting(object, 5, ".."), object);

  const JSONValue nested = JSONValue::object({{"a", JSONValue::object({{"b", 1}})}});
  const JSONValue nulled = setting(nested, nullptr, "a.b");
  // Stops the test if the member is gone, as the next line dereferences the result. Setting null
  // has to store a null member and not remove it.
  ASSERT_NE(nulled["a"]->find("b"), nullptr);
  EXPECT_TRUE(nulled["a"]->find("b")->isNull());
  EXPECT_EQ(nested, JSONValue::object({{"a", JSONValue::object({{"b", 1}})}}));  // argument unchanged
}

// Runs a substitution that has to fail and returns its message. The error kind is checked here, so
// callers compare only the text.
std::string failureOf(const std::string& text, const Outputs& outputs) {
  const api::ASCError error = cvn::testing::caughtASCError([&] { substitutingOutputs(text, outputs); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidInput);
  return error.what();
}

TEST(OutputReferenceTest, SubstitutesWholeNames) {
  // "a" is the beginning of "ab", so a search that took the first matching prefix would show in
  // the cases below.
  const Outputs outputs = {{"set", "42"}, {"a", "A"}, {"ab", "AB"}, {"id-2", "X"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  // "/", "." and "!" end a name while "-" belongs to it, so "id-2!" is the output "id-2" followed
  // by "!". "$output" without the colon is no marker and stays plain text.
  const Case cases[] = {
      {"/v1/sets/$output:set/prices", "/v1/sets/42/prices"},
      {"$output:set", "42"},
      {"$output:ab", "AB"},  // never "A" followed by "b"
      {"$output:a/$output:ab.$output:a", "A/AB.A"},
      {"$output:id-2!", "X!"},
      {"no marker at all", "no marker at all"},
      {"$output", "$output"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitutingOutputs(c.text, outputs), c.expected) << c.text;
  EXPECT_EQ(substitutingOutputs("plain", Outputs{}), "plain");
  // A value is inserted as it is, never read as a reference itself.
  EXPECT_EQ(substitutingOutputs("$output:x", Outputs{{"x", "$output:y"}}), "$output:y");
}

TEST(OutputReferenceTest, LeftoverReferenceNamesTheOutput) {
  const std::string prefix = "No earlier step produced output ";
  EXPECT_EQ(failureOf("/v1/sets/$output:set/prices", {}), prefix + "set");
  // Nothing follows the marker, so the reported name is empty and the message ends with the space
  // of the prefix.
  EXPECT_EQ(failureOf("/v1/x/$output:", {{"set", "1"}}), prefix);
  // Both "a" and "ab" begin the name but are followed by a further name character, so neither is
  // taken and the whole name is reported.
  EXPECT_EQ(failureOf("$output:abc/x", {{"a", "1"}, {"ab", "2"}}), prefix + "abc");
  // The first reference resolves and the second one fails. Its name runs across the umlaut, the
  // sharp s, "_" and "-" and stops at the dot.
  EXPECT_EQ(failureOf("$output:set/$output:größe_2-x.y", {{"set", "1"}}), prefix + "größe_2-x");
  EXPECT_EQ(failureOf("$output:日本語/x", {}), prefix + "日本語");
}

TEST(OutputReferenceTest, SubstitutesStringsInsideValuesOnly) {
  const JSONValue body = JSONValue::object(
      {{"$output:set", "$output:set"},
       {"list", JSONValue::array({"a/$output:set", 3, true, nullptr})},
       {"n", 1.5}});
  // The member name that looks like a reference stays as it is, and only its value changes. The
  // number, bool and null come back untouched.
  EXPECT_EQ(substitutingOutputs(body, {{"set", "9"}}),
            JSONValue::object({{"$output:set", "9"}, {"list", JSONValue::array({"a/9", 3, true, nullptr})}, {"n", 1.5}}));
  try {
    substitutingOutputs(body, Outputs{});
    FAIL() << "expected a leftover reference";
  } catch (const api::ASCError& error) {
    EXPECT_STREQ(error.what(), "No earlier step produced output set");
  }
}

TEST(OutputReferenceTest, RequestEndpoint) {
  // "limit" with one string and the element with three are dropped, since a query pair needs
  // exactly two. The value of `x` keeps its reference because query values are not substituted.
  const auto endpoint = ChangeRequest::endpoint(
      "/v1/subscriptions/$output:set/prices",
      QueryList{{"filter[locale]", "de-DE"}, {"limit"}, {"a", "b", "c"}, {"x", "$output:set"}}, {{"set", "7"}});
  EXPECT_EQ(endpoint.path(), "/v1/subscriptions/7/prices");
  EXPECT_EQ(endpoint.query(), (client::QueryPairs{{"filter[locale]", "de-DE"}, {"x", "$output:set"}}));
  EXPECT_TRUE(ChangeRequest::endpoint("/v1/apps", std::nullopt, {}).query().empty());

  // "$output:p" looks harmless until its output, an absolute address, is in place, so this row
  // fails only if the path is checked after substitution. The others lack the leading slash or the
  // "v" behind it.
  for (const char* path : {"apps/1", "$output:p", "/w1/apps"}) {
    try {
      ChangeRequest::endpoint(path, std::nullopt, {{"p", "https://example.com/v1"}});
      ADD_FAILURE() << path << " was taken";
    } catch (const api::ASCError& error) {
      EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidInput) << path;
    }
  }
}

TEST(JSONMatchTest, Table) {
  const JSONValue decomposed = JSONValue("Cafe\xCC\x81");  // e + combining acute
  struct Case {
    JSONValue expected;
    JSONValue actual;
    bool matches;
  };
  // Only null and "" stand for each other: 0 against "" and false against null do not match. Array
  // order counts and member order does not, and a member the expected object lacks is a mismatch.
  const Case cases[] = {
      {"", nullptr, true},
      {nullptr, "", true},
      {nullptr, nullptr, true},
      {"", "", true},
      {"x", nullptr, false},
      {false, nullptr, false},
      {0, "", false},
      {nullptr, "x", false},
      {1, 1.0, true},
      {"1", 1, false},
      {1, "1", false},
      {"Caf\xC3\xA9", decomposed, true},
      {true, true, true},
      {true, false, false},
      {JSONValue::array({1, "a"}), JSONValue::array({1.0, "a"}), true},
      {JSONValue::array({1, "a"}), JSONValue::array({"a", 1}), false},
      {JSONValue::object({{"a", 1}, {"b", nullptr}}), JSONValue::object({{"b", nullptr}, {"a", 1}}), true},
      {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.expected, c.actual), c.matches)
        << c.expected.serialized() << " vs " << c.actual.serialized();
  }
}

TEST(JSONDisplayTextTest, Table) {
  struct Case {
    JSONValue value;
    std::optional<std::string> text;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; the literal is already
  // 9007199254740992 before displayText sees it. The rows with 1e20 and -1e19 lie outside int64
  // and need the fixed format. An empty string gives an empty text, while null gives none.
  const Case cases[] = {
      {true, "true"},
      {false, "false"},
      {3.0, "3"},
      {-12, "-12"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {-1e19, "-10000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {"de-DE", "de-DE"},
      {"", ""},
      {nullptr, std::nullopt},
      {JSONValue::array({1, "a"}), "[1,\"a\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayText(c.value), c.text) << c.value.serialized();
}

TEST(ChangeItemGroupedTest, TagsRequestsAndSpecialSteps) {
  ChangeRequest request{.method = "POST", .path = "/v1/x", .group = "old"};
  const ChangeItem step = ChangeItem::request("t", "r", "f", "de-DE", std::nullopt, "v", request);
  const ChangeItem grouped = step.grouped("DEU");
  ASSERT_TRUE(grouped.payload);
  // `step` was encoded with the group "old", so changing the request now does not reach it. The
  // comparison below shows that the group was replaced and the rest of the request kept.
  request.group = "DEU";
  EXPECT_EQ(grouped.payload->decode<ChangeRequest>(), request);
  EXPECT_EQ(grouped.locale, "de-DE");
  EXPECT_EQ(grouped.newValue, "v");

  // The action is still a request, but the payload lacks `method` and is not a full request. The
  // item comes back unchanged, without a group added.
  ChangeItem noMethod = step;
  noMethod.payload = JSONValue::object({{"path", "/v1/x"}});
  EXPECT_EQ(noMethod.grouped("g"), noMethod);
  ChangeItem noPayload = step;
  noPayload.payload.reset();
  EXPECT_EQ(noPayload.grouped("g"), noPayload);

  const ChangeItem special{"equalize", "t", "r", "f", std::nullopt, std::nullopt, std::nullopt,
                           JSONValue::object({{"group", "a"}, {"x", 1}})};
  // In a step with its own action the group is replaced inside the payload object, and members
  // such as `x` are kept.
  EXPECT_EQ(special.grouped("b").payload, JSONValue::object({{"group", "b"}, {"x", 1}}));
  ChangeItem specialArray = special;
  // An array has no members to hold a group, so this item stays as it was.
  specialArray.payload = JSONValue::array({1});
  EXPECT_EQ(specialArray.grouped("b"), specialArray);

  // A plain update has no payload, so there is nothing to tag.
  const ChangeItem update{"update", "t", "r", "name"};
  EXPECT_EQ(update.grouped("b"), update);
}

}  // namespace
}  // namespace cvn::changes
