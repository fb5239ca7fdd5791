// App status across the demo account: status rows in app order (and the first failure in that
// order), apps found in states with normalising, failures per state and the text sort, and the
// required listing fields.

#include "core/release/app_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include "core/api/encoding.h"
#include "core/release/testing/release_fixture.h"
#include "testing/caught_asc_error.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace testing;
using Stored = demo::DemoStore::Stored;

// gtest builds a new fixture object for each test, so tappedDemo() runs again each time and every
// test scripts its own answers on the tap and makes its own edits to the demo store.
class AppStatusTest : public ::testing::Test {
 protected:
  TappedDemo demo = tappedDemo();
};

// Runs against the demo account with nothing scripted. The row indexes used below rest on the
// order of the name list: 3 is Lanternfish, 5 is Quillnote and 6 is Tempotap.
TEST_F(AppStatusTest, RowsNameTheLiveAndTheInFlightVersionInAppOrder) {
  const std::vector<AppStatusRow> rows = AppStatus::rows(*demo.client, api::Platform::iOS, {});
  ASSERT_EQ(rows.size(), 8u);
  std::vector<std::string> names;
  for (const AppStatusRow& row : rows) names.push_back(row.name);
  EXPECT_THAT(names, ElementsAre("Brightloaf", "Driftwood", "Fernly", "Lanternfish", "Ledgerly", "Quillnote",
                                 "Tempotap", "Tidewatch"));
  EXPECT_EQ(rows[3], (AppStatusRow{"6741000105", "Lanternfish", "3.0.2", "3.1 WAITING_FOR_REVIEW"}));
  EXPECT_EQ(rows[5], (AppStatusRow{"6741000101", "Quillnote", "2.4.1", "2.5 PREPARE_FOR_SUBMISSION"}));
  // Tempotap has a live version and nothing in flight. Comparing the encoded text pins that an
  // empty inflight is still written out, and pins the order of the keys.
  EXPECT_EQ(api::encode(rows[6]).compact(), R"({"id":"6741000104","name":"Tempotap","live":"3.2","inflight":""})");
  // The recorded request line is compared whole, so changing the limit of 10, or the order or
  // choice of the fields, breaks this check even when the rows stay right.
  EXPECT_THAT(demo.tap->lines(),
              ::testing::Contains("GET /v1/apps/6741000101/appStoreVersions?filter[platform]=IOS&limit=10&"
                                  "fields[appStoreVersions]=versionString,appStoreState,appVersionState,createdDate"));
}

TEST_F(AppStatusTest, ARowWithoutVersionStringsOrStates) {
  // Version a is the newest and has a state but no version string, b has a version string but no
  // state, and c has two states that disagree.
  demo.tap->on("GET /v1/apps/6741000101/appStoreVersions",
               listAnswer({resource("appStoreVersions", "a", {{"appStoreState", "IN_REVIEW"},
                                                              {"createdDate", "2027-01-02T00:00:00Z"}}),
                           resource("appStoreVersions", "b", {{"versionString", "9.9"}}),
                           resource("appStoreVersions", "c", {{"versionString", "1.0"},
                                                              {"appStoreState", "READY_FOR_SALE"},
                                                              {"appVersionState", "PROCESSING_FOR_DISTRIBUTION"},
                                                              {"createdDate", "2027-01-01T00:00:00Z"}})}));
  const std::vector<AppStatusRow> rows = AppStatus::rows(*demo.client, api::Platform::iOS, {});
  // The "?" stands in for the version string that a lacks. The live column stays empty: b has no
  // state to count as live, and c is not taken as live on its READY_FOR_SALE because its
  // appVersionState says otherwise.
  EXPECT_EQ(rows[5], (AppStatusRow{"6741000101", "Quillnote", "", "? IN_REVIEW"}));
}

// inFlight() needs no client, so this is a plain TEST. It has a suite name of its own because
// gtest does not let TEST and TEST_F share one suite.
TEST(AppStatusInFlight, IsTheRowsVersionAndStateWords) {
  struct Case {
    std::string inflight;
    std::optional<AppStatus::InFlight> expected;
  };
  // The third case has leading, doubled and trailing spaces. Splitting it gives blank words around
  // 3.0 and IN_REVIEW, and only those two words may count. A single space holds no word at all, so
  // it must give the same nullopt as the empty string.
  const Case cases[] = {
      {"1.0 IN_REVIEW", AppStatus::InFlight{"1.0", "IN_REVIEW"}},
      {"? IN_REVIEW", AppStatus::InFlight{"?", "IN_REVIEW"}},
      {"  3.0  IN_REVIEW ", AppStatus::InFlight{"3.0", "IN_REVIEW"}},
      {"", std::nullopt},
      {" ", std::nullopt},
  };
  for (const Case& c : cases) {
    // The text is streamed into the failure message because the loop would not otherwise show
    // which case failed.
    EXPECT_EQ(AppStatus::inFlight(AppStatusRow{"1", "App", "", c.inflight}), c.expected) << c.inflight;
  }
}

TEST_F(AppStatusTest, TheFirstFailingAppInAppOrderFailsTheRead) {
  // The later app is scripted first and the two errors have different statuses, so the status
  // alone tells which app's failure came through. As the reads overlap, reporting whichever
  // failure finished first could give 403 instead.
  demo.tap->on("GET /v1/apps/6741000104/appStoreVersions", ScriptedAnswer::apiError(403, "FORBIDDEN", "Tempotap"));
  demo.tap->on("GET /v1/apps/6741000103/appStoreVersions", ScriptedAnswer::apiError(409, "CONFLICT", "Fernly"));
  const api::ASCError error = cvn::testing::caughtASCError([&] { AppStatus::rows(*demo.client, api::Platform::iOS, {}); });
  EXPECT_EQ(error.status(), 409);  // Fernly comes before Tempotap
}

// Running out of memory is no failed app: the read ends with it, not with a network error.
TEST_F(AppStatusTest, RunningOutOfMemoryEndsTheRead) {
  // This answer is a callback that throws instead of returning a response, so the exception starts
  // inside the request for one app while the other apps are still to be read normally.
  demo.tap->on("GET /v1/apps/6741000103/appStoreVersions",
               ScriptedAnswer([](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
                 throw std::bad_alloc();
               }));
  EXPECT_THROW(AppStatus::rows(*demo.client, api::Platform::iOS, {}), std::bad_alloc);
}

TEST_F(AppStatusTest, AppsInStates) {
  // The first entry loses its space and tab and is upper-cased, and the empty one is dropped,
  // which leaves a single state to ask for. Nothing failed, so the last member is empty.
  EXPECT_EQ(AppStatus::appsInStates({" waiting_for_review\t", ""}, *demo.client, {}),
            (StatesReport{{"WAITING_FOR_REVIEW"}, {{"6741000105", "Lanternfish", "WAITING_FOR_REVIEW"}}, {}}));
  // With no states given at all, the default state is asked for and also reported in `states`.
  EXPECT_EQ(AppStatus::appsInStates({}, *demo.client, {}).states, std::vector<std::string>{"WAITING_FOR_REVIEW"});

  // The two scripted keys differ only in the state at their end, so each state's read gets its own
  // answer. They use the upper-cased names, which the lower-case input below must turn into.
  demo.tap->on("GET /v1/apps?limit=200&fields[apps]=name&filter[appStoreVersions.appStoreState]=BOGUS",
               ScriptedAnswer::apiError(400, "PARAMETER_ERROR.INVALID", "bad state"));
  // App 10 has no name and app 11 has no attributes at all; both must come out with "?" as their
  // name.
  demo.tap->on("GET /v1/apps?limit=200&fields[apps]=name&filter[appStoreVersions.appStoreState]=IN_REVIEW",
               listAnswer({resource("apps", "9", {{"name", "Nine"}}), resource("apps", "10", {}),
                           JSONValue::object({{"type", "apps"}, {"id", "11"}})}));
  // The failing state is given first, so the matches below also show that the read goes on to the
  // next state after an error.
  const StatesReport report = AppStatus::appsInStates({"bogus", "in_review"}, *demo.client, {});
  EXPECT_EQ(report.states, (std::vector<std::string>{"BOGUS", "IN_REVIEW"}));
  // IDs sort as text, not as numbers, so "10" and "11" come before "9", although the answer lists
  // 9 first.
  EXPECT_EQ(report.apps, (std::vector<StateMatch>{{"10", "?", "IN_REVIEW"}, {"11", "?", "IN_REVIEW"},
                                                  {"9", "Nine", "IN_REVIEW"}}));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_THAT(report.failed.at("BOGUS"), ::testing::HasSubstr("bad state"));
  EXPECT_THAT(api::encode(report).compact(), StartsWith(R"({"states":["BOGUS","IN_REVIEW"],"apps":[{"id":"10",)"));
}

TEST_F(AppStatusTest, RequiredFields) {
  // The demo's newest iOS version of this app has all nine fields filled, so this result also
  // fixes the labels and their order.
  const FieldVerification complete = AppStatus::verifyFields("6741000101", api::Platform::iOS, *demo.client, {});
  EXPECT_THAT(complete.missing, IsEmpty());
  EXPECT_THAT(complete.present,
              ElementsAre("Primary category", "App name", "Subtitle", "Privacy Policy URL", "Version string",
                          "Copyright", "Description", "Keywords", "Support URL"));

  // A blank field is missing; without app infos their four labels give way to the record's.
  demo.server->withStore([](demo::DemoStore& store) {
    for (const Stored* version : store.list("appStoreVersions")) {
      // Only version 2.5 is changed, as verifyFields() looks at the newest version. The stored
      // record is reached through a const pointer, so a copy is edited and stored under the same
      // ID.
      if (version->attributes.at("versionString") != JSONValue("2.5")) continue;
      Stored blank = *version;
      blank.attributes["copyright"] = " \n ";
      store.store(std::move(blank));
    }
  });
  demo.tap->on("GET /v1/apps/6741000101/appInfos", listAnswer({}));
  const FieldVerification partial = AppStatus::verifyFields("6741000101", api::Platform::iOS, *demo.client, {});
  EXPECT_THAT(partial.missing, ElementsAre("appInfo record", "Copyright"));
  EXPECT_THAT(partial.present, ElementsAre("Version string", "Description", "Keywords", "Support URL"));

  // The empty appInfos answer is still scripted and the app has no tvOS version, so both records
  // are missing and no single field is listed. The encoded text shows that an empty list is
  // written as [], not left out.
  const FieldVerification none = AppStatus::verifyFields("6741000101", api::Platform::tvOS, *demo.client, {});
  EXPECT_THAT(none.missing, ElementsAre("appInfo record", "appStoreVersion record"));
  EXPECT_EQ(api::encode(none).compact(),
            R"({"app_id":"6741000101","missing":["appInfo record","appStoreVersion record"],"present":[]})");
}

}  // namespace
}  // namespace cvn::release
