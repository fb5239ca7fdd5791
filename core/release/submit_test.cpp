// Review submission planning on the demo account: refusals returned in the plan, the items and
// their order, reuse of an open submission, the category and build steps, the bounded build wait,
// and the submission applied with the real applier and read back.

#include "core/release/submit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/release/testing/release_fixture.h"
#include "testing/manual_clock.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::StartsWith;
using namespace testing;
using Stored = demo::DemoStore::Stored;
using std::chrono::seconds;

using demo::testing::kQuillnote;

// Every test runs on a fixture of its own, so records changed by one test are not seen by the
// next. Tests shape the server's records first, then plan, and apply the plan where the outcome on
// the server matters.
class SubmitTest : public ::testing::Test {
 protected:
  Submit::Plan plan(Submit::Options options = {}, const char* app = kQuillnote) {
    return Submit::plan(*demo.client, keyID, app, api::Platform::iOS, options, demo::testing::fixedNow,
                        sleep.function(), {});
  }
  // The applier is handed an ID and the store rather than the set itself, so the set has to be
  // saved before the call.
  changes::ApplyReport apply(const changes::ChangeSet& set) {
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, keyID, *demo.client, demo::testing::fixedNow,
                                            sleep.function(), {});
  }
  // Changes the records of one type that `select` accepts. The listing gives pointers to const, so
  // a record is copied, changed and stored whole under its old type and ID. The selection spans
  // all apps unless the predicate narrows it.
  template <class Change>
  void edit(const std::string& type, const std::function<bool(const Stored&)>& select, Change change) {
    demo.server->withStore([&](demo::DemoStore& store) {
      for (const Stored* resource : store.list(type)) {
        if (!select(*resource)) continue;
        Stored copy = *resource;
        change(copy);
        store.store(std::move(copy));
      }
    });
  }
  // Finds the ID by the number 2.5, whatever app the record belongs to, and gives an empty string
  // when there is none. A version record without a "versionString" attribute would make at()
  // throw.
  std::string versionID() {
    return demo.server->withStore([](demo::DemoStore& store) {
      for (const Stored* version : store.list("appStoreVersions")) {
        if (version->attributes.at("versionString") == JSONValue("2.5")) return version->id;
      }
      return std::string();
    });
  }
  // Puts an open review submission of the Quillnote app on the server. With `holdingVersion` it
  // also gets an item linking it to version 2.5, which is what decides whether the plan still
  // needs an "add version" step.
  void putSubmission(const std::string& id, bool holdingVersion) {
    // versionID() enters withStore itself, so it runs before the block below and not nested inside
    // it.
    const std::string version = versionID();
    demo.server->withStore([&](demo::DemoStore& store) {
      store.store(Stored{"reviewSubmissions", id, {{"platform", "IOS"}, {"state", "READY_FOR_REVIEW"}},
                         {{"app", demo::DemoStore::identifierObject("apps", kQuillnote)}}});
      if (holdingVersion) {
        store.store(Stored{"reviewSubmissionItems", id + "-item", {},
                           {{"reviewSubmission", demo::DemoStore::identifierObject("reviewSubmissions", id)},
                            {"appStoreVersion", demo::DemoStore::identifierObject("appStoreVersions", version)}}});
      }
    });
  }
  // The field names in step order, so one ElementsAre checks which steps exist and how they follow
  // one another.
  static std::vector<std::string> fields(const changes::ChangeSet& set) {
    std::vector<std::string> result;
    for (const auto& item : set.items) result.push_back(item.field);
    return result;
  }
  // Gives a null value both without a payload and without the member, so a comparison fails
  // instead of dereferencing nothing.
  static JSONValue member(const changes::ChangeItem& item, std::string_view name) {
    return item.payload && item.payload->find(name) ? *item.payload->find(name) : JSONValue();
  }

  TappedDemo demo = tappedDemo();
  // Read from the client in `demo`, which must stay declared above it: members are initialized in
  // declaration order.
  const std::string keyID = demo.client->credentials().keyID;
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
};

// Follows one submission all the way: planned, applied, read back, then planned again on the
// changed server.
TEST_F(SubmitTest, APreparedVersionIsSubmittedThroughANewSubmission) {
  // A category asked while the app has one adds no step.
  const Submit::Plan planned = plan({.category = "6014"});
  ASSERT_TRUE(planned.changeSet) << planned.refusal.value_or("");
  EXPECT_FALSE(planned.refusal);
  EXPECT_FALSE(planned.report.preflightOnly);
  EXPECT_FALSE(planned.report.submissionID);
  const changes::ChangeSet& set = *planned.changeSet;
  EXPECT_EQ(set.command, "submit");
  EXPECT_EQ(set.version, "2.5");
  EXPECT_EQ(set.versionID, versionID());
  EXPECT_EQ(set.state, "PREPARE_FOR_SUBMISSION");
  EXPECT_THAT(fields(set), ElementsAre("review submission", "add version", "submitted"));
  // The submission has no ID while planning. The first step names its result "submission", and the
  // later steps refer to it as $output:submission, in a body and in a path, so the names must
  // match exactly.
  EXPECT_EQ(member(set.items[0], "output"), JSONValue("submission"));
  EXPECT_EQ(*member(set.items[1], "body").find("data")->find("relationships")->find("reviewSubmission"),
            JSONValue::parse(R"({"data":{"type":"reviewSubmissions","id":"$output:submission"}})"));
  EXPECT_EQ(member(set.items[2], "path"), JSONValue("/v1/reviewSubmissions/$output:submission"));
  EXPECT_EQ(*member(set.items[2], "verify").find("negate"), JSONValue(true));
  // Both the step that adds the version and the one that submits it are tied to the build the
  // readiness run reported, read through the version's build relationship.
  const JSONValue buildCheck = JSONValue::parse(R"({"path":"/v1/appStoreVersions/)" + versionID() +
                                                R"(/relationships/build","pointer":"data.id","equals":")" +
                                                *planned.report.buildID + R"("})");
  EXPECT_EQ(member(set.items[1], "precondition"), buildCheck);
  EXPECT_EQ(member(set.items[2], "precondition"), buildCheck);

  const changes::ApplyReport report = apply(set);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // the empty list of a clean report.
  EXPECT_TRUE(report.isClean()) << report.problemLines().front();
  EXPECT_EQ(report.applied.size(), 3u);
  // After applying, the outputs hold the real ID behind the placeholder; at() throws if the first
  // step left none.
  const Submit::States states = Submit::readStates(*demo.client, versionID(), report.outputs.at("submission"), {});
  EXPECT_EQ(states.submission, "WAITING_FOR_REVIEW");
  EXPECT_EQ(states.version, "WAITING_FOR_REVIEW");

  // Submitted: nothing is left to submit.
  const Submit::Plan after = plan();
  EXPECT_TRUE(after.report.nothingToSubmit);
  EXPECT_FALSE(after.changeSet);
  EXPECT_FALSE(after.refusal);
}

TEST_F(SubmitTest, RefusalsAreReturnedInThePlan) {
  EXPECT_FALSE(plan({}, "6741000104").refusal);  // nothing to submit

  // Two separate gaps are made, an empty contact phone and empty descriptions, so the refusal has
  // to join two blockers with a comma.
  edit("appStoreReviewDetails", [](const Stored&) { return true; }, [](Stored& d) { d.attributes["contactPhone"] = ""; });
  edit("appStoreVersionLocalizations", [](const Stored&) { return true; },
       [](Stored& l) { l.attributes["description"] = ""; });
  Submit::Plan refused = plan();
  EXPECT_EQ(refused.refusal, "not ready: review contact, localization content");
  EXPECT_FALSE(refused.changeSet);
}

TEST_F(SubmitTest, PendingProductsRefuseUnlessIgnored) {
  // Products of two resource types are set waiting, and the single count in the refusal is
  // expected to be 2.
  edit("inAppPurchases", [](const Stored&) { return true; }, [](Stored& p) { p.attributes["state"] = "READY_TO_SUBMIT"; });
  edit("subscriptions", [](const Stored& s) { return s.id == "6741000211"; },
       [](Stored& p) { p.attributes["state"] = "READY_TO_SUBMIT"; });
  const Submit::Plan refused = plan();
  EXPECT_THAT(refused.refusal.value_or(""),
              StartsWith("2 product(s) sit at READY_TO_SUBMIT, and this submit does not add products to the review "
                         "submission. Submitting now means Apple reviews the app without them"));
  EXPECT_FALSE(refused.changeSet);
  // The server is unchanged since the refused plan, so the option alone makes the difference.
  EXPECT_TRUE(plan({.ignoreIAP = true}).changeSet);
}

// Covers both kinds of open submission: one that already holds the version, where submitting is
// the one step left, and one that is empty, where the version must be added first.
TEST_F(SubmitTest, AnOpenSubmissionIsReused) {
  putSubmission("open1", true);
  Submit::Plan planned = plan();
  ASSERT_TRUE(planned.changeSet);
  EXPECT_EQ(planned.report.submissionID, "open1");
  EXPECT_THAT(fields(*planned.changeSet), ElementsAre("submitted"));
  EXPECT_EQ(member(planned.changeSet->items[0], "path"), JSONValue("/v1/reviewSubmissions/open1"));
  EXPECT_EQ(planned.changeSet->items[0].resourceID, "open1");

  // Removing the item leaves the submission open but empty.
  demo.server->withStore([](demo::DemoStore& store) { store.remove("reviewSubmissionItems", "open1-item"); });
  planned = plan();
  EXPECT_THAT(fields(*planned.changeSet), ElementsAre("add version", "submitted"));
  // The submission exists already, so the body carries its real ID and no $output placeholder.
  EXPECT_EQ(*member(planned.changeSet->items[0], "body").find("data")->find("relationships")->find("reviewSubmission"),
            JSONValue::parse(R"({"data":{"type":"reviewSubmissions","id":"open1"}})"));
  EXPECT_TRUE(apply(*planned.changeSet).isClean());
}

TEST_F(SubmitTest, TheCategoryAndTheBuildComeFirst) {
  // An app without a primary category, and a newer upload than the attached build.
  edit("appInfos", [](const Stored& i) { return demo::DemoStore::linksTo(i, "apps", kQuillnote); },
       [](Stored& i) { i.relationships["primaryCategory"] = JSONValue(); });
  // The build must be linked to the train numbered 2.5 to count for this version, so the train's
  // ID is looked up first. Without such a train the ID would stay empty and the link would point
  // at nothing.
  demo.server->withStore([&](demo::DemoStore& store) {
    std::string train;
    for (const Stored* release : store.list("preReleaseVersions")) {
      if (release->attributes.at("version") == JSONValue("2.5")) train = release->id;
    }
    store.store(Stored{"builds", "b251",
                       {{"version", "251"}, {"uploadedDate", "2030-01-01T00:00:00Z"}, {"processingState", "VALID"},
                        {"expired", false}, {"usesNonExemptEncryption", false}},
                       {{"app", demo::DemoStore::identifierObject("apps", kQuillnote)},
                        {"preReleaseVersion", demo::DemoStore::identifierObject("preReleaseVersions", train)}}});
  });
  const Submit::Plan planned = plan({.category = "PRODUCTIVITY"});
  ASSERT_TRUE(planned.changeSet) << planned.refusal.value_or("");
  EXPECT_EQ(planned.report.warnings.front(), "primary category reads as unset (often wrong; not a blocker)");
  // Two steps share the field name "build". Index 2 below is the second of them, after
  // primaryCategory at 0 and the first "build" at 1.
  EXPECT_THAT(fields(*planned.changeSet),
              ElementsAre("primaryCategory", "build", "build", "review submission", "add version", "submitted"));
  EXPECT_EQ(member(planned.changeSet->items[2], "wait_seconds"), JSONValue(3));

  const changes::ApplyReport report = apply(*planned.changeSet);
  EXPECT_TRUE(report.isClean()) << report.problemLines().front();
  EXPECT_EQ(report.applied.size(), 6u);
  // Reads the category back from the server, since a clean report alone does not show which
  // category was set. value() throws if the readiness run gave no app info ID.
  const auto category = demo.client->get<api::LinkageDocument>(
      client::Endpoint("/v1/appInfos/" + planned.report.appInfoID.value() + "/relationships/primaryCategory"), 30, {});
  EXPECT_EQ(category.data->id, "PRODUCTIVITY");
}

TEST_F(SubmitTest, TheBuildWaitIsBounded) {
  // The tap compares the whole decoded line, so this text also pins the query and its order. A
  // read with other parameters would pass on to the demo server and leave `reads` at 0.
  const std::string builds =
      "GET /v1/builds?filter[app]=6741000101&filter[preReleaseVersion.platform]=IOS&sort=-uploadedDate&limit=200"
      "&fields[builds]=version,uploadedDate,expired,processingState,usesNonExemptEncryption"
      "&filter[preReleaseVersion.version]=2.5";
  int reads = 0;
  demo.tap->on(builds, ScriptedAnswer(ScriptedAnswer::Handler([&](const client::HTTPRequest&, std::stop_token) {
    ++reads;
    // Reads 1 and 2 answer PROCESSING and read 3 answers VALID, so the wait pauses twice.
    JSONValue::Array list{resource("builds", "b250", {{"version", "250"},
                                                      {"processingState", reads >= 3 ? "VALID" : "PROCESSING"}})};
    return client::HTTPResponse{200, JSONValue::object({{"data", JSONValue(list)}}).serialized(), {}};
  })));
  Submit::buildFor(kQuillnote, std::nullopt, api::Platform::iOS, *demo.client, sleep.function(), {});
  EXPECT_THAT(sleep.pauses(), ElementsAre(seconds(30), seconds(30)));

  // A build that never becomes valid: 40 reads, 39 pauses, no error.
  sleep.clear();
  reads = 0;
  // The tap still lists just build 250. It turns VALID at the third read again, but its number is
  // not 999, so the wait goes on to its limit.
  Submit::buildFor(kQuillnote, "999", api::Platform::iOS, *demo.client, sleep.function(), {});
  EXPECT_EQ(reads, 40);
  EXPECT_EQ(sleep.pauses().size(), 39u);
  EXPECT_THAT(sleep.pauses(), Each(seconds(30)));

  // No editable version: nothing to wait for.
  sleep.clear();
  // Empties the recorded lines but keeps the routes, so the count below covers this one call.
  demo.tap->clear();
  Submit::buildFor("6741000104", std::nullopt, api::Platform::iOS, *demo.client, sleep.function(), {});
  // The one request goes into finding that no version is editable; no read of builds follows.
  EXPECT_EQ(demo.tap->lines().size(), 1u);
  EXPECT_TRUE(sleep.pauses().empty());
}

}  // namespace
}  // namespace cvn::release
