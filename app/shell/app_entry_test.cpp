#include "app/shell/app_entry.h"

#include <gtest/gtest.h>

#include "core/changes/change_actions.h"

namespace cvn::app {
namespace {

// A plan of any feature can be applied once the program has started: the applier finds every
// special step by its name.
TEST(AppEntry, TheStartedCoreKnowsEverySpecialStep) {
  startCore();
  for (std::string_view name : changes::ChangeActions::names) {
    EXPECT_TRUE(changes::ChangeActions::executor(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace cvn::app
