// Version planning: the next version string and the accepted form as tables; creating, reusing and
// renaming versions on the demo account, applied with the real applier and read back; the wait.

#include "core/release/versions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/release/testing/release_fixture.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using namespace testing;
using std::chrono::seconds;

using demo::testing::kQuillnote;  // 2.5 being prepared over a live 2.4.1
using demo::testing::kTempotap;  // only 3.2, live
using demo::testing::kLanternfish;  // 3.1 waiting for review over a live 3.0.2

TEST(VersionsTest, NextVersion) {
  // An X.Y whose last piece is 9 or more carries into the first piece, so 1.9 and 1.10 both give
  // 2.0, and 1.9223372036854775807 does too because the huge piece is dropped, not incremented. In
  // X.Y.Z only the last piece carries: 1.9.9 gives 1.10.0, not 2.0.0. One piece, or more than
  // three, gets ".1" appended. A piece that is no number counts as 0 (x.y gives x.1), while pieces
  // left unchanged keep their text, as in 01.2 to 01.3.
  const std::pair<const char*, const char*> cases[] = {
      {"1.2", "1.3"},     {"1.9", "2.0"},         {"1.10", "2.0"},     {"1.2.3", "1.2.4"},
      {"1.2.9", "1.3.0"}, {"1.9.9", "1.10.0"},    {"2", "2.1"},        {"1.2.3.4", "1.2.3.4.1"},
      {"01.2", "01.3"},   {"1..2", "1..3"},       {"x.y", "x.1"},      {"1.9223372036854775807", "2.0"},
      {"", ".1"},
      // No successor within 64 bits: no next version.
      {"9223372036854775807.9", ""},      {"1.9223372036854775807.9", ""},
      // A piece beyond 64 bits is no number at all, wherever it stands.
      {"1.10000000000000000001", ""},     {"1.9223372036854775808", ""},  {"99999999999999999999.2", ""},
      {"99999999999999999999.9", ""},     {"1.99999999999999999999.5", ""}, {"1.2.-99999999999999999999", ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so the input is printed to tell the failing
  // row.
  for (const auto& [version, next] : cases) EXPECT_EQ(Versions::nextVersion(version), next) << version;
}

TEST(VersionsTest, IsValid) {
  for (const char* valid : {"1.0", "1.0.1", "10.20.30", "01.2"}) EXPECT_TRUE(Versions::isValid(valid)) << valid;
  // The escaped entry holds Arabic-Indic digits, which are digits in Unicode but not in ASCII. The
  // text is not trimmed either, so one trailing space is enough to refuse it.
  for (const char* invalid : {"1", "1.0.1.2", "v1.0", "1.0 ", "", "1..0", "1.0.", "\u0661.\u0662", "1.-2", "+1.2"}) {
    EXPECT_FALSE(Versions::isValid(invalid)) << invalid;
  }
}

// GoogleTest builds a new fixture object for each test, so the saved change sets, tap routes and
// recorded pauses of one test do not reach the next.
class VersionsDemoTest : public ::testing::Test {
 protected:
  // The applier gets only the ID and looks the set up in the store, so saving has to come first.
  // Planning and applying use the same fixed time, which keeps the set within its 1800 s lifetime.
  changes::ApplyReport apply(const changes::ChangeSet& set) {
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, keyID, *demo.client, demo::testing::fixedNow,
                                            sleep.function(), {});
  }
  Versions::CreatePlan create(const char* app, std::optional<std::string> version = std::nullopt) {
    return Versions::planCreate(*demo.client, keyID, app, api::Platform::iOS, version, demo::testing::fixedNow, {});
  }
  std::optional<changes::ChangeSet> rename(const char* app, const std::string& version) {
    return Versions::planRename(*demo.client, keyID, app, api::Platform::iOS, version, demo::testing::fixedNow, {});
  }
  std::string refusal(const std::function<void()>& plan) {
    return cvn::testing::caughtASCError(plan).errorDescription();
  }

  TappedDemo demo = tappedDemo();
  // Initialized from `demo`, so it must stay declared after it: members are initialized in
  // declaration order.
  const std::string keyID = demo.client->credentials().keyID;
  changes::InMemoryChangeSetStore store;
  // Shared by apply() and the waits, so pauses add up across both until clear() is called.
  cvn::testing::RecordingSleep sleep;
};

TEST_F(VersionsDemoTest, TheNextVersionIsCreatedOnceTheNewestIsLive) {
  const Versions::CreatePlan plan = create(kTempotap);
  EXPECT_EQ(plan.version, "3.3");
  EXPECT_EQ(plan.current, "3.2");
  EXPECT_EQ(plan.currentState, "READY_FOR_DISTRIBUTION");
  EXPECT_FALSE(plan.reused);
  ASSERT_TRUE(plan.changeSet);
  const changes::ChangeSet& set = *plan.changeSet;
  EXPECT_EQ(set.command, "create-version");
  EXPECT_EQ(set.version, "3.3");
  // The version does not exist until the set is applied, so there is no ID to record yet.
  EXPECT_FALSE(set.versionID);
  EXPECT_EQ(set.expires - set.created, seconds(1800));
  ASSERT_EQ(set.items.size(), 1u);
  EXPECT_EQ(set.items[0].oldValue, "3.2");
  EXPECT_EQ(set.items[0].newValue, "3.3");
  // The query filters on the new version string, so the first element of "data" can only be the
  // version just created, and the pointer can name index 0.
  EXPECT_EQ(*set.items[0].payload->find("verify"),
            JSONValue::parse(R"({"path":"/v1/apps/6741000104/appStoreVersions","query":[["filter[platform]","IOS"],)"
                             R"(["filter[versionString]","3.3"]],"pointer":"data.0.attributes.versionString",)"
                             R"("equals":"3.3"})"));

  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // the empty list of a clean report.
  const changes::ApplyReport report = apply(set);
  EXPECT_TRUE(report.isClean()) << report.problemLines().front();
  EXPECT_EQ(report.applied.size(), 1u);
  EXPECT_TRUE(report.outputs.contains("version_id"));
  EXPECT_TRUE(Versions::waitForVersion(*demo.client, kTempotap, api::Platform::iOS, "3.3", 3, sleep.function(), {}));
  // The first of the three allowed reads already finds 3.3. The record also covers the apply
  // above, which therefore did not pause either.
  EXPECT_TRUE(sleep.pauses().empty());

  // Now the newest is 3.3, being prepared: it is reused, whatever string is asked.
  const Versions::CreatePlan again = create(kTempotap, "4.0");
  EXPECT_FALSE(again.changeSet);
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.version, "3.3");
  EXPECT_EQ(again.currentState, "PREPARE_FOR_SUBMISSION");
}

TEST_F(VersionsDemoTest, CreationRefusals) {
  EXPECT_EQ(refusal([&] { create(kTempotap, "3.2"); }), "Version 3.2 already exists");
  EXPECT_EQ(refusal([&] { create(kTempotap, "3.3 beta"); }),
            "Invalid version 3.3 beta. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)");
  EXPECT_EQ(refusal([&] { Versions::planCreate(*demo.client, keyID, kTempotap, api::Platform::tvOS, std::nullopt,
                                               demo::testing::fixedNow, {}); }),
            "No TV_OS versions on app 6741000104; create the first one in App Store Connect");
  // A newest version whose next string does not fit 64 bits has no default.
  demo.tap->on("GET /v1/apps/6741000104/appStoreVersions",
               listAnswer({resource("appStoreVersions", "v9",
                                    {{"versionString", "9223372036854775807.9"},
                                     {"appStoreState", "READY_FOR_SALE"}})}));
  // The route has no query, so it answers the version list whatever the filters are, and it stays
  // in place for the rest of this test. The refusal quotes the newest version, since the default
  // that could not be made is empty text.
  EXPECT_EQ(refusal([&] { create(kTempotap); }),
            "Invalid version 9223372036854775807.9. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)");
}

TEST_F(VersionsDemoTest, TheVersionBeingPreparedIsRenamed) {
  const std::optional<changes::ChangeSet> set = rename(kQuillnote, "2.6");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->command, "set-version");
  // The set carries the string the version has before the rename; the new one appears only in the
  // item.
  EXPECT_EQ(set->version, "2.5");
  EXPECT_EQ(set->state, "PREPARE_FOR_SUBMISSION");
  ASSERT_EQ(set->items.size(), 1u);
  const changes::ChangeItem& item = set->items[0];
  EXPECT_EQ(item.action, "update");
  EXPECT_EQ(item.resourceType, "appStoreVersions");
  EXPECT_EQ(item.resourceID, set->versionID);
  EXPECT_EQ(item.oldValue, "2.5");
  EXPECT_EQ(item.newValue, "2.6");
  EXPECT_FALSE(item.payload);
  EXPECT_TRUE(apply(*set).isClean());
  EXPECT_TRUE(Versions::waitForVersion(*demo.client, kQuillnote, api::Platform::iOS, "2.6", 1, sleep.function(), {}));

  EXPECT_FALSE(rename(kQuillnote, "2.6"));  // its own string: nothing to do
  // An equal string is settled before the state is looked at; otherwise this live version would be
  // refused like the 3.3 request below.
  EXPECT_FALSE(rename(kTempotap, "3.2"));   // even when live
  EXPECT_EQ(refusal([&] { rename(kQuillnote, "2.4.1"); }), "Version 2.4.1 already exists");
  EXPECT_EQ(refusal([&] { rename(kTempotap, "3.3"); }),
            "Latest version 3.2 is READY_FOR_DISTRIBUTION; only a version still being prepared can be renamed "
            "(use create-version to start a new one)");
  // Matching the end of the text proves that the create-version hint is left out for a version
  // that is not live.
  EXPECT_THAT(refusal([&] { rename(kLanternfish, "3.2"); }), EndsWith("is WAITING_FOR_REVIEW; only a version still "
                                                                      "being prepared can be renamed"));
  // Emptying the record first lets the last check show that a malformed string is refused before
  // any request is sent.
  demo.tap->clear();
  EXPECT_EQ(refusal([&] { rename(kQuillnote, "2"); }), "Invalid version 2. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)");
  EXPECT_TRUE(demo.tap->lines().empty());
}

TEST_F(VersionsDemoTest, TheWaitReadsUntilTheStringShowsUp) {
  int reads = 0;
  demo.tap->on("GET /v1/apps/6741000101/appStoreVersions",
               ScriptedAnswer(ScriptedAnswer::Handler([&](const client::HTTPRequest&, std::stop_token) {
                 // The first read reports 2.9 and every later one 3.0, so 4.0 never shows up.
                 ++reads;
                 JSONValue::Array versions{resource("appStoreVersions", "v1",
                                                    {{"versionString", reads >= 2 ? "3.0" : "2.9"},
                                                     {"createdDate", "2027-01-01T00:00:00Z"}})};
                 return client::HTTPResponse{200, JSONValue::object({{"data", JSONValue(versions)}}).serialized(), {}};
               })));
  EXPECT_TRUE(Versions::waitForVersion(*demo.client, kQuillnote, api::Platform::iOS, "3.0", 3, sleep.function(), {}));
  EXPECT_THAT(sleep.pauses(), ElementsAre(seconds(2)));
  sleep.clear();
  EXPECT_FALSE(Versions::waitForVersion(*demo.client, kQuillnote, api::Platform::iOS, "4.0", 3, sleep.function(), {}));
  // Three reads have two pauses between them; there is none after the last failed read.
  EXPECT_THAT(sleep.pauses(), ElementsAre(seconds(2), seconds(2)));
  EXPECT_FALSE(Versions::waitForVersion(*demo.client, kQuillnote, api::Platform::iOS, "4.0", 0, sleep.function(), {}));
  // Two reads until 3.0 appeared, three for 4.0, and one for the call with 0 attempts, which
  // counts as 1.
  EXPECT_EQ(reads, 6);
}

}  // namespace
}  // namespace cvn::release
