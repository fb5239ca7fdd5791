/*
 * Pins the spelling of the effort strings in both directions and checks that comparing two
 * ModelCall values takes the effort and the schema into account.
 */
#include "core/ai/model_call.h"

#include <gtest/gtest.h>

namespace cvn::ai {
namespace {

TEST(ModelCallTest, EffortRawValuesAreExact) {
  EXPECT_EQ(effortFromRawValue("careful"), ModelCall::Effort::careful);
  EXPECT_EQ(effortFromRawValue("light"), ModelCall::Effort::light);
  // Matching is case-sensitive, and an unknown or empty string gives nullopt instead of falling
  // back to a default effort.
  EXPECT_EQ(effortFromRawValue("Careful"), std::nullopt);
  EXPECT_EQ(effortFromRawValue(""), std::nullopt);
  EXPECT_EQ(rawValue(ModelCall::Effort::careful), "careful");
  EXPECT_EQ(rawValue(ModelCall::Effort::light), "light");
}

TEST(ModelCallTest, EqualityCoversEveryField) {
  ModelCall base{"sys", "user", std::nullopt, ModelCall::Effort::light};
  ModelCall careful = base;
  careful.effort = ModelCall::Effort::careful;
  EXPECT_NE(base, careful);

  ModelCall withSchema = base;
  withSchema.schema = api::JSONValue::object({{"type", "object"}});
  EXPECT_NE(base, withSchema);
  // The schema is built a second time here, so equality has to come from its content.
  ModelCall sameSchema = withSchema;
  sameSchema.schema = api::JSONValue::object({{"type", "object"}});
  EXPECT_EQ(withSchema, sameSchema);
  // An absent schema differs from a JSON null one.
  ModelCall nullSchema = base;
  nullSchema.schema = api::JSONValue();
  EXPECT_NE(base, nullSchema);
}

}  // namespace
}  // namespace cvn::ai
