/*
 * Checks the texts built from a batch filled by hand, so no translator or model is involved.
 */
#include "core/ai/translation_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cvn::ai {
namespace {

using ::testing::ElementsAre;

TEST(TranslationCheck, LinesAndFailuresAreOrderedByLocaleCode) {
  Translator::Batch batch;
  // "it" goes in before "de-DE", yet the lines below come out by code.
  batch.translations["it"] = {{"description", "Registra ogni drink."}};
  batch.translations["de-DE"] = {};  // every field left out
  // A warning is not a failure: failureText stays nullopt and the result lines leave it out.
  batch.warnings = {"it: shortened"};
  EXPECT_EQ(TranslationCheck::failureText(batch), std::nullopt);
  EXPECT_THAT(TranslationCheck::resultLines("claude-code opus", batch),
              ElementsAre("Working, with claude-code opus.", "de-DE: ", "it: Registra ogni drink."));

  batch.failed = {{"it", "timed out"}, {"de-DE", "refused"}};
  EXPECT_EQ(TranslationCheck::failureText(batch), "de-DE: refused; it: timed out");
}

}  // namespace
}  // namespace cvn::ai
