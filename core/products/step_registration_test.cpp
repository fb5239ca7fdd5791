/*
 * Checks that after registerSpecialSteps each name in ChangeActions::names has an executor; a
 * listed name without one fails and is printed.
 */
#include "core/products/step_registration.h"

#include <gtest/gtest.h>

#include "core/changes/change_actions.h"

namespace cvn::products {
namespace {

TEST(SpecialSteps, EveryStepNameHasItsOperationOnceRegistered) {
  registerSpecialSteps();
  for (std::string_view name : changes::ChangeActions::names) {
    EXPECT_TRUE(changes::ChangeActions::executor(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace cvn::products
