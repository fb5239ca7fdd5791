/*
 * Compares the prompt builders' output with texts written out in full, so a changed word, space or
 * line break in a prompt shows up as a failing test. Golden tests cover whole prompts and schemas,
 * and substring checks cover the variants: field lists of different lengths, unknown locales and
 * empty input. The schema tests compare JSON values, so the layout of the expected literals does
 * not matter.
 */
#include "core/ai/translation_prompts.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cvn::ai {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A separate copy of the closing paragraph instead of a reference to Prompts::formatting. Using
// the constant itself would let an accidental edit of it pass in every golden text.
const std::string kFormatting =
    "Formatting: App Store fields are plain text, so Markdown would be published as literal symbols. Never add "
    "Markdown: no **bold**, no *italics*, no # headings, no tables, no backticks or code fences. Keep the source "
    "text's own line breaks, bullet characters and emoji exactly as they are.";

TEST(BatchSystemPrompt, GoldenTextForTwoLocalesAndTwoFields) {
  // Fields given out of order still come out in the batch order: description before keywords.
  const std::string expected =
      "You are a professional translator specializing in Corvane. Translate the provided English text into ALL "
      "of the following locales simultaneously. Return a JSON object where each key is the locale code and the "
      "value is an object with \"description\" and \"keywords\".\n"
      "\n"
      "Locales:\n"
      "- \"de-DE\": German\n"
      "- \"fr-FR\": French\n"
      "\n"
      "Rules:\n"
      "- Maintain the same tone, formatting, and special characters (like bullet points)\n"
      "- Return ONLY valid JSON, no explanations\n"
      "- Each locale object must have:\n"
      "  - \"description\": translated app description\n"
      "  - \"keywords\": translated App Store keywords as comma-separated list, max 100 characters total. "
      "Prioritize high-impact search terms.\n"
      "\n" +
      kFormatting;
  EXPECT_EQ(Prompts::batchSystem({"de-DE", "fr-FR"}, {"keywords", "description"}), expected);
  // Compares the constant directly as well, so a changed formatting text is reported on its own
  // and not just as a difference at the end of a long prompt.
  EXPECT_EQ(std::string(Prompts::formatting), kFormatting);
}

// Runs through the list lengths that matter for the separators: none, one, three and four known
// fields. The two-field form is covered by the golden text above.
TEST(BatchSystemPrompt, FieldListJoinsWithCommasAndAnd) {
  const std::string lead = "the value is an object with ";
  struct Case {
    std::vector<std::string> fields;
    std::string list;
  };
  // The empty list falls back to "description". The last case passes the four known fields in
  // reverse order plus "name", which must vanish without leaving a stray separator.
  const Case cases[] = {
      {{}, "\"description\"."},
      {{"promotionalText"}, "\"promotionalText\"."},
      {{"whatsNew", "promotionalText", "description"}, "\"description\", \"whatsNew\" and \"promotionalText\"."},
      {{"promotionalText", "keywords", "whatsNew", "description", "name"},
       "\"description\", \"whatsNew\", \"keywords\" and \"promotionalText\"."},
  };
  for (const auto& c : cases) {
    // Including the lead and the following "Locales:" heading in the searched text pins both ends
    // of the list, so an extra field before or after it would fail.
    EXPECT_THAT(Prompts::batchSystem({"ja"}, c.fields), HasSubstr(lead + c.list + "\n\nLocales:\n"));
  }
  // No field: no field lines at all.
  EXPECT_THAT(Prompts::batchSystem({"ja"}, {}), HasSubstr("must have:\n\n\nFormatting: "));
  EXPECT_THAT(Prompts::batchSystem({"ja"}, {"whatsNew", "promotionalText"}),
              HasSubstr("must have:\n  - \"whatsNew\": translated release notes\n  - \"promotionalText\": "
                        "translated promotional text, max 170 characters total. Keep it punchy; trim rather than "
                        "overflow.\n\nFormatting: "));
}

TEST(BatchSystemPrompt, LocaleLinesShowCodesAsPassed) {
  // With no locales the heading is followed directly by the empty line before the rules.
  EXPECT_THAT(Prompts::batchSystem({}, {"description"}), HasSubstr("Locales:\n\nRules:\n"));
  // The code is quoted exactly as passed, spaces and case included, while the language lookup
  // still recognises " EN-us " as English. An unknown code such as "xx-YY" serves as its own
  // language name.
  const auto prompt = Prompts::batchSystem({"xx-YY", " EN-us "}, {"description"});
  EXPECT_THAT(prompt, HasSubstr("Locales:\n- \"xx-YY\": xx-YY\n- \" EN-us \": English\n\nRules:\n"));
}

TEST(BatchUserMessage, LabelsInWhatsNewFirstOrderJoinedByEmptyLines) {
  const FieldMap source = {
      {"description", "Desc\n"}, {"keywords", "a,b"}, {"promotionalText", " Promo"}, {"whatsNew", "New"},
      {"name", "ignored"}};
  // "Desc\n" keeps its own line break and the separator adds two more, hence three in a row before
  // "Keywords:". The leading space of " Promo" survives too, and "name" is left out because it has
  // no label.
  EXPECT_EQ(Prompts::batchUser(source),
            "WhatsNew:\nNew\n\nDescription:\nDesc\n\n\nKeywords:\na,b\n\nPromotionalText:\n Promo");
  EXPECT_EQ(Prompts::batchUser({{"keywords", "k"}}), "Keywords:\nk");
  // A source with only unlabelled keys gives the same empty message as an empty source.
  EXPECT_EQ(Prompts::batchUser({{"name", "App"}}), "");
  EXPECT_EQ(Prompts::batchUser({}), "");
}

TEST(BatchSchema, GoldenSchemaForTwoLocalesAndOneField) {
  const auto schema = Prompts::batchSchema({"de-DE", "ja"}, {"description"});
  const auto expected = api::JSONValue::parse(R"({
    "type": "object",
    "properties": {
      "de-DE": {"type": "object", "properties": {"description": {"type": "string"}},
                "required": ["description"], "additionalProperties": false},
      "ja": {"type": "object", "properties": {"description": {"type": "string"}},
             "required": ["description"], "additionalProperties": false}
    },
    "required": ["de-DE", "ja"],
    "additionalProperties": false
  })");
  EXPECT_EQ(schema, expected);
}

TEST(BatchSchema, RequiredArraysKeepTheCallersOrder) {
  const auto schema = Prompts::batchSchema({"zh-Hans", "ar-SA"}, {"keywords", "description"});
  // "zh-Hans" stays ahead of "ar-SA" although sorting would swap them; the same goes for
  // "keywords" before "description" below.
  EXPECT_EQ(schema["required"], api::JSONValue::array({"zh-Hans", "ar-SA"}));
  const auto locale = (*schema["properties"])["ar-SA"];
  // Stops the test here when the locale is absent, because the next line dereferences the
  // optional.
  ASSERT_TRUE(locale.has_value());
  EXPECT_EQ((*locale)["required"], api::JSONValue::array({"keywords", "description"}));
  // Empty lists still give a complete schema, one that accepts nothing but an empty object.
  EXPECT_EQ(Prompts::batchSchema({}, {}),
            api::JSONValue::parse(
                R"({"type":"object","properties":{},"required":[],"additionalProperties":false})"));
}

TEST(DashRewritePrompt, NamesTheLanguageThreeTimes) {
  const std::string expected =
      "You edit App Store text. The user message is the German promotionalText of an app. Rewrite it without any "
      "em dash (\u2014) or en dash (\u2013): where a dash joins two clauses, use a colon, a full stop or a "
      "conjunction, as German grammar allows. Change nothing else, keep the line breaks, and keep it in German. "
      "Return only the rewritten text without any explanations.\n\n" +
      kFormatting;
  // The field key goes into the sentence as it is, so the model reads "German promotionalText" and
  // not a friendlier name.
  EXPECT_EQ(Prompts::dashRewrite("promotionalText", "German"), expected);
}

TEST(ShorteningPrompt, CarriesLengthsAndTheFieldsSentence) {
  // "xx-YY" has no known language, so the code itself stands where the language name would be,
  // both times.
  const std::string keywords = Prompts::shortening("keywords", "xx-YY", 123, 100);
  EXPECT_EQ(keywords,
            "You edit App Store text. The user message is the xx-YY keywords of an app, 123 characters long. "
            "Shorten it to at most 100 characters, counting every character including spaces and line breaks, "
            "and keep it in xx-YY. They are App Store keywords: a comma-separated list with no spaces after the "
            "commas. Drop the least important keywords rather than abbreviating. Return only the shortened text "
            "without any explanations.\n\n" +
                kFormatting);
  // A code without a region, "fr", resolves to French. The length and the limit are printed as
  // given, so the prompt tells the model both numbers, 4100 and 4000.
  const std::string description = Prompts::shortening("description", "fr", 4100, 4000);
  EXPECT_THAT(description, StartsWith("You edit App Store text. The user message is the French description of an "
                                      "app, 4100 characters long. Shorten it to at most 4000 characters,"));
  EXPECT_THAT(description, HasSubstr("keep it in French. Keep the meaning, the tone and the line breaks; cut "
                                     "words, not sentences in half. Return only"));
  // The keyword advice must stay out of other fields, where dropping list items would make no
  // sense.
  EXPECT_THAT(description, Not(HasSubstr("comma-separated")));
  EXPECT_THAT(description, EndsWith(kFormatting));
}

TEST(NoDashRule, IsTheExactSentence) {
  EXPECT_EQ(std::string(Prompts::noDashRule),
            "\n\nNever use an em dash (\u2014) or an en dash (\u2013). Where one would join two clauses, use a colon, "
            "a full stop or a conjunction, as the language's grammar allows.");
}

}  // namespace
}  // namespace cvn::ai
