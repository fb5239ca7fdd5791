/*
 * Pins the exact sentences that users see and the rule that two errors are equal when kind and
 * payload agree, on which other tests rely when they compare a caught error with an expected one.
 */
#include "core/ai/ai_error.h"

#include <gtest/gtest.h>

namespace cvn::ai {
namespace {

TEST(AIErrorTest, DescriptionsAreTheFixedSentences) {
  EXPECT_STREQ(AIError::unavailable("x").what(), "AI backend unavailable: x");
  // An empty payload keeps the prefix with its trailing space.
  EXPECT_STREQ(AIError::failed("").what(), "AI call failed: ");
  EXPECT_STREQ(AIError::refused("no").what(), "The model declined: no");
  EXPECT_STREQ(AIError::malformed("m").what(), "AI reply unusable: m");
  EXPECT_STREQ(AIError::timedOut(30).what(), "AI call timed out after 30s");
}

TEST(AIErrorTest, EqualityGoesByKindAndPayload) {
  EXPECT_NE(AIError::refused("a"), AIError::failed("a"));
  EXPECT_EQ(AIError::timedOut(5), AIError::timedOut(5));
  EXPECT_NE(AIError::timedOut(5), AIError::timedOut(6));
  EXPECT_NE(AIError::failed("a"), AIError::failed("b"));
}

}  // namespace
}  // namespace cvn::ai
