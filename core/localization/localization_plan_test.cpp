/*
 * Pins down how needed fields are grouped into translator calls, in which order the calls run and
 * where a failure ends up. A fake backend answers with predictable texts or fails on a chosen
 * field; the tests read its recorded calls as well as the merged batch. A last test checks the
 * initial state of a plan.
 */
#include "core/localization/localization_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ai/ai_error.h"
#include "core/ai/testing/fake_model_backend.h"

namespace cvn::localization {
namespace {

using ai::testing::FakeModelBackend;
using ai::testing::requestedLocalesAndFields;
using Locales = std::vector<std::string>;
using Fields = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// There is deliberately no whatsNew here, so a locale that needs it shows what happens to fields
// the source lacks.
const ai::FieldMap kSource{{"description", "A calm app."}, {"keywords", "calm,app"}, {"promotionalText", "New!"}};

// The backend's callback captures the fixture and reads `failing`, which is declared after it.
// That works because the callback first runs when a test translates, once all members exist; a
// test must set `failing` before that.
class TranslateTest : public ::testing::Test {
 protected:
  // Answers every call with "<locale> <field>", except calls that translate `failing`.
  std::shared_ptr<FakeModelBackend> backend = std::make_shared<FakeModelBackend>([this](const ai::ModelCall& call) {
    const auto [locales, fields] = requestedLocalesAndFields(call);
    if (failing && std::find(fields.begin(), fields.end(), *failing) != fields.end()) {
      throw ai::AIError::failed("HTTP 500");
    }
    return ai::testing::batchReply(call, [](const std::string& locale, const std::string& field) {
      return locale + " " + field;
    });
  });
  ai::Translator translator{backend, 8, 1, false};  // one call at a time: a fixed call order
  std::optional<std::string> failing;

  // The locales and fields of every call, in call order.
  std::vector<std::pair<Locales, Fields>> calls() const {
    // Decodes each recorded call back into its locales and fields, so retries show up as entries
    // of their own.
    std::vector<std::pair<Locales, Fields>> out;
    for (const ai::ModelCall& call : backend->calls()) out.push_back(requestedLocalesAndFields(call));
    return out;
  }
};

TEST_F(TranslateTest, NothingNeededAsksNothing) {
  const ai::Translator::Batch batch = LocalizationPlan::translate({}, kSource, translator, {});
  EXPECT_EQ(batch, ai::Translator::Batch{});
  EXPECT_EQ(backend->callCount(), 0u);
}

TEST_F(TranslateTest, LocalesNeedingTheSameFieldsShareOneCall) {
  // The two locales list their fields in opposite order on purpose: as sets they are equal and
  // must form one group.
  const ai::Translator::Batch batch = LocalizationPlan::translate(
      {{"fr-FR", {"keywords", "description"}}, {"de-DE", {"description", "keywords"}}}, kSource, translator, {});
  EXPECT_THAT(calls(), ElementsAre(Pair(Locales{"de-DE", "fr-FR"}, Fields{"description", "keywords"})));
  EXPECT_EQ(batch.translations.at("fr-FR"),
            (ai::FieldMap{{"description", "fr-FR description"}, {"keywords", "fr-FR keywords"}}));
  EXPECT_THAT(batch.failed, IsEmpty());
}

TEST_F(TranslateTest, GroupsRunInTheOrderOfTheirJoinedKeysAndAFailureStaysInItsGroup) {
  // Each call that contains the description now throws, so es-ES and fr-FR fail together and again
  // when retried alone, while the keywords group is untouched.
  failing = "description";
  const ai::Translator::Batch batch = LocalizationPlan::translate(
      {{"de-DE", {"keywords"}},
       {"it", {"whatsNew"}},  // the source has no What's New: dropped
       {"ja", {"keywords", "whatsNew"}},
       {"fr-FR", {"keywords", "description"}},
       {"es-ES", {"description", "keywords"}}},
      kSource, translator, {});
  // "descriptionkeywords" sorts before "keywords"; the translator retries the failing group's
  // locales (one by one) before the next group is asked.
  EXPECT_THAT(calls(), ElementsAre(Pair(Locales{"es-ES", "fr-FR"}, Fields{"description", "keywords"}),
                                   Pair(Locales{"es-ES"}, Fields{"description", "keywords"}),
                                   Pair(Locales{"fr-FR"}, Fields{"description", "keywords"}),
                                   Pair(Locales{"de-DE", "ja"}, Fields{"keywords"})));
  EXPECT_THAT(batch.failed, ElementsAre(Pair("es-ES", ::testing::_), Pair("fr-FR", ::testing::_)));
  // Without whatsNew, ja needs only keywords and therefore joins the group of de-DE.
  EXPECT_THAT(batch.translations, ElementsAre(Pair("de-DE", ai::FieldMap{{"keywords", "de-DE keywords"}}),
                                              Pair("ja", ai::FieldMap{{"keywords", "ja keywords"}})));
  EXPECT_FALSE(batch.translations.contains("it"));
  EXPECT_FALSE(batch.failed.contains("it"));
}

TEST(LocalizationPlanValue, StartsEmptyWithItsVersionAndBackend) {
  // The backend passed in is kept as it is, although nothing has been translated yet.
  const LocalizationPlan plan("2.0", "fake test-model");
  EXPECT_EQ(plan.version, "2.0");
  EXPECT_EQ(plan.backend, "fake test-model");
  EXPECT_EQ(plan.changeSet, std::nullopt);
  EXPECT_EQ(plan.nothingToDo, std::nullopt);
  EXPECT_TRUE(plan.skipped.empty() && plan.failed.empty() && plan.kept.empty() && plan.warnings.empty() &&
              plan.notes.empty() && plan.missing.empty());
}

}  // namespace
}  // namespace cvn::localization
