/*
 * Checks the plan queue through a whole AppModel: the order in which plans are shown, that a
 * failed save leaves nothing behind, and that applying uses the account a plan was made with.
 * ReviewQueueTest needs no accounts, while ApplyTest stores two and presents a plan before
 * applying it. Its followUps list and followUpsBeforeDone record whether, how often and when the
 * plan's follow-up ran.
 */
#include "app/model/plan_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/model/accounts_model.h"
#include "app/model/app_model.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "core/changes/change_set.h"
#include "testing/caught_asc_error.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using testing::account;
using testing::await;
using testing::ModelFixture;
using cvn::testing::ScriptedAnswer;

// Method and path must match the "DELETE /v1/things/1" answers scripted in the apply tests. The
// key alone decides which account the plan belongs to.
changes::ChangeSet plan(const std::string& keyID, std::chrono::system_clock::time_point now) {
  changes::ChangeRequest request;
  request.method = "DELETE";
  request.path = "/v1/things/1";
  changes::ChangeSet::Draft draft;
  draft.command = "test";
  draft.accountKeyID = keyID;
  draft.appID = "6400";
  draft.items = {changes::ChangeItem::request("things", "1", "thing", std::nullopt, "1", std::nullopt, request)};
  draft.now = now;
  return changes::ChangeSet::create(std::move(draft));
}

PlannedChange::Display titled(std::string title) {
  PlannedChange::Display display;
  display.title = std::move(title);
  return display;
}

// Keeps the order of the plans, so that the sequence of the queue can be compared.
std::vector<std::string> titlesOf(const std::vector<PlannedChange>& plans) {
  std::vector<std::string> titles;
  for (const auto& p : plans) titles.push_back(p.title);
  return titles;
}

class ReviewQueueTest : public ::testing::Test {
 protected:
  ModelFixture fixture;
};

TEST_F(ReviewQueueTest, PlansAreShownOneAtATimeInOrder) {
  const auto model = fixture.makeModel();
  const auto a = plan("KA", fixture.clock.now());
  model->plans().present(a, titled("A"));
  model->plans().present(plan("KA", fixture.clock.now()), titled("B"));
  model->plans().present(plan("KA", fixture.clock.now()), titled("C"));
  model->plans().present(a, titled("A again"));  // the same plan queues again
  EXPECT_EQ(model->plans().review()->title, "A");
  EXPECT_THAT(titlesOf(model->plans().waitingReviews()), ElementsAre("B", "C", "A again"));
  EXPECT_NO_THROW(fixture.changeSets->load(a.id)) << "saved before it is shown";

  model->plans().showNextReview();
  EXPECT_EQ(model->plans().review()->title, "A") << "nothing moves while a plan is shown";
  // The first close shows B and leaves C and "A again" waiting; the third shows "A again" with
  // nothing behind it, so the close after the loop really empties the review.
  for (const char* next : {"B", "C", "A again"}) {
    model->plans().setReview(std::nullopt);  // the sheet closes
    ASSERT_TRUE(model->plans().review());
    EXPECT_EQ(model->plans().review()->title, next);
  }
  model->plans().setReview(std::nullopt);
  EXPECT_EQ(model->plans().review(), std::nullopt);
  EXPECT_TRUE(model->plans().waitingReviews().empty());
}

TEST_F(ReviewQueueTest, SaveFailureQueuesNothing) {
  auto dependencies = fixture.dependencies();
  // A folder that cannot be created: its parent is a file.
  const auto blocker = fixture.folder.path() / "file";
  // The temporary stream is closed at the end of this statement, so the file is already in the way
  // when the store tries to make a folder beneath it.
  std::ofstream(blocker) << "x";
  dependencies.changeSets = std::make_shared<changes::FileChangeSetStore>(blocker / "ChangeSets");
  AppModel model(dependencies);
  EXPECT_ANY_THROW(model.plans().present(plan("KA", fixture.clock.now()), titled("A")));
  EXPECT_EQ(model.plans().review(), std::nullopt);
}

class ApplyTest : public ::testing::Test {
 protected:
  // KA is the default, so a plan made with KB tells the plan's own account apart from the selected
  // one.
  void SetUp() override {
    fixture.store->save(account("Alpha", "KA"));
    fixture.store->save(account("Beta", "KB"));
    fixture.store->setDefaultKeyID("KA");
  }
  // Presents a plan of `keyID` and returns it as the sheet would hold it, with a follow-up that
  // counts its calls.
  PlannedChange presented(AppModel& model, const std::string& keyID) {
    PlannedChange::Display display = titled("plan");
    display.onApplied = [this](const changes::ApplyReport& report) { followUps.push_back(report.changesetID); };
    model.plans().present(plan(keyID, fixture.clock.now()), std::move(display));
    // Returns a copy, and the plan stays under review. The model must have nothing under review
    // beforehand, or the plan already shown would come back instead of this one.
    return *model.plans().review();
  }
  Outcome<changes::ApplyReport> apply(AppModel& model, const PlannedChange& planned) {
    return await<changes::ApplyReport>([&](Done<changes::ApplyReport> done) {
      model.plans().apply(planned, Done<changes::ApplyReport>([this, done](const Outcome<changes::ApplyReport>& outcome) {
        // Notes how many follow-ups had run when the caller was told: 1 means that the follow-up
        // came first, 0 that it came too late or not at all.
        followUpsBeforeDone = followUps.size();
        done(outcome);
      }));
    });
  }

  ModelFixture fixture;
  std::vector<std::string> followUps;
  std::size_t followUpsBeforeDone = 0;
};

TEST_F(ApplyTest, AppliesWithThePlansAccountAndFollowsUpOnceBeforeTheCaller) {
  fixture.transport->on("DELETE /v1/things/1", ScriptedAnswer::status(204));
  const auto model = fixture.makeModel();
  ASSERT_EQ(model->accounts().selectedKeyID(), "KA");
  const PlannedChange planned = presented(*model, "KB");

  const auto outcome = apply(*model, planned);
  ASSERT_TRUE(outcome.ok()) << ::cvn::testing::caughtASCError([&] { outcome.value(); }).what();
  EXPECT_EQ(outcome.value().applied.size(), 1u);
  EXPECT_EQ(followUps, std::vector<std::string>{planned.id()});
  EXPECT_EQ(followUpsBeforeDone, 1u);
  // Beta's client wrote; Alpha's was never made.
  ASSERT_TRUE(model->accounts().clients().contains("KB"));
  // One entry for the plan's single DELETE.
  EXPECT_EQ(model->accounts().clients().at("KB")->entries().size(), 1u);
  EXPECT_FALSE(model->accounts().clients().contains("KA"));
  EXPECT_EQ(model->plans().review()->id(), planned.id()) << "applying leaves the sheet on the plan";
  // The request was sent from some thread other than the one running this test.
  EXPECT_FALSE(fixture.recording->threads().contains(std::this_thread::get_id()));

  // A second run is the applier's refusal, with no second follow-up.
  const auto again = apply(*model, planned);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(followUps.size(), 1u);
}

TEST_F(ApplyTest, FailedItemsStillFollowUp) {
  // The refusal concerns one item, not the run: the outcome is ok, the item is listed as failed,
  // and the follow-up still runs.
  fixture.transport->on("DELETE /v1/things/1", ScriptedAnswer::apiError(409, "CONFLICT", "no"));
  const auto model = fixture.makeModel();
  const auto outcome = apply(*model, presented(*model, "KA"));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().failed.size(), 1u);
  EXPECT_EQ(followUps.size(), 1u);
}

TEST_F(ApplyTest, PlanOfARemovedAccountTouchesNoFile) {
  auto dependencies = fixture.dependencies();
  const auto folder = fixture.folder.path() / "ChangeSets";
  // A store on disk, so that the files left by an apply can be looked for.
  auto files = std::make_shared<changes::FileChangeSetStore>(folder);
  dependencies.changeSets = files;
  AppModel model(dependencies);
  const PlannedChange planned = presented(model, "KB");
  // Removed only after the plan was presented, so the change set is already saved and just its
  // account is gone.
  model.accounts().removeAccount("KB");

  const auto outcome = apply(model, planned);
  EXPECT_STREQ(::cvn::testing::caughtASCError([&] { outcome.value(); }).what(),
               "The account this change was planned with (key KB) is no longer in Settings");
  EXPECT_TRUE(followUps.empty());
  // present() has already written the change set itself, so the checks name only the marker and
  // report files. Together with the empty request list they show that the apply stopped before
  // doing anything.
  EXPECT_FALSE(std::filesystem::exists(files->markerFile(planned.id())));
  EXPECT_FALSE(std::filesystem::exists(files->reportFile(planned.id())));
  EXPECT_TRUE(fixture.transport->requestLines().empty());
}

}  // namespace
}  // namespace cvn::app
