/*
 * Runs the translator against a fake model backend, so that chunking, the retry, failure reports
 * and reply parsing are checked without a real model. A test gives the fake a function that plays
 * the model, calls translate() and compares the returned batch and the recorded calls with what it
 * expects. Tests that depend on the order of calls use a concurrency of one or a single chunk;
 * where chunks run in parallel, calls are compared without regard to order. The last tests call
 * the parsing steps directly.
 */
#include "core/ai/translator_internal.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ai/ai_error.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/platform/cancellation.h"

namespace cvn::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::FakeModelBackend;

// Returns the first `count` codes of a fixed pool of 26; a larger count would read past its end.
// The order matters to the tests: the first eight run from ar-SA to es-ES, and ja, the 18th, must
// be among the first twenty.
std::vector<std::string> someLocales(std::size_t count) {
  static const std::vector<std::string> pool = {
      "ar-SA", "bn-BD", "ca", "cs", "da", "de-DE", "el", "es-ES", "fi", "fr-FR", "gu-IN", "he", "hi",
      "hr", "hu", "id", "it", "ja", "kn-IN", "ko", "ml-IN", "mr-IN", "ms", "nl-NL", "no", "or-IN"};
  return {pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Answers every requested locale and field with "<field> in <locale>".
std::string echoReply(const ModelCall& call) {
  return testing::batchReply(call, [](const std::string& code, const std::string& field) {
    return field + " in " + code;
  });
}

std::vector<std::string> chunkOf(const ModelCall& call) { return testing::requestedLocalesAndFields(call).first; }

// Sizes follow the order in which the fake recorded the calls, which is fixed only when chunks do
// not run in parallel.
std::vector<std::size_t> chunkSizes(const FakeModelBackend& backend) {
  std::vector<std::size_t> sizes;
  for (const auto& call : backend.calls()) sizes.push_back(chunkOf(call).size());
  return sizes;
}

const FieldMap kSource = {{"description", "A calm app."}, {"keywords", "calm,quiet"}};

TEST(TranslatorInit, RaisesChunkSizeAndConcurrencyToOne) {
  // A null backend will do here because the test makes no model call.
  const Translator translator(nullptr, 0, -3, true);
  EXPECT_EQ(translator.chunkSize, 1);
  EXPECT_EQ(translator.concurrency, 1);
  EXPECT_TRUE(translator.forbidDashes);
}

TEST(TranslatorTranslate, SendsOneCallPerChunkWithTheBatchPromptsAllInFlightTogether) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  backend->setRendezvous(3);  // every call waits until all three chunks are in flight
  const Translator translator(backend, 8, 4, false);
  const auto locales = someLocales(20);

  const auto batch = translator.translate(kSource, locales, {});

  // Twenty locales in chunks of eight give 8, 8 and 4. All three fit under the concurrency of
  // four, so the peak in flight is three.
  EXPECT_THAT(chunkSizes(*backend), UnorderedElementsAre(8u, 8u, 4u));
  EXPECT_EQ(backend->maxInFlight(), 3);
  EXPECT_THAT(batch.failed, IsEmpty());
  EXPECT_THAT(batch.warnings, IsEmpty());
  ASSERT_EQ(batch.translations.size(), 20u);
  EXPECT_EQ(batch.translations.at("ja"), (FieldMap{{"description", "description in ja"},
                                                    {"keywords", "keywords in ja"}}));

  // Chunks keep the caller's order, so the first one holds the first eight locales. Its whole call
  // is counted among the recorded ones because any of the three may have been recorded first.
  const std::vector<std::string> firstChunk(locales.begin(), locales.begin() + 8);
  const std::vector<std::string> fields = {"description", "keywords"};
  const ModelCall expected{Prompts::batchSystem(firstChunk, fields), Prompts::batchUser(kSource),
                           Prompts::batchSchema(firstChunk, fields), ModelCall::Effort::light};
  const auto calls = backend->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), expected), 1);
}

TEST(TranslatorTranslate, NeverHasMoreCallsInFlightThanItsConcurrency) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  // The rendezvous makes calls overlap, so that the equality below checks both sides: four calls
  // do run together, and the 16 single-locale chunks never push the peak higher.
  backend->setRendezvous(4);
  const Translator translator(backend, 1, 4, false);
  const auto batch = translator.translate(kSource, someLocales(16), {});
  EXPECT_EQ(backend->callCount(), 16u);
  EXPECT_EQ(backend->maxInFlight(), 4);
  EXPECT_EQ(batch.translations.size(), 16u);
}

TEST(TranslatorTranslate, AppendsTheDashRuleWhenDashesAreBanned) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  const Translator translator(backend, 8, 4, true);
  translator.translate(kSource, {"de-DE"}, {});
  // The hyphen in the echoed "description in de-DE" is no em or en dash, so no rewrite call
  // follows and the count stays at one.
  ASSERT_EQ(backend->callCount(), 1u);
  EXPECT_EQ(backend->calls()[0].system,
            Prompts::batchSystem({"de-DE"}, {"description", "keywords"}) + std::string(Prompts::noDashRule));
}

TEST(TranslatorTranslate, TranslatesOnlyFieldsWithContent) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  const Translator translator(backend, 8, 4, false);
  // Both kinds of empty source are covered, white space only and no text at all; neither may show
  // up in the prompt, the schema or the result.
  const FieldMap source = {{"description", " \n\t"}, {"whatsNew", ""}, {"keywords", " calm,quiet\n"}};

  const auto batch = translator.translate(source, {"fr-FR"}, {});

  ASSERT_EQ(backend->callCount(), 1u);
  const auto call = backend->calls()[0];
  EXPECT_EQ(call.user, "Keywords:\n calm,quiet\n");  // kept texts are not trimmed
  EXPECT_EQ(call.schema, Prompts::batchSchema({"fr-FR"}, {"keywords"}));
  EXPECT_EQ(call.system, Prompts::batchSystem({"fr-FR"}, {"keywords"}));
  EXPECT_EQ(batch.translations.at("fr-FR"), (FieldMap{{"keywords", "keywords in fr-FR"}}));
}

TEST(TranslatorTranslate, MakesNoCallWhenNothingIsLeft) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  const Translator translator(backend, 8, 4, false);
  // The result is wholly empty: with only blank source texts the locales are not reported as
  // failed either.
  EXPECT_EQ(translator.translate({{"description", "  \n"}, {"keywords", "\n"}}, {"de-DE", "ja"}, {}),
            Translator::Batch{});
  EXPECT_EQ(translator.translate(kSource, {}, {}), Translator::Batch{});
  EXPECT_EQ(backend->callCount(), 0u);
}

TEST(TranslatorTranslate, SourceOutsideTheBatchFieldsStillCallsWithNoFields) {
  // An empty object is complete when no fields are asked for, so de-DE succeeds with an empty map.
  // A string in place of the object still counts as missing, which fails ja in both passes.
  auto backend = std::make_shared<FakeModelBackend>([](const ModelCall&) {
    return R"({"de-DE": {}, "ja": "no object"})";
  });
  const Translator translator(backend, 8, 4, false);
  // "name" is none of the batch fields but has content, so the early return for an empty source
  // does not apply and a call with an empty field list goes out.
  const auto batch = translator.translate({{"name", "Calm"}}, {"de-DE", "ja"}, {});
  EXPECT_EQ(backend->calls()[0].user, "");
  EXPECT_EQ(backend->calls()[0].schema, Prompts::batchSchema({"de-DE", "ja"}, {}));
  EXPECT_EQ(batch.translations, (std::map<std::string, FieldMap>{{"de-DE", {}}}));
  EXPECT_EQ(batch.failed, (std::map<std::string, std::string>{{"ja", "missing or incomplete in the model's reply"}}));
}

TEST(TranslatorTranslate, RetriesMissingLocalesOnceInSmallerChunks) {
  // Atomic because the fake's function can run on several of the translator's threads at once.
  std::atomic<int> call{0};
  auto backend = std::make_shared<FakeModelBackend>([&](const ModelCall& modelCall) {
    if (call++ == 0) {
      // The first answer holds only three of the eight locales.
      return testing::batchReply(modelCall, [](const std::string& code, const std::string& field) {
        // A blank text makes its locale incomplete, which leaves bn-BD, cs, da, de-DE and es-ES
        // for the second pass.
        return (code == "ar-SA" || code == "ca" || code == "el") ? field + " " + code : std::string(" ");
      });
    }
    return echoReply(modelCall);
  });
  // A concurrency of one fixes the order of calls, so that they can be checked by position below.
  const Translator translator(backend, 8, 1, false);
  const auto batch = translator.translate({{"description", "Calm"}}, someLocales(8), {});

  // Five locales are missing, fewer than the chunk size of eight; half of five, rounded up, is
  // three, so the retry sends 3 and then 2.
  EXPECT_THAT(chunkSizes(*backend), ElementsAre(8u, 3u, 2u));
  const auto calls = backend->calls();
  EXPECT_THAT(chunkOf(calls[1]), ElementsAre("bn-BD", "cs", "da"));
  EXPECT_THAT(chunkOf(calls[2]), ElementsAre("de-DE", "es-ES"));
  EXPECT_THAT(batch.failed, IsEmpty());
  EXPECT_EQ(batch.translations.size(), 8u);
  EXPECT_EQ(batch.translations.at("ca").at("description"), "description ca");
  EXPECT_EQ(batch.translations.at("es-ES").at("description"), "description in es-ES");
}

// Every call fails, so all locales go into the second pass. The half is rounded up, which keeps
// the size at one or more: 8 missing give 4, and 1 missing gives 1. In the last case the chunk
// size of 2 is smaller than the 3 missing, so the retry size is 1 and three calls follow the first
// two.
TEST(TranslatorTranslate, RetrySizeIsHalfTheSmallerOfMissingAndChunkSize) {
  struct Case {
    std::size_t locales;
    int chunkSize;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {8, 8, {8, 4, 4}},
      {1, 8, {1, 1}},
      {3, 2, {2, 1, 1, 1, 1}},  // 3 missing, chunk size 2: retry size 1
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<FakeModelBackend>([](const ModelCall&) -> std::string {
      throw AIError::failed("HTTP 500");
    });
    const Translator translator(backend, c.chunkSize, 1, false);
    translator.translate(kSource, someLocales(c.locales), {});
    EXPECT_EQ(chunkSizes(*backend), c.sizes) << c.locales << " locales, chunk size " << c.chunkSize;
  }
}

// Even an "unavailable" error in the first pass leads to a retry, and its reason is dropped. The
// two missing locales get a retry size of one, so one call is followed by two, and each locale
// reports the timeout of its own second call.
TEST(TranslatorTranslate, FailuresComeFromTheSecondPassOnly) {
  std::atomic<int> call{0};
  auto backend = std::make_shared<FakeModelBackend>([&](const ModelCall&) -> std::string {
    if (call++ == 0) throw AIError::unavailable("first pass");
    throw AIError::timedOut(30);
  });
  const Translator translator(backend, 8, 4, false);
  const auto batch = translator.translate(kSource, {"de-DE", "ja"}, {});
  EXPECT_EQ(backend->callCount(), 3u);  // each locale asked once per pass, alone in the second
  EXPECT_THAT(batch.translations, IsEmpty());
  EXPECT_EQ(batch.failed, (std::map<std::string, std::string>{{"de-DE", "AI call timed out after 30s"},
                                                              {"ja", "AI call timed out after 30s"}}));
}

// The first three replies cannot be read as a JSON object, so the parse error becomes the reason.
// The second of them fails because text on the line of the opening fence is dropped with it,
// leaving nothing to parse. The other replies are objects without a usable description for de-DE:
// a number, a blank text, another field or another locale.
TEST(TranslatorTranslate, UnusableRepliesFailTheirChunkWithTheReason) {
  struct Case {
    std::string reply;
    std::string reason;
  };
  const Case cases[] = {
      {R"(["de-DE"])", "AI reply unusable: reply is not a JSON object"},
      {"```{\"de-DE\": {\"description\": \"x\"}}", "AI reply unusable: reply is not a JSON object"},
      {"Here it is: {}", "AI reply unusable: reply is not a JSON object"},
      {R"({"de-DE": {"description": 5}})", "missing or incomplete in the model's reply"},
      {R"({"de-DE": {"description": " \n "}})", "missing or incomplete in the model's reply"},
      {R"({"de-DE": {"keywords": "a"}})", "missing or incomplete in the model's reply"},
      {R"({"fr-FR": {"description": "x"}})", "missing or incomplete in the model's reply"},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<FakeModelBackend>([&](const ModelCall&) { return c.reply; });
    const Translator translator(backend, 8, 4, false);
    const auto batch = translator.translate({{"description", "Calm"}}, {"de-DE"}, {});
    // The one locale is asked again alone after the first unusable reply, hence two calls.
    EXPECT_EQ(backend->callCount(), 2u) << c.reply;
    EXPECT_EQ(batch.failed, (std::map<std::string, std::string>{{"de-DE", c.reason}})) << c.reply;
  }
}

TEST(TranslatorTranslate, RepeatedLocalesAreTranslatedOnceUnderTheirFirstPlace) {
  auto backend = std::make_shared<FakeModelBackend>(echoReply);
  const Translator translator(backend, 8, 4, false);
  const auto batch = translator.translate({{"description", "Calm"}}, {"ja", "de-DE", "ja"}, {});
  ASSERT_EQ(backend->callCount(), 1u);
  // The order is the caller's, not alphabetical: ja stays ahead of de-DE, and its second
  // occurrence is gone.
  EXPECT_THAT(chunkOf(backend->calls()[0]), ElementsAre("ja", "de-DE"));
  EXPECT_EQ(batch.translations.size(), 2u);
  EXPECT_THAT(batch.failed, IsEmpty());
}

// The fake tells the two kinds of call apart by the schema, which a shortening call lacks. Each
// translation is one character over the limit of 4000 and its shortening fails, so the field is
// left out with a warning; the locale still counts as translated, with an empty map.
TEST(TranslatorTranslate, WarningsCarryTheLocaleInLocaleOrder) {
  auto backend = std::make_shared<FakeModelBackend>([](const ModelCall& call) -> std::string {
    if (!call.schema) throw AIError::failed("no shortening today");
    return testing::batchReply(call, [](const std::string&, const std::string&) { return std::string(4001, 'x'); });
  });
  const Translator translator(backend, 1, 2, false);
  const auto batch = translator.translate({{"whatsNew", "New"}}, {"ja", "de-DE"}, {});
  // ja comes first because the caller named it first; the order of the translations map would put
  // de-DE ahead.
  EXPECT_THAT(batch.warnings,
              ElementsAre("ja: whatsNew is 4001/4000 characters even after a re-ask; not written",
                          "de-DE: whatsNew is 4001/4000 characters even after a re-ask; not written"));
  EXPECT_EQ(batch.translations, (std::map<std::string, FieldMap>{{"ja", {}}, {"de-DE", {}}}));
  EXPECT_THAT(batch.failed, IsEmpty());
}

// The stop is requested from inside the model call, so it takes effect while the first pass is
// running. The exception must then leave translate() instead of becoming a failure of de-DE.
TEST(TranslatorTranslate, ThrowsCancellationOnceStopped) {
  std::stop_source stopSource;
  auto backend = std::make_shared<FakeModelBackend>([&](const ModelCall&) -> std::string {
    stopSource.request_stop();
    throw platform::CancellationError();
  });
  const Translator translator(backend, 8, 4, false);
  EXPECT_THROW(translator.translate(kSource, {"de-DE"}, stopSource.get_token()), platform::CancellationError);
  EXPECT_EQ(backend->callCount(), 1u);  // a cancelled pass is not retried
}

TEST(TranslatorParseReply, MatchesMembersByCanonicalCodeAndTrimsTexts) {
  const std::vector<std::string> fields = {"description"};
  // "de-de" matches de-DE despite its case, and "PT" matches pt-BR by language alone. fr-FR has no
  // member and is simply absent from the result; the unrequested "zz" and the additional member
  // "extra" are ignored.
  const auto parsed = TranslatorSteps::parseReply(
      R"({"de-de": {"description": "\n  Ruhig \n", "extra": 1}, "ja": {"description": "Shizuka"},
          "PT": {"description": "Calma"}, "zz": {"description": "other"}})",
      {"de-DE", "ja", "pt-BR", "fr-FR"}, fields);
  EXPECT_EQ(parsed, (std::map<std::string, FieldMap>{{"de-DE", {{"description", "Ruhig"}}},
                                                     {"ja", {{"description", "Shizuka"}}},
                                                     {"pt-BR", {{"description", "Calma"}}}}));
  // The bare language code counts too, and an exact member wins over a canonical one.
  EXPECT_EQ(TranslatorSteps::parseReply(R"({"de": {"description": "a"}})", {"de-DE"}, fields).at("de-DE"),
            (FieldMap{{"description", "a"}}));
  EXPECT_EQ(TranslatorSteps::parseReply(R"({"de": {"description": "a"}, "de-DE": {"description": "b"}})", {"de-DE"},
                                   fields).at("de-DE"),
            (FieldMap{{"description", "b"}}));
  // Caught by hand rather than with EXPECT_THROW, so that the error's kind and text are compared
  // and not just its type.
  try {
    TranslatorSteps::parseReply("[]", {"de-DE"}, fields);
    ADD_FAILURE() << "an array is no reply";
  } catch (const AIError& error) {
    EXPECT_EQ(error, AIError::malformed("reply is not a JSON object"));
  }
  EXPECT_THROW(TranslatorSteps::parseReply("not json", {"de-DE"}, fields), AIError);
}

// A fence counts only at the start of the trimmed reply: with "Sure:" in front the text stays as
// it is. The rest of the opening line, such as "json", goes with the fence, so a reply written
// wholly on that line comes out empty. A missing closing fence does no harm.
TEST(TranslatorStripCodeFence, UnwrapsOnlyALeadingFence) {
  struct Case {
    std::string reply;
    std::string stripped;
  };
  const Case cases[] = {
      {"  {\"a\": 1}\n", "{\"a\": 1}"},
      {"```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
      {"\n```\n {\"a\": 1} \n```  \n", "{\"a\": 1}"},
      {"```json\n{\"a\": 1}", "{\"a\": 1}"},
      {"```{\"a\": 1}```", ""},
      {"Sure:\n```json\n{}\n```", "Sure:\n```json\n{}\n```"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslatorSteps::stripCodeFence(c.reply), c.stripped) << c.reply;
  // parseReply removes the fence itself, so callers can pass the raw reply.
  EXPECT_EQ(TranslatorSteps::parseReply("```json\n{\"ja\": {\"description\": \"x\"}}\n```", {"ja"}, {"description"}).size(),
            1u);
}

}  // namespace
}  // namespace cvn::ai
