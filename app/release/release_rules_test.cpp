/*
 * Pins down the exact titles, notes and messages that the ReleasePlans functions build, using
 * plans made by hand in place of results read from a server. Each test fills in the fields that
 * decide between handing over a plan, giving a notice and reporting an error, then compares the
 * outcome word for word. The functions hold no state, so a test can change one plan and pass it
 * again.
 */
#include "app/release/release_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The items are default ones because only their number counts here: planWith(0) stands for a plan
// that changes nothing, and any larger number for one worth handing over.
changes::ChangeSet planWith(std::size_t items) {
  changes::ChangeSet changeSet = changes::ChangeSet::create({.command = "test", .appID = "1"});
  changeSet.items.resize(items);
  return changeSet;
}

TEST(ReleasePlans, CreateHandsOverANewVersionOrNamesTheOneToWorkOn) {
  // No change set is given here; the notice is built from the current version and its state, with
  // PREPARE_FOR_SUBMISSION turned into readable words.
  release::Versions::CreatePlan reused{.version = "1.3", .current = "1.3", .currentState = "PREPARE_FOR_SUBMISSION",
                                       .reused = true};
  const auto notice = ReleasePlans::create(reused);
  EXPECT_FALSE(notice.changeSet);
  EXPECT_EQ(notice.notice, "Version 1.3 is still Prepare For Submission, so it is the one to work on. A new version "
                           "can be created once it is live.");

  const auto plan = ReleasePlans::create(
      {.changeSet = planWith(1), .version = "2.0", .current = "1.9", .currentState = "READY_FOR_SALE"});
  ASSERT_TRUE(plan.changeSet);
  EXPECT_FALSE(plan.notice);
  EXPECT_EQ(plan.title, "Create version 2.0");
  EXPECT_THAT(plan.notes, ElementsAre("The current version 1.9 is Ready For Sale."));
}

TEST(ReleasePlans, RenameAndWithdrawSayWhenNothingChanges) {
  EXPECT_EQ(ReleasePlans::rename(std::nullopt, "1.2").notice, "The version is already 1.2.");
  const auto rename = ReleasePlans::rename(planWith(1), "1.3");
  EXPECT_EQ(rename.title, "Rename version to 1.3");
  EXPECT_THAT(rename.notes, IsEmpty());

  // An empty change set counts as nothing to do, so the result drops it and does not hand over a
  // plan without items.
  const auto none = ReleasePlans::withdraw(planWith(0));
  EXPECT_FALSE(none.changeSet);
  EXPECT_EQ(none.notice, "No submission is waiting for review.");
  const auto withdraw = ReleasePlans::withdraw(planWith(2));
  ASSERT_TRUE(withdraw.changeSet);
  EXPECT_EQ(withdraw.title, "Withdraw from review");
  EXPECT_THAT(withdraw.notes,
              ElementsAre("The version goes back to Developer Rejected and can be edited and submitted again."));
}

TEST(ReleasePlans, AttachNotesTheDetachThenAStateOtherThanValid) {
  release::BuildAttach::Plan plan{.changeSet = planWith(2), .version = "2.5", .buildID = "b42"};
  const struct {
    std::optional<std::string> attached;
    std::optional<std::string> state;
    std::vector<std::string> notes;
  } cases[] = {
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, "VALID", {}},
      {"b41", "PROCESSING", {"Another build is attached now; it is detached first.", "Build 42 is Processing."}},
      {"b41", "VALID", {"Another build is attached now; it is detached first."}},
      {std::nullopt, "INVALID", {"Build 42 is Invalid."}},
  };
  // Both optional fields are overwritten on each round, so no case inherits the attached build or
  // the state of the one before. With b41 attached and PROCESSING, two notes are expected, the
  // detach first.
  for (const auto& c : cases) {
    plan.currentlyAttached = c.attached;
    plan.buildState = c.state;
    const auto result = ReleasePlans::attach(plan, "42");
    ASSERT_TRUE(result.changeSet);
    EXPECT_EQ(result.title, "Attach build 42 to version 2.5");
    EXPECT_EQ(result.notes, c.notes) << c.attached.value_or("-") << " " << c.state.value_or("-");
  }
  // The match is on the build's ID, b42 against b42, while the messages use the number 42. The
  // change set still holds two items, yet the notice wins.
  plan.currentlyAttached = "b42";
  const auto attached = ReleasePlans::attach(plan, "42");
  EXPECT_FALSE(attached.changeSet);
  EXPECT_EQ(attached.notice, "Build 42 is already attached to version 2.5.");
}

TEST(ReleasePlans, SubmitAlwaysCarriesItsReport) {
  release::Submit::Plan plan;
  plan.report.version = "2.5";
  plan.report.warnings = {"No What's New in ja", "Build expires soon"};

  plan.refusal = "not ready: No build attached";
  auto refused = ReleasePlans::submit(plan);
  EXPECT_EQ(refused.error, "not ready: No build attached");
  ASSERT_TRUE(refused.report);
  EXPECT_EQ(refused.report->version, "2.5");

  // With neither a refusal text, a change set nor nothingToSubmit, the general message is used, so
  // a submission that cannot go ahead still explains itself.
  plan.refusal.reset();
  EXPECT_EQ(ReleasePlans::submit(plan).error, "The version is not ready; see the blockers below.");

  plan.report.nothingToSubmit = true;
  const auto nothing = ReleasePlans::submit(plan);
  EXPECT_EQ(nothing.notice, "There is no version waiting to be submitted.");
  EXPECT_FALSE(nothing.error);

  plan.report.nothingToSubmit = false;
  // The warnings set at the start become notes, in their order, after the fixed note about Apple.
  plan.changeSet = planWith(3);
  const auto ready = ReleasePlans::submit(plan);
  ASSERT_TRUE(ready.changeSet);
  EXPECT_TRUE(ready.report);
  EXPECT_EQ(ready.title, "Submit version 2.5 for review");
  EXPECT_THAT(ready.notes, ElementsAre("This sends the version to Apple for App Review.", "No What's New in ja",
                                       "Build expires soon"));
}

}  // namespace
}  // namespace cvn::app
