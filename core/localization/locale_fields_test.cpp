/*
 * Pins down the check that listing texts pass before they are written: which JSON is accepted, the
 * exact refusal messages and how lengths are counted. Most tests run tables of cases through
 * parse, validate or the constructor, and refusal turns a thrown error into its message, so that
 * passing and failing cases are compared in the same way.
 */
#include "core/localization/locale_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/api/asc_error.h"

namespace cvn::localization {
namespace {

using api::ASCError;
using api::JSONValue;

// Written out instead of shared with the code, so a change of wording or field order fails here.
constexpr std::string_view kNoFields =
    "No fields provided. Supply at least one of: name, subtitle, keywords, promotionalText, whatsNew, description.";

// Counts units, not scalars: 30 times a unit of two scalars is a text of 60.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The invalidInput message of `action`, or nullopt when it does not throw.
template <class F>
std::optional<std::string> refusal(F&& action) {
  // Catches ASCError alone; an exception of another type leaves the helper and fails the test.
  try {
    action();
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput) << error.what();
    return std::string(error.what());
  }
  return std::nullopt;
}

TEST(LocaleFieldsTest, ParsesAliasesSkipsNullsAndKeepsEmptyTexts) {
  struct Case {
    const char* json;
    LocaleFields::Values expected;
  };
  // An empty text is kept because it is a value to write, while a null is dropped as if the member
  // were absent.
  const Case cases[] = {
      {R"({"whats_new": "Fixes"})", {{"whatsNew", "Fixes"}}},
      {R"({"promotional_text": "Sale", "name": null, "keywords": ""})", {{"promotionalText", "Sale"}, {"keywords", ""}}},
      {R"({"name": "Cvn", "subtitle": "S", "keywords": "a,b", "promotionalText": "P", "whatsNew": "W",
           "description": "D"})",
       {{"name", "Cvn"}, {"subtitle", "S"}, {"keywords", "a,b"}, {"promotionalText", "P"}, {"whatsNew", "W"},
        {"description", "D"}}},
      // Alias and canonical name together: the alias's text wins, whatever the member order.
      {R"({"whatsNew": "canonical", "whats_new": "alias"})", {{"whatsNew", "alias"}}},
      {R"({"promotional_text": "alias", "promotionalText": "canonical"})", {{"promotionalText", "alias"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(LocaleFields::parse(JSONValue::parse(c.json)).values(), c.expected);
  }
}

TEST(LocaleFieldsTest, RefusesWhatIsNoObjectOfTheSixFields) {
  const std::string unknownTail = "; use name, subtitle, keywords, promotionalText, whatsNew, description";
  // Messages quote the member as the caller wrote it, so a wrong value under "promotional_text" is
  // reported by that alias. "marketingUrl" with null shows that the name is checked before the
  // null is skipped.
  const std::map<std::string, std::string> cases = {
      {R"(["name"])", "Expected a JSON object of fields"},
      {R"("name")", "Expected a JSON object of fields"},
      {"null", "Expected a JSON object of fields"},
      {"{}", std::string(kNoFields)},
      {R"({"name": null, "whats_new": null})", std::string(kNoFields)},
      {R"({"promotional_text": null})", std::string(kNoFields)},
      {R"({"supportUrl": "https://x.example"})", "Unknown field supportUrl" + unknownTail},
      {R"({"Name": "Cvn"})", "Unknown field Name" + unknownTail},
      {R"({"marketingUrl": null})", "Unknown field marketingUrl" + unknownTail},
      {R"({"whats-new": "x"})", "Unknown field whats-new" + unknownTail},
      {R"({"keywords": 5})", "Field keywords must be a string"},
      {R"({"promotional_text": ["a"]})", "Field promotional_text must be a string"},
      {R"({"name": true})", "Field name must be a string"},
      {R"({"description": {"text": "d"}})", "Field description must be a string"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(refusal([&] { LocaleFields::parse(JSONValue::parse(json)); }), message);
  }
}

TEST(LocaleFieldsTest, CountsLengthsInUnicodeScalars) {
  const std::string combining = "e\xCC\x81";     // e + combining acute: 2 scalars, 1 character
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600: 1 scalar, 4 bytes, 2 UTF-16 units
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators F R: 2 scalars
  struct Case {
    LocaleFields::Values values;
    std::optional<std::string> refusal;
  };
  // The texts sit on or just over a limit, so counting by another unit would change the outcome:
  // 30 emoji are 120 bytes and pass as 30 scalars, while 16 flags look like 16 characters and fail
  // as 32.
  const Case cases[] = {
      {{{"keywords", repeat("k", 100)}}, std::nullopt},
      {{{"keywords", repeat("k", 101)}}, "length violation(s): keywords 101/100"},
      {{{"name", repeat(astral, 30)}}, std::nullopt},
      {{{"name", repeat("\xC3\xA9", 30)}}, std::nullopt},  // precomposed é: 2 bytes, 1 scalar
      {{{"name", repeat(combining, 30)}}, "length violation(s): name 60/30"},
      {{{"subtitle", repeat(flag, 16)}}, "length violation(s): subtitle 32/30"},
      {{{"promotionalText", repeat("p", 170)}, {"whatsNew", repeat("w", 4000)}}, std::nullopt},
      // Table order, not input order; every over-long field at once.
      {{{"description", repeat("d", 4001)}, {"subtitle", repeat("s", 31)}, {"promotionalText", repeat("p", 170)}},
       "length violation(s): subtitle 31/30, description 4001/4000"},
      {{{"whatsNew", repeat("w", 4001)}, {"name", repeat("n", 31)}, {"promotionalText", repeat("p", 171)}},
       "length violation(s): name 31/30, promotionalText 171/170, whatsNew 4001/4000"},
      // Keys outside the six are not counted.
      {{{"supportUrl", repeat("u", 5000)}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.value_or("passes"));
    EXPECT_EQ(refusal([&] { LocaleFields::validate(c.values); }), c.refusal);
    // The constructor must refuse just what validate refuses, with the same words.
    EXPECT_EQ(refusal([&] { LocaleFields{c.values}; }), c.refusal);
  }
  // The parser ends in the same check.
  EXPECT_EQ(refusal([&] { LocaleFields::parse(JSONValue::object({{"whats_new", repeat("w", 4001)}})); }),
            "length violation(s): whatsNew 4001/4000");
}

TEST(LocaleFieldsTest, ValuesKeepEmptyTextsAndForeignKeysUnchanged) {
  EXPECT_EQ(LocaleFields(LocaleFields::Values{{"name", ""}}).values(), (LocaleFields::Values{{"name", ""}}));
  // The constructor maps no aliases: "whats_new" stays a foreign key, neither renamed nor
  // measured. Only parse translates names.
  EXPECT_EQ(LocaleFields(LocaleFields::Values{{"whats_new", "kept as written"}}).values(),
            (LocaleFields::Values{{"whats_new", "kept as written"}}));
  EXPECT_EQ(refusal([] { LocaleFields(LocaleFields::Values{}); }), std::string(kNoFields));
  // Equality looks at the texts alone, so it does not matter which way an object was made; the
  // null subtitle leaves no trace.
  EXPECT_EQ(LocaleFields(LocaleFields::Values{{"name", "a"}}), LocaleFields::parse(JSONValue::parse(R"({"name":"a","subtitle":null})")));
  EXPECT_FALSE(LocaleFields(LocaleFields::Values{{"name", "a"}}) == LocaleFields(LocaleFields::Values{{"name", "b"}}));
}

TEST(LocaleFieldsTest, TablesSplitTheFields) {
  for (const auto& [name, limit] : LocaleFields::limits) {
    SCOPED_TRACE(name);
    // Two differing booleans mean that a field is in exactly one set. One in both or in neither
    // would fail, as would a field new to the limits table that was put in no set.
    EXPECT_NE(LocaleFields::versionFields().contains(name), LocaleFields::appInfoFields().contains(name));
  }
  // With the two app-info fields fixed, the loop above leaves the other fields of the table to the
  // version.
  EXPECT_EQ(LocaleFields::appInfoFields(), (std::set<std::string, std::less<>>{"name", "subtitle"}));
  EXPECT_EQ(LocaleFields::aliases().size(), 2u);
}

}  // namespace
}  // namespace cvn::localization
