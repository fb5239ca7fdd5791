/*
 * Exercises the finishing steps a translated locale's fields go through: stripping markdown,
 * unifying keyword commas, replacing banned dashes and bringing over-long texts within a limit. A
 * scripted backend stands in for the model; it tells dash rewrites from shortenings by a phrase in
 * the system prompt and answers from functions the test sets. The FinishLocale tests run the path
 * as a whole and compare the resulting fields, the warnings and often the number of model calls.
 * The later tests call the keyword and cutting helpers directly, with inputs at the edges of their
 * limits.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ai/ai_error.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/ai/translator_internal.h"
#include "core/platform/text.h"

namespace cvn::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeModelBackend;

// Both dashes fall under the ban: the tests below start a rewrite with either one, and a reply
// that swaps an em dash for an en dash counts as a failed rewrite.
const std::string kEm = "\u2014";
const std::string kEn = "\u2013";

// The two predicates match wording of the system prompts. If that wording changes, the calls end
// in "unexpected call", which finishLocale may turn into a warning, so such a test fails on its
// text or warnings and not on an exception.
bool isDashRewrite(const ModelCall& call) { return call.system.find("Rewrite it without any em dash") != std::string::npos; }
bool isShortening(const ModelCall& call) { return call.system.find(" Shorten it to at most ") != std::string::npos; }

// A backend whose dash rewrites and shortenings answer from the given functions; any other call fails.
struct Scripted {
  // The defaults throw so that a test which sets no function gets no usable answer. The error does
  // not have to surface, because finishLocale also handles a failing model; tests that expect no
  // model call therefore check callCount() as well.
  std::function<std::string(const ModelCall&)> rewrite = [](const ModelCall&) -> std::string {
    throw AIError::failed("unexpected rewrite");
  };
  std::function<std::string(const ModelCall&)> shorten = [](const ModelCall&) -> std::string {
    throw AIError::failed("unexpected shortening");
  };
  // The lambda holds this and reads rewrite and shorten at call time, so a test can assign them
  // after construction. For the same reason a Scripted must stay where it was built: the backend
  // in a copy would still call the functions of the original.
  std::shared_ptr<FakeModelBackend> backend = std::make_shared<FakeModelBackend>([this](const ModelCall& call) {
    if (isDashRewrite(call)) return rewrite(call);
    if (isShortening(call)) return shorten(call);
    throw AIError::failed("unexpected call");
  });

  TranslatorSteps::FinishedLocale finish(const FieldMap& fields, const FieldMap& source = {}, bool forbidDashes = false,
                                    const std::string& locale = "de-DE") {
    const Translator translator(backend, 8, 4, forbidDashes);
    return TranslatorSteps::finishLocale(translator, locale, fields, source, {});
  }
};

// Builds a text of exactly the given number of scalars: whole words joined by blanks, then 'z'
// padding glued to the last word. words(171) is 34 words of four letters with 33 blanks, 169
// scalars, plus "zz".
std::string words(std::size_t scalars, const std::string& word = "abcd") {
  std::string text;
  while (platform::scalarCount(text) + platform::scalarCount(word) + 1 <= scalars) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  while (platform::scalarCount(text) < scalars) text += 'z';
  return text;
}

TEST(FinishLocale, StripsMarkdownTheSourceDoesNotHave) {
  struct Case {
    std::string translated;
    std::string source;
    std::string finished;
  };
  // The markers are judged one kind at a time: a source with only "__" keeps the "__" and still
  // loses the backticks. A heading needs one to six "#" and a blank at the start of a line, in the
  // source as well, so "#New" does not protect "## Neu" while "# New" on a second line does.
  const Case cases[] = {
      {"**Neu** und __gut__ mit `code`", "New and good", "Neu und gut mit code"},
      {"**Neu**", "**New**", "**Neu**"},
      {"__Neu__ `x`", "__New__", "__Neu__ x"},
      {"`Neu`", "`New`", "`Neu`"},
      {"## Neu\nText\n###   Mehr", "New", "Neu\nText\nMehr"},
      {"Text\u2028# Neu", "New", "Text\u2028Neu"},  // any line break starts a line
      {"####### Neu", "New", "####### Neu"},
      {"#Neu", "New", "#Neu"},
      {"Text # Neu", "New", "Text # Neu"},
      {"## Neu", "Intro\n# New", "## Neu"},
      {"## Neu", "#New", "Neu"},
  };
  for (const auto& c : cases) {
    // A fresh script per case, with no answers set, since stripping needs no model.
    Scripted scripted;
    const auto finished = scripted.finish({{"description", c.translated}}, {{"description", c.source}});
    EXPECT_EQ(finished.fields.at("description"), c.finished) << c.translated;
    EXPECT_THAT(finished.warnings, IsEmpty());
  }
}

TEST(FinishLocale, NormalizesKeywords) {
  Scripted scripted;
  const auto finished = scripted.finish({{"keywords", " Foto\uFF0C Bild\u3001Kamera,, Video\n"}});
  EXPECT_EQ(finished.fields.at("keywords"), "Foto,Bild,Kamera,Video");
  EXPECT_EQ(scripted.backend->callCount(), 0u);
}

TEST(FinishLocale, LeavesDashesAloneUnlessBanned) {
  Scripted scripted;
  const std::string text = "Ruhig " + kEm + " klar " + kEn + " schnell";
  EXPECT_EQ(scripted.finish({{"description", text}}).fields.at("description"), text);
  EXPECT_EQ(scripted.backend->callCount(), 0u);
}

TEST(FinishLocale, RewritesDashesOnceWhenBanned) {
  Scripted scripted;
  // The line breaks and blanks around the reply must be gone from the finished field.
  scripted.rewrite = [](const ModelCall&) { return "\n Ruhig: klar \n"; };
  const std::string text = "Ruhig " + kEm + " klar";
  const auto finished = scripted.finish({{"promotionalText", text}}, {}, true);
  EXPECT_EQ(finished.fields.at("promotionalText"), "Ruhig: klar");
  EXPECT_THAT(finished.warnings, IsEmpty());
  ASSERT_EQ(scripted.backend->callCount(), 1u);
  // The prompt names the language, "German" for de-DE, and the text to rewrite travels as the user
  // message.
  EXPECT_EQ(scripted.backend->calls()[0],
            (ModelCall{Prompts::dashRewrite("promotionalText", "German"), text, std::nullopt,
                       ModelCall::Effort::careful}));
}

TEST(FinishLocale, FailedDashRewriteKeepsTheTextWithAWarning) {
  // Three ways to fail: a dash is still there, the reply is blank, or the model throws. They must
  // end alike, with the text from before the rewrite, one warning and no second attempt.
  const std::vector<std::function<std::string(const ModelCall&)>> rewrites = {
      [](const ModelCall&) { return "Ruhig \u2013 klar"; },
      [](const ModelCall&) { return " \n"; },
      [](const ModelCall&) -> std::string { throw AIError::refused("no"); },
  };
  for (const auto& rewrite : rewrites) {
    Scripted scripted;
    scripted.rewrite = rewrite;
    // The bold markers show that a failed rewrite falls back to the text without markdown, not to
    // the raw translation.
    const std::string text = "**Ruhig** " + kEm + " klar";
    const auto finished = scripted.finish({{"description", text}}, {}, true);
    EXPECT_EQ(finished.fields.at("description"), "Ruhig " + kEm + " klar");
    EXPECT_THAT(finished.warnings, ElementsAre("description still contains a dash after a rewrite"));
    EXPECT_EQ(scripted.backend->callCount(), 1u);
  }
}

TEST(FinishLocale, RewrittenKeywordsAreNormalizedAgain) {
  Scripted scripted;
  // The reply brings back a blank and a full-width comma, so normalizing only before the rewrite
  // would let them through.
  scripted.rewrite = [](const ModelCall&) { return "Foto, Bild\uFF0C Kamera"; };
  const auto finished = scripted.finish({{"keywords", "Foto" + kEn + "Bild"}}, {}, true);
  EXPECT_EQ(finished.fields.at("keywords"), "Foto,Bild,Kamera");
}

TEST(FinishLocale, ModelShortensAnOverLongText) {
  Scripted scripted;
  const std::string text = words(171);
  const std::string shorter = words(165);
  // The reply is 167 scalars with its line breaks. The warning must say 165, so the length is
  // taken after trimming.
  scripted.shorten = [&](const ModelCall&) { return "\n" + shorter + "\n"; };
  const auto finished = scripted.finish({{"promotionalText", text}}, {}, false, "ja");
  EXPECT_EQ(finished.fields.at("promotionalText"), shorter);
  EXPECT_THAT(finished.warnings,
              ElementsAre("promotionalText came back at 171/170 characters; shortened by the model to 165"));
  ASSERT_EQ(scripted.backend->callCount(), 1u);
  EXPECT_EQ(scripted.backend->calls()[0], (ModelCall{Prompts::shortening("promotionalText", "ja", 171, 170), text,
                                                     std::nullopt, ModelCall::Effort::careful}));
}

TEST(FinishLocale, CountsLengthsInUnicodeScalars) {
  Scripted scripted;
  // 170 scalars, far more bytes and UTF-16 units: a flag, accents, combining marks.
  std::string text = "\U0001F1E9\U0001F1EA \u00E9e\u0301";  // 6 scalars
  while (platform::scalarCount(text) < 170) text += "\u00FC";
  // Only a count in scalars puts this text exactly on the limit of 170, which still passes. It is
  // 342 bytes and 172 UTF-16 units, and either count would trigger a shortening.
  const auto finished = scripted.finish({{"promotionalText", text}});
  EXPECT_EQ(finished.fields.at("promotionalText"), text);
  EXPECT_EQ(scripted.backend->callCount(), 0u);
}

TEST(FinishLocale, PromotionalTextFallsBackToAWordBoundaryCut) {
  Scripted scripted;
  const std::string text = words(200, "abcdefg,");
  // At 180 scalars the reply is still over 170. It is made of other words than the text, so the
  // next check proves that the cut is taken from the text itself and not from the failed reply.
  scripted.shorten = [](const ModelCall&) { return words(180); };
  const auto finished = scripted.finish({{"promotionalText", text}});
  EXPECT_EQ(finished.fields.at("promotionalText"), TranslatorSteps::cutAtWordBoundary(text, 170));
  // Nineteen words with their blanks fill the 170 scalars exactly, 19 * 8 + 18, yet the cut goes
  // back to the last blank inside the limit. That leaves 18 words, 161 scalars, and 160 once the
  // trailing comma is dropped.
  EXPECT_EQ(finished.fields.at("promotionalText"), words(161, "abcdefg,").substr(0, 160));  // 18 words, no comma
  EXPECT_THAT(finished.warnings,
              ElementsAre("promotionalText still over 170 after a re-ask; cut at a word boundary (T6)"));
  EXPECT_EQ(scripted.backend->callCount(), 1u);
}

TEST(FinishLocale, KeywordsFallBackToTheLeadingKeywords) {
  Scripted scripted;  // shortening fails
  std::string keywords;
  for (int i = 0; i < 15; ++i) keywords += (keywords.empty() ? "" : ",") + std::string(7, static_cast<char>('a' + i));
  ASSERT_EQ(platform::scalarCount(keywords), 119u);
  const auto finished = scripted.finish({{"keywords", keywords}});
  // A keyword counts with a comma of its own: 12 * 8 = 96 fits into 100, 13 * 8 = 104 does not.
  // The last comma is not written, hence the - 1.
  EXPECT_EQ(finished.fields.at("keywords"), keywords.substr(0, 12 * 8 - 1));
  EXPECT_THAT(finished.warnings,
              ElementsAre("keywords still over 100 after a re-ask; dropped the trailing keywords (T5)"));
}

TEST(FinishLocale, OtherFieldsStillTooLongAreLeftOut) {
  Scripted scripted;
  // Echoing the text back leaves it at 4001. A description has no fallback cut, so it is left out
  // of the result, while whatsNew at exactly 4000 passes without a call.
  scripted.shorten = [](const ModelCall& call) { return call.user; };
  const auto finished =
      scripted.finish({{"description", std::string(4001, 'x')}, {"whatsNew", std::string(4000, 'y')}});
  EXPECT_EQ(finished.fields, (FieldMap{{"whatsNew", std::string(4000, 'y')}}));
  EXPECT_THAT(finished.warnings,
              ElementsAre("description is 4001/4000 characters even after a re-ask; not written"));
  EXPECT_EQ(scripted.backend->callCount(), 1u);
}

TEST(FinishLocale, AnEmptyShorteningIsNoShortening) {
  Scripted scripted;
  // Taken at its word, a blank reply would fit any limit and wipe out the description, so it has
  // to count as a failed shortening.
  scripted.shorten = [](const ModelCall&) { return " \n"; };
  const auto finished = scripted.finish({{"description", std::string(4001, 'x')}});
  EXPECT_THAT(finished.fields, IsEmpty());
  EXPECT_THAT(finished.warnings,
              ElementsAre("description is 4001/4000 characters even after a re-ask; not written"));
}

TEST(FinishLocale, OneRewriteAndOneShorteningAtMostPerField) {
  Scripted scripted;
  scripted.rewrite = [](const ModelCall&) { return std::string(130, 'k'); };  // no dash, still too long
  // This reply is 121 scalars, over the limit of 100, and holds a dash again. Neither starts
  // another call, so the total stays at two.
  scripted.shorten = [](const ModelCall&) { return std::string(120, 'k') + kEm; };
  const auto finished = scripted.finish({{"keywords", std::string(110, 'k') + kEm}}, {}, true);
  EXPECT_EQ(scripted.backend->callCount(), 2u);
  // at() throws on a missing key, so this also checks that keywords stay in the result as an empty
  // string, unlike a description that is too long.
  EXPECT_EQ(finished.fields.at("keywords"), "");  // the one keyword of 130 letters does not fit
  EXPECT_THAT(finished.warnings,
              ElementsAre("keywords still over 100 after a re-ask; dropped the trailing keywords (T5)"));
}

TEST(TranslatorKeywords, NormalizeUnifiesCommasAndDropsEmptyPieces) {
  EXPECT_EQ(TranslatorSteps::normalizeKeywords("Foto\uFF0CBild\u3001Kamera,,Video"), "Foto,Bild,Kamera,Video");
  // Line breaks, tabs and the ideographic space U+3000 are trimmed like blanks, and a piece made
  // only of them is dropped.
  EXPECT_EQ(TranslatorSteps::normalizeKeywords(" a , \n, b\u3000,\tc "), "a,b,c");
  EXPECT_EQ(TranslatorSteps::normalizeKeywords(" , ,"), "");
}

TEST(TranslatorKeywords, TrimKeepsLeadingKeywordsThatFitWithACommaEach) {
  std::vector<std::string> eleven;
  for (int i = 0; i < 12; ++i) eleven.push_back(std::string(8, static_cast<char>('a' + i)));
  std::string twelve;
  for (const auto& word : eleven) twelve += (twelve.empty() ? "" : ", ") + word;
  // Each keyword counts as 9, so eleven take 99 and a twelfth would make 108. The blanks after the
  // commas must be dropped before counting; with them a keyword would take 10 and only ten would
  // fit.
  const std::string kept = TranslatorSteps::trimKeywords(twelve, 100);
  EXPECT_EQ(platform::scalarCount(kept), 98u);  // 11 keywords of 8 letters, 10 commas
  EXPECT_EQ(kept.substr(0, 17), "aaaaaaaa,bbbbbbbb");
  EXPECT_EQ(kept.find("llllllll"), std::string::npos);
  // The walk stops at the first keyword that does not fit.
  EXPECT_EQ(TranslatorSteps::trimKeywords("aaaa,bbbbbbbbbb,c", 10), "aaaa");
  EXPECT_EQ(TranslatorSteps::trimKeywords(",, ab ,\tcd\t,", 100), "ab,cd");
  // The comma is charged even to a single keyword: 4 + 1 is over 4, so nothing is kept.
  EXPECT_EQ(TranslatorSteps::trimKeywords("abcd", 4), "");
  // Scalars, not bytes: four two-byte letters and a comma fit into 5.
  EXPECT_EQ(TranslatorSteps::trimKeywords("\u00E4\u00E4\u00E4\u00E4,b", 5), "\u00E4\u00E4\u00E4\u00E4");
}

TEST(TranslatorCut, CutsAtTheLastBlankAndDropsTrailingPunctuation) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  // A text within the limit comes back unchanged. Otherwise the cut falls at the last blank inside
  // the limit, or at the limit itself when there is none, and punctuation left at the end goes:
  // "one two;: three" at 10 becomes "one two;:" and then "one two".
  const Case cases[] = {
      {"short text", 10, "short text"},
      {"one two three", 9, "one two"},
      {"one two, three", 9, "one two"},
      {"one two;: three", 10, "one two"},
      {"abcdefghij", 5, "abcde"},
      {"abcd. efgh", 5, "abcd"},
      {"abc.,xyz", 4, "abc"},
      {"\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9", 5, "\u00E9\u00E9\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslatorSteps::cutAtWordBoundary(c.text, c.limit), c.cut) << c.text;
  const std::string noBlank(200, 'x');
  EXPECT_EQ(TranslatorSteps::cutAtWordBoundary(noBlank, 170), std::string(170, 'x'));
}

TEST(TranslatorCut, NeverSplitsACharacter) {
  // The 170th scalar is a base letter whose accent is the 171st: cut before the whole character.
  const std::string accented = std::string(169, 'a') + "e\u0301" + "bc";
  EXPECT_EQ(TranslatorSteps::cutAtWordBoundary(accented, 170), std::string(169, 'a'));
  // A family emoji is five scalars; the limit falls inside it.
  const std::string family = std::string(166, 'a') + "\U0001F468\u200D\U0001F469\u200D\U0001F467" + "b";
  // With the emoji the text would be 166 + 5 = 171 scalars, one too many, so the whole emoji goes
  // and not just its last part.
  EXPECT_EQ(TranslatorSteps::cutAtWordBoundary(family, 170), std::string(166, 'a'));
  // The result stays within the limit in scalars.
  const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5";
  const auto cut = TranslatorSteps::cutAtWordBoundary(flags, 3);
  // A flag is a pair of scalars. The limit of 3 falls inside the second pair, so one flag remains
  // and the result is shorter than the limit allows.
  EXPECT_EQ(cut, "\U0001F1E9\U0001F1EA");
  EXPECT_LE(platform::scalarCount(cut), 3u);
}

}  // namespace
}  // namespace cvn::ai
