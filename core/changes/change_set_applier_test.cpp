#include "core/changes/change_set_applier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/api/asc_error.h"
#include "core/api/iso_date.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set_applier_internal.h"
#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/caught_asc_error.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::changes {
namespace {

using namespace std::chrono_literals;
using api::ASCError;
using api::JSONValue;
using cvn::testing::FakeASC;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shared by the plans saved here; the stores and the expected messages are keyed by it, so two
// plans in one store replace each other.
constexpr const char* kID = "6b1c2d3e-4f50-4a61-8b72-9c83d4e5f607";
// The account key the fixture's apply passes; a plan saved with a different key is refused.
constexpr const char* kKey = "KEY1";

// The old values the tests pass match what the fake holds when the update runs: "A0" from SetUp,
// and "A1" for a second update of the same name.
ChangeItem update(std::string id, std::string field, std::string oldValue, std::string newValue) {
  return ChangeItem{"update", "apps", std::move(id), std::move(field), std::nullopt, std::move(oldValue),
                    std::move(newValue), std::nullopt};
}

// A request step that creates a resource under `collection`; tags it as asked.
ChangeItem create(const std::string& label, std::string collection = "/v1/things", bool independent = false,
                  std::optional<std::string> group = std::nullopt) {
  // The label becomes the item's resource ID, field and new value as well as the body's attribute,
  // so labels() can recognise the step by its field.
  ChangeRequest request;
  request.method = "POST";
  request.path = std::move(collection);
  // The label is pasted into the JSON text unescaped, so it must not hold quotes or backslashes.
  request.body = JSONValue::parse(R"({"data":{"type":"things","attributes":{"label":")" + label + R"("}}})");
  // Left unset rather than set to false, so a plain step carries no `independent` at all.
  if (independent) request.independent = true;
  request.group = std::move(group);
  return ChangeItem::request("things", label, label, std::nullopt, std::nullopt, label, request);
}

// The payload holds the request in encoded form, so a change means decoding it, editing the copy
// and building the item anew. The item must have a payload: the optional is dereferenced without a
// test.
ChangeItem withRequest(ChangeItem item, const std::function<void(ChangeRequest&)>& change) {
  ChangeRequest request = item.payload->decode<ChangeRequest>();
  change(request);
  return ChangeItem::request(item.resourceType, item.resourceID, item.field, item.locale, item.oldValue, item.newValue,
                             request);
}

// The members form the payload the step receives, and also where the applier looks for "group",
// "independent" and "output" of a special step.
ChangeItem special(std::string action, std::map<std::string, JSONValue> members, std::string label) {
  return ChangeActions::item(std::move(action), std::move(members), "inAppPurchases", "P1", std::move(label),
                             std::nullopt, std::nullopt);
}

// Reads the field, not the resource ID: updates of the name of A and of B both give "name", so
// tests that must tell them apart also look at resourceID.
std::vector<std::string> labels(const std::vector<ChangeItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.field);
  return out;
}

// Gives "field: error" for each failed item, in report order, so one comparison covers which items
// failed, why and in what order.
std::vector<std::string> failures(const ApplyReport& report) {
  std::vector<std::string> out;
  for (const auto& failed : report.failed) out.push_back(failed.item.field + ": " + failed.error);
  return out;
}

// What the registered test steps saw.
struct StepLog {
  std::mutex lock;
  std::vector<std::pair<std::string, JSONValue>> calls;
  std::vector<std::chrono::nanoseconds> forwardedSleeps;
  // What base-price returns; the applier publishes it under the name in the payload's "output".
  // With nullopt the step still succeeds but publishes nothing.
  std::optional<std::string> basePriceResult = "usa-point-7";
  // Makes equalize throw before it writes anything, after the call is logged.
  bool equalizeFails = false;
  bool equalizeRunsOutOfMemory = false;
};
// The registered lambdas outlive a single test, so they find the current fixture's log here
// instead of capturing it. It is null between tests, and a step run then would dereference null.
StepLog* currentLog = nullptr;

// Test stand-ins for the operations of the products and uploads libraries, registered like theirs.
void registerTestSteps() {
  // Runs again for each test through SetUp. As the lambdas capture nothing, it makes no difference
  // to a test which registration its steps come from.
  ChangeActions::registerOperation("base-price", [](const JSONValue& payload, client::ASCClient&, std::stop_token) {
    std::lock_guard guard(currentLog->lock);
    // Logged before the check below, so a call that fails is counted too.
    currentLog->calls.emplace_back("base-price", payload);
    if (!payload.find("price")) throw ASCError::invalidInput("base-price step is incomplete");
    return currentLog->basePriceResult;
  });
  ChangeActions::registerOperation("equalize", [](const JSONValue& payload, client::ASCClient& client, std::stop_token) {
    std::lock_guard guard(currentLog->lock);
    currentLog->calls.emplace_back("equalize", payload);
    if (currentLog->equalizeFails) throw ASCError::invalidInput("3 territories failed (e.g. FRA)");
    if (currentLog->equalizeRunsOutOfMemory) {
      // Out of memory after the step has written.
      client.write("POST", client::Endpoint("/v1/equalized"),
                   std::string(R"({"data":{"type":"things","attributes":{"label":"equalized"}}})"), 60, {});
      throw std::bad_alloc();
    }
    // No text means that runItem publishes no output, even if the payload names one.
    return std::optional<std::string>();
  });
  // Registered as an executor because it needs the applier's `sleep`, which the operations above
  // are not given.
  ChangeActions::registerExecutor("review-screenshot",
                                  [](const JSONValue& payload, client::ASCClient&, const platform::SleepFunction& sleep,
                                     std::stop_token stop) {
                                    // Sleeps before taking the lock and logging, so a wait that
                                    // throws leaves no call in the log.
                                    sleep(2500ms, stop);
                                    std::lock_guard guard(currentLog->lock);
                                    currentLog->calls.emplace_back("review-screenshot", payload);
                                    return std::optional<std::string>();
                                  });
}

// Fails every report save.
class UnsavableStore final : public ChangeSetStore {
 public:
  void save(const ChangeSet& plan) override { inner.save(plan); }
  ChangeSet load(const std::string& id) override { return inner.load(id); }
  // The claim goes through to the inner store, so the plan stays claimed although its report is
  // never kept.
  Claim markApplied(const std::string& id) override { return inner.markApplied(id); }
  // Not an ASCError, so the test also covers how errorText words a foreign exception: its message
  // ends up in saveError.
  void saveReport(const ApplyReport&) override { throw std::runtime_error("disk full"); }
  std::optional<ApplyReport> loadReport(const std::string& id) override { return inner.loadReport(id); }
  ClaimState claimState(const std::string& id) override { return inner.claimState(id); }
  InMemoryChangeSetStore inner;
};

// GoogleTest builds a new fixture for each test, so the store, the fake, the recorded pauses and
// the stop source start out fresh.
class Applier : public ::testing::Test {
 protected:
  void SetUp() override {
    currentLog = &steps;
    registerTestSteps();
    // A has two attributes so that updates of both can be seen to merge into one PATCH.
    asc->putResource("apps", "A", {{"name", JSONValue("A0")}, {"subtitle", JSONValue("a0")}});
    asc->putResource("apps", "B", {{"name", JSONValue("B0")}});
  }
  void TearDown() override { currentLog = nullptr; }

  // A null `into` means the fixture's own store. The plan is dated `planned`, so it expires at
  // planned + ChangeSet::lifetime whatever the real clock says.
  void save(std::vector<ChangeItem> items, std::string key = kKey, ChangeSetStore* into = nullptr) {
    (into ? *into : store).save(ChangeSet::create({.command = "test",
                                  .accountKeyID = std::move(key),
                                  .appID = "app",
                                  .platform = "IOS",
                                  .items = std::move(items),
                                  .now = planned,
                                  .id = kID}));
  }
  // Passes the fixture's sleep and stop token, so a test steers waits through `sleeps` and cancels
  // through `stop`. The ID and the key are fixed; a test that needs another ID or its own sleep
  // calls ChangeSetApplier::apply itself.
  ApplyReport apply(std::chrono::system_clock::time_point at, ChangeSetStore* into = nullptr) {
    return ChangeSetApplier::apply(kID, into ? *into : store, kKey, *client, at, sleeps.function(), stop.get_token());
  }
  ApplyReport apply() { return apply(planned + 1min); }
  // Lists the writes as "METHOD /path" in the order the fake got them. Within a run of
  // side-by-side steps that order depends on the threads, so tests with such runs compare it
  // unordered.
  std::vector<std::string> writeLines() const {
    std::vector<std::string> out;
    for (const auto& request : asc->writes()) out.push_back(FakeASC::lineOf(request));
    return out;
  }

  // 09:30 UTC; the expiry message below, with 10:00:00Z, follows from it and a lifetime of thirty
  // minutes.
  const std::chrono::system_clock::time_point planned =
      std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 9h + 30min;
  InMemoryChangeSetStore store;
  std::shared_ptr<FakeASC> asc = std::make_shared<FakeASC>();
  // Built from `asc`, so it must be declared after it. A test that replaces the fake must build a
  // new client too, or the requests still go to the old one.
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(asc);
  cvn::testing::RecordingSleep sleeps;
  std::stop_source stop;
  // currentLog points here from SetUp to TearDown.
  StepLog steps;
};

// The message of the ASCError that the body throws, for comparing refusals as whole text.
std::string refusal(const std::function<void()>& body) {
  return cvn::testing::caughtASCError(body).errorDescription();
}

// One plan meets the checks in turn: 1 ms past its expiry it is refused, at the very moment of
// expiry it is applied, and after that the claim refuses it.
TEST_F(Applier, ChecksExpiryThenAccountThenClaims) {
  save({update("A", "name", "A0", "A1")});
  const auto expires = planned + ChangeSet::lifetime;
  EXPECT_EQ(refusal([&] { apply(expires + 1ms); }),
            std::string("ChangeSet ") + kID + " expired at 2026-03-01T10:00:00Z; plan it again");
  // The refusal left no marker: the plan can still be applied at its last moment.
  const ApplyReport report = apply(expires);
  EXPECT_THAT(labels(report.applied), ElementsAre("name"));
  EXPECT_EQ(store.loadReport(kID), report);
  EXPECT_EQ(report.changesetID, kID);

  // A second apply is refused before any request, and the first report stays.
  const std::size_t requests = asc->requests().size();
  // This call is dated planned + 1min and uses the right key, so it passes the expiry and account
  // checks; the refusal can come only from markApplied.
  EXPECT_EQ(refusal([&] { apply(); }), std::string("ChangeSet ") + kID + " was already applied");
  EXPECT_EQ(asc->requests().size(), requests);
  EXPECT_EQ(store.loadReport(kID), report);
}

// A plan file may hold any date of the years 1 to 9999, beyond the clock's nanoseconds (1678 to
// 2262): long past is expired, far ahead is not.
TEST_F(Applier, ComparesExpiryDatesOfAnyYear) {
  save({update("A", "name", "A0", "A1")});
  // ChangeSet::create derives the expiry from `now`, so a far-off date has to be put into the
  // loaded plan and saved over it.
  ChangeSet plan = store.load(kID);
  plan.expires = *api::parseISODate("1500-01-01T00:30:00Z");
  store.save(plan);
  EXPECT_EQ(refusal([&] { apply(); }),
            std::string("ChangeSet ") + kID + " expired at 1500-01-01T00:30:00Z; plan it again");
  EXPECT_TRUE(asc->requests().empty());

  // The same ID can be used again because the refusal above came before the claim.
  plan.expires = *api::parseISODate("9999-12-31T23:59:59Z");
  store.save(plan);
  EXPECT_THAT(labels(apply().applied), ElementsAre("name"));
}

TEST_F(Applier, AccountIsComparedOnlyForAPlanThatHasNotExpired) {
  save({update("A", "name", "A0", "A1")}, "OTHER");
  // At planned + 2h both faults apply, the expiry and the wrong key; the expiry text shows which
  // check comes first.
  EXPECT_THAT(refusal([&] { apply(planned + 2h); }), ::testing::HasSubstr(" expired at "));
  EXPECT_EQ(refusal([&] { apply(); }), std::string("ChangeSet ") + kID + " was planned on account key OTHER, not KEY1");
  EXPECT_FALSE(store.loadReport(kID));
  EXPECT_TRUE(asc->requests().empty());
  EXPECT_THAT(refusal([&] {
                // Called directly because the fixture's apply always asks for kID. The store's
                // load error passes through apply unchanged.
                ChangeSetApplier::apply("0f8fad5b-d9cb-469f-a165-70867728950e", store, kKey, *client, planned,
                                        sleeps.function(), stop.get_token());
              }),
              ::testing::HasSubstr("No saved ChangeSet"));
}

// With no items the walk ends at once, yet the claim and the saved report are the same as for any
// other plan.
TEST_F(Applier, EmptyPlanIsClaimedAndReported) {
  save({});
  const ApplyReport report = apply();
  EXPECT_EQ(report, ApplyReport(kID));
  EXPECT_EQ(store.loadReport(kID), report);
  EXPECT_THROW(store.markApplied(kID), ASCError);
}

TEST_F(Applier, UpdateRunsAreGroupedPerResourceInFirstSeenOrder) {
  // The first three items form one update run with the groups A (name, subtitle) and B (name). The
  // create ends that run, so the last update of A is a run of its own: four updates become three
  // PATCHes.
  save({update("A", "name", "A0", "A1"), update("B", "name", "B0", "B1"), update("A", "subtitle", "a0", "a1"),
        create("split"), update("A", "name", "A1", "A2")});
  const ApplyReport report = apply();
  EXPECT_THAT(writeLines(), ElementsAre("PATCH /v1/apps/A", "PATCH /v1/apps/B", "POST /v1/things", "PATCH /v1/apps/A"));
  EXPECT_EQ(FakeASC::bodyOf(asc->writes().at(0)).find("data")->find("attributes")->serialized(),
            R"({"name":"A1","subtitle":"a1"})");
  // Follows the groups, not the plan: A's subtitle comes before B's name although it was planned
  // after it, so the second "name" is B's.
  EXPECT_THAT(labels(report.applied), ElementsAre("name", "subtitle", "name", "split", "name"));
  EXPECT_EQ(asc->count("GET /v1/apps/A"), 2u);  // read again before the second run's write
  EXPECT_TRUE(report.isClean());
}

TEST_F(Applier, StateErrorStopsTheRestOfThePlan) {
  asc->putResource("apps", "C", {{"name", JSONValue("C0")}});
  asc->inject("PATCH /v1/apps/A", FakeASC::Fault::error(409, "STATE_ERROR", "The app is in review."));
  // One run of four updates in three groups: A (name, subtitle), B and C. The state error fails
  // both fields of A in their shared write; the later groups B and C, then the item after the run,
  // are left not attempted, which makes three.
  save({update("A", "name", "A0", "A1"), update("B", "name", "B0", "B1"), update("C", "name", "C0", "C1"),
        update("A", "subtitle", "a0", "a1"), create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("name: The app is in review.", "subtitle: The app is in review."));
  ASSERT_EQ(report.notAttempted.size(), 3u);
  EXPECT_EQ(report.notAttempted[0].resourceID, "B");
  EXPECT_EQ(report.notAttempted[1].resourceID, "C");
  EXPECT_EQ(report.notAttempted[2].field, "after");
  EXPECT_THAT(writeLines(), ElementsAre("PATCH /v1/apps/A"));
}

TEST_F(Applier, OtherGroupFailuresDoNotStopThePlan) {
  // Unlike a state error, this one concerns A's own value, so the groups after it and the rest of
  // the plan still run.
  asc->inject("PATCH /v1/apps/A", FakeASC::Fault::error(422, "ENTITY_ERROR", "Too long."));
  save({update("A", "name", "A0", "A1"), update("B", "name", "B0", "B1"), create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("name: Too long."));
  EXPECT_THAT(labels(report.applied), ElementsAre("name", "after"));
}

TEST_F(Applier, SingleStepThatDoesNotEndDoneStopsTheRestUnlessIndependent) {
  ChangeItem guarded = withRequest(create("guarded"), [](ChangeRequest& request) {
    // The fake holds "A0" where the check wants "Z", so the step is skipped, not failed. runItem
    // returns false for both, and for a step with neither group nor independence that stops the
    // plan.
    request.precondition = ChangeRequest::Check{"/v1/apps/A", std::nullopt, "data.attributes.name", JSONValue("Z")};
  });
  save({guarded, create("next"), update("B", "name", "B0", "B1")});
  ApplyReport report = apply();
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].current, "A0");
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("next", "name"));
  // The precondition is only read; the guarded POST is never sent.
  EXPECT_TRUE(asc->writes().empty());
}

// Independence also counts for a step that runs alone: the walk asks isIndependent after runItem
// returns false and goes on to the next item.
TEST_F(Applier, IndependentSkippedStepLetsThePlanGoOn) {
  ChangeItem guarded = withRequest(create("guarded"), [](ChangeRequest& request) {
    request.independent = true;
    request.output = "x";  // not fit for a concurrent run: runs alone
    request.precondition = ChangeRequest::Check{"/v1/apps/A", std::nullopt, "data.attributes.name", JSONValue("Z")};
  });
  save({guarded, create("next")});
  const ApplyReport report = apply();
  EXPECT_EQ(report.skipped.size(), 1u);
  EXPECT_THAT(labels(report.applied), ElementsAre("next"));
}

TEST_F(Applier, FailedStepMarksItsGroupOnly) {
  // The fault is used up by the first POST, that of g1; the later POSTs on the same path succeed.
  asc->inject("POST /v1/things", FakeASC::Fault::error(422, "ENTITY_ERROR", "Refused."));
  // g1 fails and puts "offer" among the failed groups. "free" has no group and h1 has another, so
  // both run; g2 and the screenshot step are passed over. The screenshot step has no request, so
  // its group is read from the plain payload member.
  save({create("g1", "/v1/things", false, "offer"), create("free"), create("g2", "/v1/things", false, "offer"),
        create("h1", "/v1/things", false, "other"),
        special("review-screenshot", {{"group", JSONValue("offer")}, {"product", JSONValue("P1")}}, "shot")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("g1: Refused."));
  EXPECT_THAT(labels(report.applied), ElementsAre("free", "h1"));
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("g2", "shot"));
  EXPECT_THAT(steps.calls, IsEmpty());
}

TEST_F(Applier, SpecialStepsPublishOutputsForLaterSteps) {
  // base-price publishes "usa-point-7" as usa_point. The reference is then replaced both as a
  // whole payload value, in eq, and inside a longer string, the path of priced.
  save({special("base-price", {{"product", JSONValue("P1")}, {"price", JSONValue("4.99")}, {"output", JSONValue("usa_point")}},
                "base"),
        special("equalize", {{"subscription", JSONValue("S1")}, {"usa_point", JSONValue("$output:usa_point")}}, "eq"),
        withRequest(create("priced"), [](ChangeRequest& request) { request.path = "/v1/points/$output:usa_point/things"; })});
  const ApplyReport report = apply();
  EXPECT_THAT(labels(report.applied), ElementsAre("base", "eq", "priced"));
  EXPECT_EQ(report.outputs, (Outputs{{"usa_point", "usa-point-7"}}));
  ASSERT_EQ(steps.calls.size(), 2u);
  EXPECT_EQ(steps.calls[1].second.find("usa_point")->stringValue(), "usa-point-7");
  EXPECT_THAT(writeLines(), ElementsAre("POST /v1/points/usa-point-7/things"));
}

TEST_F(Applier, OutputThatNoStepProducedFailsTheReferringStep) {
  steps.basePriceResult = std::nullopt;
  // The missing output is found while runItem fills in the payload, before the executor is called.
  // eq is not independent, so "after" is never started.
  save({special("base-price", {{"price", JSONValue("4.99")}, {"output", JSONValue("usa_point")}}, "base"),
        special("equalize", {{"usa_point", JSONValue("$output:usa_point")}}, "eq"), create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(labels(report.applied), ElementsAre("base"));
  EXPECT_THAT(failures(report), ElementsAre("eq: No earlier step produced output usa_point"));
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("after"));
  EXPECT_EQ(steps.calls.size(), 1u);  // the equalize operation never ran
}

TEST_F(Applier, SpecialStepFailuresAndTheirIndependence) {
  steps.equalizeFails = true;
  // "loose" fails but is independent, so the plan goes on; "no price" fails without that mark and
  // stops it, so the item without payload is never run.
  save({special("equalize", {{"independent", JSONValue(true)}}, "loose"), special("base-price", {}, "no price"),
        ChangeItem{"base-price", "inAppPurchases", "P1", "no payload", std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt},
        create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("loose: 3 territories failed (e.g. FRA)",
                                            "no price: base-price step is incomplete"));
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("no payload", "after"));
}

// Running out of memory after the claim ends the run as a kill does, wherever it happens: apply
// throws it, nothing more is written and no report is saved, so that a file store reads the plan as
// interrupted; the in-memory store, whose claims last as long as it, reads it as still applying.
TEST_F(Applier, RunningOutOfMemoryEndsTheRunAsAKillDoes) {
  // Used in two ways: `instead` puts it in place of the fake's own handling, `applyThen` lets the
  // fake apply the write first and then throws.
  const auto outOfMemory = [](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
    throw std::bad_alloc();
  };
  struct Case {
    const char* name;
    std::function<void()> fault;
    // The writes the fake must have received. A request whose fault replaces the answer is still
    // listed by the fake, so "POST /v1/made" appears in the first case too.
    std::vector<std::string> written;
    // Writes that may or may not have been sent (each at most once): a run of steps stops its other
    // steps when one throws, so whether they were sent depends on how the threads ran.
    std::vector<std::string> mayBeWritten{};
  };
  // The faults reach `asc` and `steps` through the fixture at the time they are called, so they
  // act on whichever fake is then in place. The cases fail at successively later points of one
  // plan, and the expected lists grow accordingly.
  const Case cases[] = {
      {"a write before it is sent", [&] { asc->inject("POST /v1/made", FakeASC::Fault::instead(outOfMemory)); },
       {"POST /v1/things", "POST /v1/made"}},
      {"a write after its answer", [&] { asc->inject("POST /v1/made", FakeASC::Fault::applyThen(outOfMemory)); },
       {"POST /v1/things", "POST /v1/made"}},
      {"a step after its write", [&] { steps.equalizeRunsOutOfMemory = true; },
       {"POST /v1/things", "POST /v1/made", "POST /v1/equalized"}},
      {"a write of a run of steps",
       [&] { asc->inject("POST /v1/two", FakeASC::Fault::applyThen(outOfMemory)); },
       {"POST /v1/things", "POST /v1/made", "POST /v1/two"},
       {"POST /v1/one", "POST /v1/three"}},
      {"an attribute update after its answer",
       [&] { asc->inject("PATCH /v1/apps/A", FakeASC::Fault::applyThen(outOfMemory)); },
       {"POST /v1/things", "POST /v1/made", "POST /v1/one", "POST /v1/two", "POST /v1/three", "PATCH /v1/apps/A"}},
  };
  // Exactly `written`, and of `mayBeWritten` each at most once.
  const auto expectWritten = [&](const std::vector<std::string>& written, const std::vector<std::string>& mayBe) {
    // Works on a copy: the uncertain lines are counted and taken out, and what is left must match
    // `written` in any order, since the three side-by-side steps may arrive in any.
    std::vector<std::string> sure = writeLines();
    for (const std::string& line : mayBe) {
      EXPECT_LE(std::count(sure.begin(), sure.end(), line), 1) << line;
      std::erase(sure, line);
    }
    EXPECT_THAT(sure, ::testing::UnorderedElementsAreArray(written));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last step writes to a path of its own, "POST /v1/after", which is in no expected list:
    // if the run went on after the failure, it would show. Without its switch equalize writes
    // nothing, so its line is expected only in the case that sets it.
    const std::vector<ChangeItem> items = {
        create("before"), create("made", "/v1/made"), special("equalize", {}, "equalized"),
        create("one", "/v1/one", true), create("two", "/v1/two", true), create("three", "/v1/three", true),
        update("A", "name", "A0", "A1"), create("after", "/v1/after")};
    // Recorded writes and unused faults belong to the fake, so each round needs a new one, with a
    // new client to go with it.
    asc = std::make_shared<FakeASC>();
    asc->putResource("apps", "A", {{"name", JSONValue("A0")}});
    client = cvn::testing::makeTestClient(asc);
    // `steps` lasts through the whole loop, so the switch set by an earlier case must be cleared
    // before this case's fault is set.
    steps.equalizeRunsOutOfMemory = false;
    c.fault();

    cvn::testing::TemporaryFolder folder;
    FileChangeSetStore files(folder.path());
    save(items, kKey, &files);
    EXPECT_THROW(apply(planned + 1min, &files), std::bad_alloc);
    expectWritten(c.written, c.mayBeWritten);
    // The claim is a local of apply, so the exception gives it up on the way out. The marker stays
    // without a report, and a new claim is refused with the text below.
    EXPECT_EQ(files.claimState(kID), ClaimState::unreported);
    EXPECT_EQ(files.loadReport(kID), std::nullopt);
    EXPECT_EQ(refusal([&] { files.markApplied(kID); }),
              std::string("ChangeSet ") + kID +
                  " was interrupted while applying; some items may have been written: check with App Store Connect "
                  "and plan again");

    // The second round needs its own fake because the first used up the fault. The equalize switch
    // needs no reset: it still stands as this case left it.
    asc = std::make_shared<FakeASC>();
    asc->putResource("apps", "A", {{"name", JSONValue("A0")}});
    client = cvn::testing::makeTestClient(asc);
    c.fault();
    InMemoryChangeSetStore memory;
    save(items, kKey, &memory);
    EXPECT_THROW(apply(planned + 1min, &memory), std::bad_alloc);
    EXPECT_EQ(memory.claimState(kID), ClaimState::applying);
    EXPECT_EQ(memory.loadReport(kID), std::nullopt);
  }
}

TEST_F(Applier, StepWithoutPayloadRunsWithNull) {
  // runItem hands a null JSON value to the step when the item has no payload, and leaves it to the
  // step to refuse it: the call is logged, then fails for want of a price.
  save({ChangeItem{"base-price", "inAppPurchases", "P1", "bare", std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt}});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("bare: base-price step is incomplete"));
  ASSERT_EQ(steps.calls.size(), 1u);
  EXPECT_TRUE(steps.calls[0].second.isNull());
}

TEST_F(Applier, ScreenshotStepsWaitThroughTheApplierSleep) {
  save({special("review-screenshot", {{"product", JSONValue("P1")}}, "shot")});
  const ApplyReport report = apply();
  EXPECT_THAT(labels(report.applied), ElementsAre("shot"));
  // The pause is asked for inside the executor; that it is recorded here shows that the step was
  // given the applier's own sleep.
  EXPECT_THAT(sleeps.pauses(), ElementsAre(2500ms));
}

TEST_F(Applier, UnknownAndUnregisteredActionsFail) {
  // Neither action has an executor, so both fail with the same wording. The first is independent
  // and lets the plan go on; the second is not and stops it.
  save({ChangeActions::item("frobnicate", {{"independent", JSONValue(true)}}, "apps", "A", "odd", std::nullopt,
                            std::nullopt),
        ChangeActions::item("price-check", {}, "apps", "A", "unregistered", std::nullopt, std::nullopt),
        create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("odd: Unknown action frobnicate", "unregistered: Unknown action price-check"));
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("after"));
}

TEST_F(Applier, RequestStepWithoutPayloadFails) {
  // The error is thrown and caught within runItem, so it becomes a report entry instead of leaving
  // apply. The step's name appears twice: once from failures() and once in the message itself.
  save({ChangeItem{"request", "things", "T", "make thing", std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_THAT(failures(apply()), ElementsAre("make thing: Step make thing has no request"));
}

TEST_F(Applier, UnsafeStepsFailBeforeAnythingIsSentOrAwaited) {
  // Each of the three bad steps is independent, so one failure does not keep the next from its
  // turn. This one also has a wait, which must not begin: the method is checked before the sleep.
  ChangeItem read = withRequest(create("read"), [](ChangeRequest& request) {
    request.method = "GET";
    request.independent = true;
    request.waitSeconds = 3;
  });
  ChangeItem escape = withRequest(create("escape"), [](ChangeRequest& request) {
    // The path looks harmless until the output is filled in: with "../../users" it becomes
    // /v1/things/../../users. This shows that the check is made on the substituted request, not on
    // the planned one.
    request.path = "/v1/things/$output:usa_point";
    request.independent = true;
  });
  ChangeItem huge = withRequest(create("huge"), [](ChangeRequest& request) {
    // Far more than a duration in milliseconds can hold, so it has to be refused before it is
    // converted.
    request.waitSeconds = 1e300;
    request.independent = true;
  });
  steps.basePriceResult = "../../users";
  save({special("base-price", {{"price", JSONValue("1")}, {"output", JSONValue("usa_point")}}, "base"), read, escape,
        huge});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("read: Unsupported method GET",
                                            "escape: Invalid request path /v1/things/../../users",
                                            "huge: Invalid wait of 1e+300 seconds"));
  EXPECT_TRUE(asc->requests().empty());
  EXPECT_THAT(sleeps.pauses(), IsEmpty());
}

TEST_F(Applier, WaitComesBeforeAnythingOfTheStep) {
  ChangeItem waiting = withRequest(create("waiting"), [](ChangeRequest& request) {
    // Fractions of a second count: 1.5 becomes a pause of 1500 ms.
    request.waitSeconds = 1.5;
    request.verify = ChangeRequest::Check{"/v1/apps/A", std::nullopt, "data.attributes.name", JSONValue("Z")};
  });
  // Starts at a value the run cannot give, so a sleep that never happens is not taken for one that
  // came before the first request.
  std::size_t requestsWhenSleeping = 99;
  sleeps.onSleep([&](std::chrono::nanoseconds, const std::stop_token&) { requestsWhenSleeping = asc->requests().size(); });
  save({waiting});
  EXPECT_THAT(labels(apply().applied), ElementsAre("waiting"));
  EXPECT_THAT(sleeps.pauses(), ElementsAre(1500ms));
  EXPECT_EQ(requestsWhenSleeping, 0u);
}

TEST_F(Applier, CancelledWaitFailsTheItem) {
  ChangeItem waiting = withRequest(create("waiting"), [](ChangeRequest& request) { request.waitSeconds = 2; });
  // The sleep throws, but the stop source is never triggered. So "after" is left out because the
  // failed step is not independent, not because the walk saw a cancellation.
  sleeps.onSleep([](std::chrono::nanoseconds, const std::stop_token&) { throw platform::CancellationError(); });
  save({waiting, create("after")});
  const ApplyReport report = apply();
  EXPECT_THAT(failures(report), ElementsAre("waiting: Cancelled"));
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("after"));
  EXPECT_TRUE(asc->requests().empty());
}

TEST_F(Applier, IndependentRequestsRunSideBySideAndMergeInPlanOrder) {
  // Each of the three answers only once all three are in flight, which they can only be together.
  std::mutex lock;
  std::condition_variable arrived;
  // Counts arrivals and never goes down, so a request that has passed the gate cannot close it
  // again for the others.
  int inFlight = 0;
  // `then` is copied into the handler because it is a parameter of this call; the mutex, the
  // condition and the counter are referred to, as they live until the test ends.
  auto together = [&](const std::string& line, FakeASC::Fault::Handler then) {
    asc->inject(line, FakeASC::Fault::applyThen([&, then](const client::HTTPRequest& request, std::stop_token stop) {
      {
        std::unique_lock guard(lock);
        ++inFlight;
        arrived.notify_all();
        // The time limit makes a run that is not concurrent fail with a message instead of
        // hanging.
        if (!arrived.wait_for(guard, 10s, [&] { return inFlight >= 3; })) throw std::runtime_error("not concurrent");
      }
      return then(request, stop);
    }));
  };
  auto created = [](const client::HTTPRequest&, std::stop_token) {
    return client::HTTPResponse{201, R"({"data":{"type":"things","id":"x"}})", std::nullopt};
  };
  together("POST /v1/one", created);
  together("POST /v1/two", [](const client::HTTPRequest&, std::stop_token) {
    return client::HTTPResponse{422, R"({"errors":[{"code":"ENTITY_ERROR","detail":"Two refused."}]})", std::nullopt};
  });
  together("POST /v1/three", created);
  ChangeItem usesOutput = withRequest(create("three", "/v1/three", true), [](ChangeRequest& request) {
    request.body = JSONValue::object({{"point", JSONValue("$output:usa_point")}});
  });
  // The base step is special and so runs alone first; the next three form one run. "two" fails,
  // but a concurrent run always continues at its end, so "after" still runs.
  save({special("base-price", {{"price", JSONValue("1")}, {"output", JSONValue("usa_point")}}, "base"),
        create("one", "/v1/one", true), create("two", "/v1/two", true), usesOutput, create("after")});
  const ApplyReport report = apply();
  // The reports of the run are merged by position once it is over, so "one" comes before "three"
  // whichever answered first.
  EXPECT_THAT(labels(report.applied), ElementsAre("base", "one", "three", "after"));
  EXPECT_THAT(failures(report), ElementsAre("two: Two refused."));
  EXPECT_THAT(report.notAttempted, IsEmpty());
  // The run saw the output published before it began.
  for (const client::HTTPRequest& request : asc->writes()) {
    if (request.url.ends_with("/v1/three")) {
      EXPECT_EQ(FakeASC::bodyOf(request).find("point")->stringValue(), "usa-point-7");
    }
  }
}

TEST_F(Applier, AtMostTwentyIndependentRequestsAreInFlightAtOnce) {
  std::mutex lock;
  std::condition_variable arrived;
  int arrivals = 0;
  int inFlight = 0;
  int mostInFlight = 0;
  std::vector<ChangeItem> items;
  // One item more than concurrencyLimit, with one fault injected for each request.
  for (int i = 0; i < 21; ++i) {
    items.push_back(create("t" + std::to_string(i), "/v1/things", true));
    // The first twenty are held until all twenty are in flight; the 21st comes after them.
    asc->inject("POST /v1/things", FakeASC::Fault::applyThen([&](const client::HTTPRequest&, std::stop_token) {
      std::unique_lock guard(lock);
      // The gate counts arrivals rather than requests in flight: the 21st makes it 21, already
      // past 20, and so does not wait for others that will never come.
      ++arrivals;
      mostInFlight = std::max(mostInFlight, ++inFlight);
      arrived.notify_all();
      // The result is not needed: if twenty never meet, the wait runs out and the final check on
      // mostInFlight fails.
      arrived.wait_for(guard, 10s, [&] { return arrivals >= 20; });
      --inFlight;
      return client::HTTPResponse{201, R"({"data":{"type":"things","id":"x"}})", std::nullopt};
    }));
  }
  save(items);
  const ApplyReport report = apply();
  EXPECT_EQ(report.applied.size(), 21u);
  // t20 can start only after another has finished, and is last in the report because merging
  // follows the plan.
  EXPECT_EQ(report.applied.back().field, "t20");
  // Checks both sides at once: fewer would mean that the limit is not used to the full, more that
  // it is exceeded.
  EXPECT_EQ(mostInFlight, 20);
}

// Where threads run short, a run of independent steps still applies whole, each step once: the
// steps that got no thread run on the applying thread.
TEST_F(Applier, ARunOfStepsAppliesWholeWhenThreadsCannotBeStarted) {
  struct Case {
    const char* name;
    // How many thread starts succeed before the following ones fail.
    int allowed;
  };
  for (const Case c : {Case{"no thread starts", 0}, Case{"the second start fails", 1}}) {
    SCOPED_TRACE(c.name);
    asc = std::make_shared<FakeASC>();
    client = cvn::testing::makeTestClient(asc);
    // Each round applies the same ID again, which a store that has already claimed it would
    // refuse.
    InMemoryChangeSetStore fresh;
    save({special("base-price", {{"price", JSONValue("1")}, {"output", JSONValue("usa_point")}}, "base"),
          create("one", "/v1/one", true), create("two", "/v1/two", true), create("three", "/v1/three", true),
          create("after")},
         kKey, &fresh);
    ApplyReport report;
    {
      // In a block of its own so that the limit is lifted before the checks; the report is
      // declared outside to outlive it.
      platform::ThreadStartLimit limit(c.allowed);
      report = apply(planned + 1min, &fresh);
    }
    EXPECT_THAT(labels(report.applied), ElementsAre("base", "one", "two", "three", "after"));
    EXPECT_THAT(failures(report), IsEmpty());
    EXPECT_THAT(report.notAttempted, IsEmpty());
    EXPECT_THAT(writeLines(), ::testing::UnorderedElementsAre("POST /v1/one", "POST /v1/two", "POST /v1/three",
                                                              "POST /v1/things"));
  }
}

TEST_F(Applier, RunsOfIndependentStepsAreFitOnlyWithoutGroupOutputOrWait) {
  const ChangeItem plain = create("p", "/v1/things", true);
  EXPECT_TRUE(ChangeSetApplier::isFitForConcurrentRun(plain));
  EXPECT_FALSE(ChangeSetApplier::isFitForConcurrentRun(create("p")));
  EXPECT_FALSE(ChangeSetApplier::isFitForConcurrentRun(create("p", "/v1/things", true, "g")));
  EXPECT_FALSE(ChangeSetApplier::isFitForConcurrentRun(withRequest(plain, [](ChangeRequest& r) { r.output = "o"; })));
  // A wait of zero is still a wait that is set: the test is whether the field is present, not how
  // long it lasts.
  EXPECT_FALSE(ChangeSetApplier::isFitForConcurrentRun(withRequest(plain, [](ChangeRequest& r) { r.waitSeconds = 0; })));
  // Independent but not a request step, so it runs alone; the mark still tells the walk to go on
  // if it fails.
  EXPECT_FALSE(ChangeSetApplier::isFitForConcurrentRun(special("equalize", {{"independent", JSONValue(true)}}, "s")));
  EXPECT_TRUE(ChangeSetApplier::isIndependent(special("equalize", {{"independent", JSONValue(true)}}, "s")));
  // The member must be the JSON value true; the string "true" does not count. The group below is
  // as strict: the number 1 is no group name.
  EXPECT_FALSE(ChangeSetApplier::isIndependent(special("equalize", {{"independent", JSONValue("true")}}, "s")));
  EXPECT_EQ(ChangeSetApplier::groupName(special("equalize", {{"group", JSONValue("g")}}, "s")), "g");
  EXPECT_EQ(ChangeSetApplier::groupName(special("equalize", {{"group", JSONValue(1)}}, "s")), std::nullopt);
}

TEST_F(Applier, LostAnswerLeavesExactlyOneReconciledLine) {
  // The fake carries out the write but its answer never arrives, so the applier has to find out
  // from the server whether it took effect.
  asc->inject("PATCH /v1/apps/A", FakeASC::Fault::loseAnswer());
  asc->inject("POST /v1/things", FakeASC::Fault::loseAnswer());
  save({update("A", "name", "A0", "A1"), withRequest(create("made", "/v1/things", true), [](ChangeRequest& request) {
          // Looks for the label in the first element of the collection, where the fake lists the
          // created thing; finding it settles the step as applied.
          request.verify = ChangeRequest::Check{"/v1/things", std::nullopt, "data.0.attributes.label", JSONValue("made")};
        })});
  const ApplyReport report = apply();
  EXPECT_THAT(labels(report.applied), ElementsAre("name", "made"));
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH /v1/apps/A: The network connection was lost.",
                                             "POST /v1/things: The network connection was lost."));
  // One write each: the outcome was settled by reading, not by sending again.
  EXPECT_EQ(asc->writes().size(), 2u);
}

TEST_F(Applier, CancellationBeforeTheClaimLeavesNoTrace) {
  save({update("A", "name", "A0", "A1")});
  stop.request_stop();
  EXPECT_THROW(apply(), platform::CancellationError);
  EXPECT_FALSE(store.loadReport(kID));
  EXPECT_NO_THROW(store.markApplied(kID));  // the plan was not claimed
}

TEST_F(Applier, CancellationDuringTheWalkSettlesTheWriteAndStartsNothingMore) {
  std::stop_source* source = &stop;
  asc->inject("PATCH /v1/apps/A", FakeASC::Fault::applyThen([source](const client::HTTPRequest&, std::stop_token)
                                                                -> client::HTTPResponse {
                // The write has already been applied when the stop is requested and the answer
                // replaced by a cancellation, so its outcome is in doubt.
                source->request_stop();
                throw platform::CancellationError();
              }));
  save({update("A", "name", "A0", "A1"), update("B", "name", "B0", "B1"), create("loose", "/v1/things", true)});
  const ApplyReport report = apply();
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH /v1/apps/A: cancelled before an answer arrived"));
  // The read that would settle the write is cancelled as well, so the item is reported as failed
  // with an unknown outcome rather than as applied.
  EXPECT_THAT(failures(report), ElementsAre("name: Outcome unknown, re-read failed: Cancelled"));
  // The stop is seen before the next group, so B's update is not attempted, and neither is the
  // independent step after the run: independence does not outweigh a cancellation.
  EXPECT_THAT(labels(report.notAttempted), ElementsAre("name", "loose"));
  EXPECT_EQ(report.notAttempted[0].resourceID, "B");
  // A cancelled walk ends like any other, with its report saved.
  EXPECT_EQ(store.loadReport(kID), report);
  EXPECT_THAT(writeLines(), ElementsAre("PATCH /v1/apps/A"));
}

TEST_F(Applier, ReportThatCannotBeSavedIsStillReturned) {
  UnsavableStore unsavable;
  unsavable.save(ChangeSet::create({.command = "test",
                                    .accountKeyID = kKey,
                                    .appID = "app",
                                    .platform = "IOS",
                                    .items = {update("A", "name", "A0", "A1")},
                                    .now = planned,
                                    .id = kID}));
  const ApplyReport report = apply(planned, &unsavable);
  EXPECT_THAT(labels(report.applied), ElementsAre("name"));
  // The caller learns that the report it holds is the only one.
  EXPECT_EQ(report.saveError, std::string("The report of ChangeSet ") + kID + " could not be saved: disk full");
  // A failed save does not give the plan back: it stays claimed, since its items have been
  // written.
  EXPECT_THROW(unsavable.markApplied(kID), ASCError);
}

// Other processes see a run under way for as long as it runs, and a finished one once its report
// is saved; never a claim without report and without its lock in between.
TEST_F(Applier, TheClaimIsHeldUntilTheReportIsSaved) {
  cvn::testing::TemporaryFolder folder;
  FileChangeSetStore files(folder.path());
  files.save(ChangeSet::create({.command = "test",
                                .accountKeyID = kKey,
                                .appID = "app",
                                .platform = "IOS",
                                .items = {withRequest(create("waits"), [](ChangeRequest& r) { r.waitSeconds = 1; })},
                                .now = planned,
                                .id = kID}));
  std::vector<ClaimState> seen;
  // Looks at the claim from inside the step's wait, while apply is still running, through a second
  // store on the same folder, as another process would.
  const platform::SleepFunction sleep = [&](std::chrono::nanoseconds, const std::stop_token&) {
    seen.push_back(FileChangeSetStore(folder.path()).claimState(kID));
  };
  // Called directly because the fixture's apply would pass its own recording sleep.
  const ApplyReport report = ChangeSetApplier::apply(kID, files, kKey, *client, planned, sleep, stop.get_token());
  EXPECT_THAT(labels(report.applied), ElementsAre("waits"));
  EXPECT_EQ(report.saveError, std::nullopt);
  // The plan has one wait, so there is one look, and it finds the claim held.
  EXPECT_THAT(seen, ElementsAre(ClaimState::applying));
  EXPECT_EQ(files.claimState(kID), ClaimState::reported);
}

}  // namespace
}  // namespace cvn::changes
