/*
 * Runs writeGroup against a fake server and checks both ends of each run: the requests the fake
 * recorded and the entries left in the ApplyReport. A fixture shares one stored resource, a
 * client, a report and a stop source. Tests inject faults before calling write, and each injected
 * fault replaces the handling of one matching request, so a resend after a single fault reaches
 * the normal fake. The later tests separate outcomes the server confirmed, which are reported as
 * they are, from unknown ones, which add a reconciled line and are settled by reading back.
 */
#include "core/changes/attribute_updates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/cancellation.h"
#include "testing/fake_asc.h"

namespace cvn::changes::ChangeSetApplier {
namespace {

using api::JSONValue;
using cvn::testing::FakeASC;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The initializer is positional, so its order must follow the member order of ChangeItem. The type
// comes last only so that it can default to the type of the fixture's resource.
ChangeItem update(std::string id, std::string field, std::optional<std::string> oldValue,
                  std::optional<std::string> newValue, std::string type = "appInfoLocalizations") {
  return ChangeItem{"update", std::move(type), std::move(id), std::move(field), "en-US", std::move(oldValue),
                    std::move(newValue), std::nullopt};
}

std::vector<std::string> fields(const std::vector<ChangeItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.field);
  return out;
}

// Joins field and error text, so one ordered matcher checks which item failed, why, and in what
// sequence.
std::vector<std::string> errors(const ApplyReport& report) {
  std::vector<std::string> out;
  for (const auto& failed : report.failed) out.push_back(failed.item.field + ": " + failed.error);
  return out;
}

class UpdateGroups : public ::testing::Test {
 protected:
  // Declaration order matters here: the client is built from the fake, and the path is initialized
  // by storing a resource in it, so the fake has to come first.
  std::shared_ptr<FakeASC> asc = std::make_shared<FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(asc);
  ApplyReport report{"plan"};
  std::stop_source stop;
  std::string path = asc->putResource("appInfoLocalizations", "L1",
                                      {{"name", JSONValue("Old name")}, {"subtitle", JSONValue("Old sub")}});

  // Takes the token from the fixture's stop source, so a test can cancel before the call or from
  // inside an injected fault while the call runs.
  bool write(const std::vector<ChangeItem>& group) { return writeGroup(group, *client, report, stop.get_token()); }
  std::optional<JSONValue> live(const std::string& name) const { return asc->attribute(path, name); }
  // Counts attempts, not successes: a PATCH answered with 503 and then resent counts as 2.
  std::size_t patches() const { return asc->count("PATCH " + path); }
};

TEST(GroupUpdates, GroupsByResourceInOrderOfFirstAppearance) {
  // The first and third items share type and id and form group 0 although B stands between them. B
  // is group 1, and the last item, again with id A but of type "apps", is group 2.
  const auto groups = groupUpdates({update("A", "name", "", "x"), update("B", "name", "", "y"),
                                    update("A", "subtitle", "", "z"), update("A", "name", "", "w", "apps")});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_THAT(fields(groups[0]), ElementsAre("name", "subtitle"));
  EXPECT_EQ(groups[1].front().resourceID, "B");
  EXPECT_EQ(groups[2].front().resourceType, "apps");  // same id, other type: another resource
  EXPECT_THAT(groupUpdates({}), IsEmpty());
}

TEST(UpdateBody, OneMemberPerFieldAndTheLaterItemWins) {
  // The absent new value of the subtitle is sent as "", which clears the attribute. Of the two
  // names, "b" replaces "a" instead of adding a second member.
  const JSONValue body = updateBody("apps", "1", {update("1", "name", "", "a"), update("1", "subtitle", "x", std::nullopt),
                                                  update("1", "name", "", "b")});
  EXPECT_EQ(body, JSONValue::parse(R"({"data":{"type":"apps","id":"1",)"
                                   R"("attributes":{"name":"b","subtitle":""}}})"));
}

TEST_F(UpdateGroups, WritesOnePatchAndComparesTheAnswer) {
  EXPECT_FALSE(write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "Old sub", "New sub")}));
  EXPECT_EQ(patches(), 1u);
  EXPECT_EQ(FakeASC::bodyOf(asc->writes().at(0)),
            JSONValue::parse(R"({"data":{"type":"appInfoLocalizations","id":"L1",)"
                             R"("attributes":{"name":"New name","subtitle":"New sub"}}})"));
  EXPECT_THAT(fields(report.applied), ElementsAre("name", "subtitle"));
  EXPECT_TRUE(report.isClean());
  EXPECT_THAT(report.reconciled, IsEmpty());
  EXPECT_EQ(live("name"), JSONValue("New name"));
}

TEST_F(UpdateGroups, SortsItemsIntoDoneToWriteAndChanged) {
  // Stores other attributes under the fixture's id, so that the six items below meet each kind of
  // live value. There is deliberately no "keywords" attribute.
  asc->putResource("appInfoLocalizations", "L1",
                   {{"name", JSONValue("Cafe\xCC\x81")},  // canonically equal to the planned "Café"
                    {"subtitle", JSONValue("Someone else's")},
                    {"privacyPolicyUrl", JSONValue(nullptr)},
                    {"promotionalText", JSONValue(5)},
                    {"description", JSONValue("Old description")}});
  // The new value decides first: the live name matches the planned one, so the item is done even
  // though its old value "Cafe" is not what the server holds. The subtitle matches neither value
  // and is skipped.
  EXPECT_FALSE(write({update("L1", "name", "Cafe", "Caf\xC3\xA9"),
                      update("L1", "subtitle", "Old sub", "New sub"),
                      update("L1", "privacyPolicyUrl", "https://old", std::nullopt),  // null counts as ""
                      update("L1", "keywords", "old", std::nullopt),                  // missing counts as ""
                      update("L1", "promotionalText", "old", "new"),                  // not a string
                      update("L1", "description", "Old description", "New description")}));
  EXPECT_THAT(fields(report.applied), ElementsAre("name", "privacyPolicyUrl", "keywords", "description"));
  ASSERT_EQ(report.skipped.size(), 2u);
  EXPECT_EQ(report.skipped[0].item.field, "subtitle");
  EXPECT_EQ(report.skipped[0].current, "Someone else's");
  EXPECT_EQ(report.skipped[1].item.field, "promotionalText");
  // The number 5 has no text to show, so the item is skipped without a current value.
  EXPECT_EQ(report.skipped[1].current, std::nullopt);
  // Only the one item still holding its old value is written.
  EXPECT_EQ(FakeASC::bodyOf(asc->writes().at(0)).find("data")->find("attributes")->serialized(),
            R"({"description":"New description"})");
}

TEST_F(UpdateGroups, NothingToWriteSendsNoPatch) {
  // The first item's old value "x" is not live, but its new value is, so it counts as done and not
  // as changed. The second plans no change at all.
  EXPECT_FALSE(write({update("L1", "name", "x", "Old name"), update("L1", "subtitle", "Old sub", "Old sub")}));
  EXPECT_EQ(patches(), 0u);
  EXPECT_EQ(report.applied.size(), 2u);
}

TEST_F(UpdateGroups, TwoItemsOfOneFieldSendTheLaterValueAndTheEarlierFails) {
  // Both items match the live old value and go into the same PATCH, whose body keeps only
  // "Second". The comparison then finds that "First" is not what the answer holds.
  write({update("L1", "name", "Old name", "First"), update("L1", "name", "Old name", "Second")});
  EXPECT_EQ(live("name"), JSONValue("Second"));
  EXPECT_THAT(errors(report), ElementsAre("name: ASC holds \"Second\" after the write"));
  EXPECT_EQ(report.applied.size(), 1u);
}

TEST_F(UpdateGroups, AnswerWithOtherValuesFailsThoseItems) {
  // A status of 200 is not enough for success: each value in the answer is compared. The altered
  // name is quoted in the error, and the subtitle missing from the answer is reported as null, not
  // as "".
  asc->inject("PATCH " + path, FakeASC::Fault::instead([](const client::HTTPRequest&, std::stop_token) {
                return client::HTTPResponse{200, R"({"data":{"type":"appInfoLocalizations","id":"L1",)"
                                                 R"("attributes":{"name":"Trimmed"}}})", std::nullopt};
              }));
  write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "Old sub", "New sub")});
  EXPECT_THAT(errors(report), ElementsAre("name: ASC holds \"Trimmed\" after the write",
                                          "subtitle: ASC holds null after the write"));
}

TEST_F(UpdateGroups, UndecodableAnswerFailsTheItemsToWrite) {
  // An answer did arrive, so this is not an unknown outcome: the item fails directly and no
  // reconciled line is written.
  asc->inject("PATCH " + path, FakeASC::Fault::instead([](const client::HTTPRequest&, std::stop_token) {
                return client::HTTPResponse{200, "not json", std::nullopt};
              }));
  EXPECT_FALSE(write({update("L1", "name", "Old name", "New name")}));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_THAT(report.failed[0].error, ::testing::StartsWith("Unexpected response from " + path + ": "));
  EXPECT_THAT(report.reconciled, IsEmpty());
}

TEST_F(UpdateGroups, FailedReadFailsTheWholeGroup) {
  // No resource has this id, so the first read fails. Both items fail with it, nothing is written,
  // and the false result lets the rest of the plan go on.
  EXPECT_FALSE(write({update("MISSING", "name", "a", "b"), update("MISSING", "subtitle", "a", "b")}));
  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_THAT(report.failed[0].error, ::testing::HasSubstr("does not exist"));
  EXPECT_TRUE(asc->writes().empty());
}

TEST_F(UpdateGroups, ResourceIdThatIsNoPathSegmentIsNeverSent) {
  // The slashes would make the id address a different path. The check is on all requests, not just
  // writes, because the item must fail before the first read.
  EXPECT_FALSE(write({update("../apps/1", "name", "a", "b")}));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_TRUE(asc->requests().empty());
}

TEST_F(UpdateGroups, OnlyAnExactStateErrorOfAnAPIAnswerStopsThePlan) {
  struct Case {
    int status;
    std::string code;
    bool stops;
  };
  // Only the first case stops the plan. The second has a longer code that merely starts with
  // STATE_ERROR, the third has the exact code but comes with a 401, and the fourth is another
  // error.
  for (const Case& c : {Case{409, "STATE_ERROR", true}, Case{409, "STATE_ERROR.ENTITY_STATE_INVALID", false},
                        Case{401, "STATE_ERROR", false}, Case{409, "ENTITY_ERROR", false}}) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.status));
    // Failures accumulate in a report, so without a fresh one the second case would already find
    // two.
    report = ApplyReport("plan");
    asc->inject("PATCH " + path, FakeASC::Fault::error(c.status, c.code, "Cannot edit now."));
    // The live subtitle equals its planned new value, so that item is settled by the first read
    // and a refused PATCH does not touch it.
    EXPECT_EQ(write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "x", "Old sub")}), c.stops);
    ASSERT_EQ(report.failed.size(), 1u);  // the item to write; the other one was already done
    EXPECT_EQ(report.failed[0].item.field, "name");
    if (c.status != 401) {
      EXPECT_EQ(report.failed[0].error, "Cannot edit now.");
    }
  }
  // Each PATCH was refused, which is also why each case could start from the same live values.
  EXPECT_EQ(live("name"), JSONValue("Old name"));
}

TEST_F(UpdateGroups, LostAnswerOfAnAppliedPatchIsSettledByReading) {
  // The fake applies the change but the client gets no answer. The second read finds both new
  // values, so they count as applied without another PATCH, and the reconciled line keeps the
  // cause.
  asc->inject("PATCH " + path, FakeASC::Fault::loseAnswer());
  EXPECT_FALSE(write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "Old sub", "New sub")}));
  EXPECT_EQ(patches(), 1u);
  EXPECT_THAT(fields(report.applied), ElementsAre("name", "subtitle"));
  EXPECT_THAT(report.failed, IsEmpty());
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH " + path + ": The network connection was lost."));
}

TEST_F(UpdateGroups, PatchThatDidNotTakeEffectIsSentOnceMore) {
  // A 503 leaves the outcome open. The second read still finds the old name, so the same body is
  // sent again, and this time the fake answers normally.
  asc->inject("PATCH " + path, FakeASC::Fault::status(503));
  write({update("L1", "name", "Old name", "New name")});
  EXPECT_EQ(patches(), 2u);
  EXPECT_EQ(asc->writes().at(0).body, asc->writes().at(1).body);
  EXPECT_THAT(fields(report.applied), ElementsAre("name"));
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH " + path + ": HTTP 503"));
}

TEST_F(UpdateGroups, FailedSecondPatchFailsEveryItemAndKeepsTheReconciledLine) {
  // The two faults are used in turn: the first hits the original PATCH, the second the resend. An
  // unconfirmed resend is not settled again, so there are at most two PATCHes and one reconciled
  // line, and its error carries the same prefix as a failed read.
  asc->inject("PATCH " + path, FakeASC::Fault::noAnswer());
  asc->inject("PATCH " + path, FakeASC::Fault::status(500));
  write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "Old sub", "New sub")});
  EXPECT_EQ(patches(), 2u);
  const std::string text = "Outcome unknown, re-read failed: PATCH " + path +
                           " did not confirm (HTTP 500); it may or may not have been applied";
  EXPECT_THAT(errors(report), ElementsAre("name: " + text, "subtitle: " + text));
  EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST_F(UpdateGroups, MixedStateAfterALostAnswerIsComparedAsRead) {
  // Only the name reached the server before the connection broke.
  FakeASC* fake = asc.get();
  const std::string resourcePath = path;
  // The lambda is handed to the fake, so it captures a raw pointer: a captured shared_ptr would
  // make the fake keep itself alive for as long as it held the lambda.
  asc->inject("PATCH " + path, FakeASC::Fault::instead([fake, resourcePath](const client::HTTPRequest&, std::stop_token)
                                                           -> client::HTTPResponse {
                // Changes the stored values between the first read and the second one, leaving the
                // name new and the subtitle old.
                fake->putResource("appInfoLocalizations", "L1",
                                  {{"name", JSONValue("New name")}, {"subtitle", JSONValue("Old sub")}});
                throw client::TransportError(client::TransportError::Code::timedOut, "The request timed out.");
              }));
  write({update("L1", "name", "Old name", "New name"), update("L1", "subtitle", "Old sub", "New sub")});
  // The state is neither all new nor all old, so nothing is resent and each item is judged by the
  // values just read.
  EXPECT_EQ(patches(), 1u);
  EXPECT_THAT(fields(report.applied), ElementsAre("name"));
  EXPECT_THAT(errors(report), ElementsAre("subtitle: ASC holds \"Old sub\" after the write"));
  EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST_F(UpdateGroups, FailedReReadFailsEveryItem) {
  FakeASC* fake = asc.get();
  const std::string resourcePath = path;
  asc->inject("PATCH " + path, FakeASC::Fault::instead([fake, resourcePath](const client::HTTPRequest&, std::stop_token)
                                                           -> client::HTTPResponse {
                // Injected from inside the PATCH so that it hits the second read. Set up before
                // the call, it would fail the group's first read and no PATCH would be sent.
                fake->inject("GET " + resourcePath, FakeASC::Fault::error(403, "FORBIDDEN", "Not allowed."));
                throw client::TransportError(client::TransportError::Code::timedOut, "The request timed out.");
              }));
  write({update("L1", "name", "Old name", "New name")});
  EXPECT_THAT(errors(report), ElementsAre("name: Outcome unknown, re-read failed: Not allowed."));
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH " + path + ": The request timed out."));
}

TEST_F(UpdateGroups, PatchCancelledInFlightIsSettledLikeALostAnswer) {
  std::stop_source* source = &stop;
  asc->inject("PATCH " + path, FakeASC::Fault::applyThen([source](const client::HTTPRequest&, std::stop_token)
                                                             -> client::HTTPResponse {
                // The stop is requested before the throw, so the read that follows already sees a
                // cancelled token.
                source->request_stop();
                throw platform::CancellationError();
              }));
  EXPECT_FALSE(write({update("L1", "name", "Old name", "New name")}));
  // A cancelled PATCH may still have reached the server, so it is recorded as an unknown outcome
  // and not as a plain cancellation.
  EXPECT_THAT(report.reconciled, ElementsAre("PATCH " + path + ": cancelled before an answer arrived"));
  // The re-read is cancelled too, so the outcome stays unknown and says so.
  EXPECT_THAT(errors(report), ElementsAre("name: Outcome unknown, re-read failed: Cancelled"));
  // The fake did apply the change, but no read confirmed it, so it must not be claimed as applied.
  EXPECT_THAT(report.applied, IsEmpty());
}

TEST_F(UpdateGroups, GroupOfAnAlreadyCancelledApplyIsNotWritten) {
  stop.request_stop();
  write({update("L1", "name", "Old name", "New name")});
  // Nothing was sent, so the outcome is known: the error is the bare "Cancelled", without the
  // unknown-outcome prefix or a reconciled line.
  EXPECT_THAT(errors(report), ElementsAre("name: Cancelled"));
  EXPECT_THAT(report.reconciled, IsEmpty());
  EXPECT_TRUE(asc->requests().empty());
}

}  // namespace
}  // namespace cvn::changes::ChangeSetApplier
