// Build attachment: the detach and attach steps as a table, the plan on the demo account applied
// with the real applier and read back, and the refusals with their texts.

#include "core/release/build_attach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/release/preflight_reads.h"
#include "core/release/testing/release_fixture.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using namespace testing;
using Stored = demo::DemoStore::Stored;

using demo::testing::kQuillnote;

// An item without a payload gives JSON null, so a comparison with the expected request fails in
// the ordinary way.
JSONValue request(const changes::ChangeItem& item) { return item.payload.value_or(JSONValue()); }

TEST(BuildAttachItemTest, DetachThenAttachWithAWait) {
  // The wanted build is the attached one, so there is nothing to do.
  EXPECT_TRUE(BuildAttach::item("v1", "abc", "42", "abc").empty());

  const auto attachOnly = BuildAttach::item("v1", "abc", "42", std::nullopt);
  ASSERT_EQ(attachOnly.size(), 1u);
  EXPECT_FALSE(attachOnly[0].oldValue);
  EXPECT_EQ(attachOnly[0].newValue, "42 (abc)");
  // The whole request is compared, which also shows what is left out: there is no wait_seconds key
  // without a detach, while "equals":null is written explicitly, since it is the value to compare
  // with.
  EXPECT_EQ(request(attachOnly[0]),
            JSONValue::parse(R"({"method":"PATCH","path":"/v1/appStoreVersions/v1/relationships/build",)"
                             R"("body":{"data":{"type":"builds","id":"abc"}},)"
                             R"("precondition":{"path":"/v1/appStoreVersions/v1/relationships/build",)"
                             R"("pointer":"data.id","equals":null},)"
                             R"("verify":{"path":"/v1/appStoreVersions/v1/relationships/build",)"
                             R"("pointer":"data.id","equals":"abc"}})"));

  const auto both = BuildAttach::item("v1", "abc", "42", "old");
  ASSERT_EQ(both.size(), 2u);
  // The first step is the detach: its old value is the attached build and it has no new value. Its
  // checks expect "old" before the PATCH and null after it.
  EXPECT_EQ(both[0].oldValue, "old");
  EXPECT_FALSE(both[0].newValue);
  EXPECT_EQ(*request(both[0]).find("body"), JSONValue::parse(R"({"data":null})"));
  EXPECT_EQ(*request(both[0]).find("precondition")->find("equals"), JSONValue("old"));
  EXPECT_EQ(*request(both[0]).find("verify")->find("equals"), JSONValue());
  // The attach also names the build that was there at planning time, not the empty link that the
  // detach leaves.
  EXPECT_EQ(both[1].oldValue, "old");
  EXPECT_EQ(*request(both[1]).find("wait_seconds"), JSONValue(3));
}

// Plans against the demo account and supplies what applying a plan needs: a change set store held
// in memory and a sleep function whose pauses can be read back.
class BuildAttachDemoTest : public ::testing::Test {
 protected:
  BuildAttach::Plan plan(const std::string& build) {
    return BuildAttach::plan(*demo.client, keyID, kQuillnote, api::Platform::iOS, build, demo::testing::fixedNow, {});
  }
  // Returns the error's text, so that a test can compare the full wording of a refusal.
  std::string refusal(const std::string& build) {
    return cvn::testing::caughtASCError([&] { plan(build); }).errorDescription();
  }
  // A new upload to Quillnote's 2.5 train.
  void upload(const std::string& id, const std::string& number) {
    demo.server->withStore([&](demo::DemoStore& store) {
      // Builds are looked up through their train, so the new one must be linked to the ID of the
      // 2.5 train or plan() would not find it. The build is not linked to any App Store version
      // here, which leaves the attached build as it was.
      std::string train;
      for (const Stored* release : store.list("preReleaseVersions")) {
        if (release->attributes.at("version") == JSONValue("2.5")) train = release->id;
      }
      store.store(Stored{"builds", id,
                         {{"version", number}, {"uploadedDate", "2030-01-01T00:00:00Z"}, {"processingState", "VALID"},
                          {"expired", false}},
                         {{"app", demo::DemoStore::identifierObject("apps", kQuillnote)},
                          {"preReleaseVersion", demo::DemoStore::identifierObject("preReleaseVersions", train)}}});
    });
  }

  // Must stay declared before keyID, because members are initialised in declaration order and
  // keyID is read from this client.
  TappedDemo demo = tappedDemo();
  const std::string keyID = demo.client->credentials().keyID;
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
};

TEST_F(BuildAttachDemoTest, AnAttachedBuildNeedsNothing) {
  // Build 250 is the one the demo account has attached to version 2.5.
  const BuildAttach::Plan attached = plan("250");
  EXPECT_TRUE(attached.alreadyAttached());
  EXPECT_TRUE(attached.changeSet.items.empty());
  EXPECT_EQ(attached.changeSet.command, "attach-build");
  EXPECT_EQ(attached.version, "2.5");
  EXPECT_EQ(attached.train, "2.5");
  EXPECT_EQ(attached.buildState, "VALID");
}

// Goes the whole way: upload, plan, save, apply, then read the link back from the demo server.
TEST_F(BuildAttachDemoTest, ANewerBuildReplacesTheAttachedOne) {
  upload("b251", "251");
  const BuildAttach::Plan planned = plan("251");
  EXPECT_FALSE(planned.alreadyAttached());
  EXPECT_EQ(planned.changeSet.state, "PREPARE_FOR_SUBMISSION");
  ASSERT_EQ(planned.changeSet.items.size(), 2u);
  // The detach is the first item, so its old value must be the very build that the plan reported
  // as attached.
  EXPECT_EQ(planned.changeSet.items[0].oldValue, planned.currentlyAttached);

  // The applier is given only the change set's ID and the store, so the plan has to be saved
  // before it is applied.
  store.save(planned.changeSet);
  const changes::ApplyReport report = changes::ChangeSetApplier::apply(
      planned.changeSet.id, store, keyID, *demo.client, demo::testing::fixedNow, sleep.function(), {});
  EXPECT_TRUE(report.isClean());
  EXPECT_EQ(report.applied.size(), 2u);
  // There are two steps but a single pause: the 3 seconds belong to the attach that follows a
  // detach, and the detach has none.
  EXPECT_THAT(sleep.pauses(), ElementsAre(std::chrono::seconds(3)));
  const auto build = Preflight::versionBuild(*demo.client, planned.versionID, {});
  ASSERT_TRUE(build.data);
  EXPECT_EQ(build.data->id, "b251");
}

TEST_F(BuildAttachDemoTest, Refusals) {
  EXPECT_EQ(refusal("042"),
            "Build 042 not found in the 2.5 train (App Store version 2.5); a fresh upload takes about 3 minutes to "
            "appear");
  // This app has no version in flight in the demo account, so plan() refuses before it looks for
  // builds and the build number "1" plays no part. The platform appears in the text as its API
  // value, IOS.
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              BuildAttach::plan(*demo.client, keyID, "6741000104", api::Platform::iOS, "1", demo::testing::fixedNow,
                                {});
            }).errorDescription(),
            "No IOS version that accepts a build (it must be being prepared or rejected)");

  // An INVALID_BINARY version is passed over; builds found under the train 123 name it.
  demo.tap->on("GET /v1/apps/6741000101/appStoreVersions",
               listAnswer({resource("appStoreVersions", "new", {{"versionString", "1.2.4"},
                                                                 {"appStoreState", "INVALID_BINARY"},
                                                                 {"createdDate", "2027-02-01T00:00:00Z"}}),
                           resource("appStoreVersions", "old", {{"versionString", "1.2.3"},
                                                                 {"appVersionState", "PREPARE_FOR_SUBMISSION"},
                                                                 {"createdDate", "2027-01-01T00:00:00Z"}})}));
  // The version filter comes last in the query, so the request for each train candidate is this
  // text with the candidate appended.
  const std::string builds =
      "GET /v1/builds?filter[app]=6741000101&filter[preReleaseVersion.platform]=IOS&sort=-uploadedDate&limit=200"
      "&fields[builds]=version,uploadedDate,expired,processingState,usesNonExemptEncryption"
      "&filter[preReleaseVersion.version]=";
  // Version 1.2.3 has the candidates 1.2.3, then 1*100 + 2*10 + 3 = 123, then 1*100000 + 2*10000 =
  // 120000. The first answer is empty and the second has build 7, so the search ends at 123 and
  // the third needs no script yet.
  demo.tap->on(builds + "1.2.3", listAnswer({}));
  demo.tap->on(builds + "123", listAnswer({resource("builds", "b7", {{"version", "7"}})}));
  EXPECT_EQ(refusal("8"),
            "Build 8 not found in the 123 train (App Store version 1.2.3); a fresh upload takes about 3 minutes to "
            "appear");
  // With 123 now empty as well, the search goes on to 120000, which must be scripted too. No train
  // matches, so the refusal falls back to the version string.
  demo.tap->on(builds + "123", listAnswer({}));
  demo.tap->on(builds + "120000", listAnswer({}));
  EXPECT_EQ(refusal("8"),
            "Build 8 not found in the 1.2.3 train (App Store version 1.2.3); a fresh upload takes about 3 minutes to "
            "appear");
}

}  // namespace
}  // namespace cvn::release
