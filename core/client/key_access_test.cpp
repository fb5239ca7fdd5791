/*
 * Tests KeyAccess::check() against scripted answers, then the JSON form and refusalReason()
 * directly. The fixture gives the main key and the reports key a transport each, so the recorded
 * request lines show which key made which read and in what order. Expected lines are built through
 * Endpoint, the same way the requests are, and compared as whole strings. The JSON tests need no
 * client and work on values built by hand.
 */
#include "core/client/key_access.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/api/asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using api::ASCError;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;
using State = KeyAccess::State;
using Case = KeyAccess::State::Case;
using namespace std::chrono;

std::string lineOf(const Endpoint& endpoint) {
  const std::string url = endpoint.url();
  return "GET " + url.substr(url.find('/', std::string("https://").size()));
}

// These lines must match the probes' paths and query parameters exactly; 6400 is the app ID that
// kOneApp answers with.
const std::string kApps = lineOf(Endpoint("/v1/apps", {{"limit", "1"}, {"fields[apps]", "name"}}));
const std::string kReviews = lineOf(Endpoint("/v1/apps/6400/customerReviews", {{"limit", "1"}}));
const std::string kAnalytics = lineOf(Endpoint("/v1/apps/6400/analyticsReportRequests", {{"limit", "1"}}));
// Spells out the parameters by hand instead of calling Endpoint::salesReport(), so a change in
// what that function asks for makes the tests fail.
std::string salesLine(const std::string& vendor) {
  // The clock's moment is 2023-11-14T22:13:20Z; the report date is three UTC days earlier.
  return lineOf(Endpoint("/v1/salesReports", {{"filter[frequency]", "DAILY"},
                                              {"filter[reportDate]", "2023-11-11"},
                                              {"filter[reportSubType]", "SUMMARY"},
                                              {"filter[reportType]", "SALES"},
                                              {"filter[vendorNumber]", vendor}}));
}
const std::string kOneApp = R"({"data":[{"id":"6400","type":"apps","attributes":{"name":"Corvane"}}]})";
// Also serves as the body of successful reviews and analytics reads, as those probes do not look
// at what they receive.
const std::string kNoApps = R"({"data":[]})";

std::vector<std::string> idsOf(const KeyAccess& access) {
  std::vector<std::string> ids;
  for (const auto& a : access.areas) ids.push_back(a.id);
  return ids;
}
// The reference points into `access`, which must outlive it. A missing area throws and so fails
// the test, instead of comparing against some default state.
const KeyAccess::Area& areaOf(const KeyAccess& access, const std::string& id) {
  for (const auto& a : access.areas) {
    if (a.id == id) return a;
  }
  throw std::runtime_error("no area " + id);
}

// Members are initialised in the order they are declared, so the transports and the clock have to
// stand before the clients that are built from them.
class KeyAccessTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::shared_ptr<ScriptedTransport> reportsTransport_ = std::make_shared<ScriptedTransport>();
  testing::ManualClock clock_;
  ASCClient client_{{"ISSUER", "MAIN", testing::makeP256PrivateKeyPEM()}, transport_, RetryPolicy::immediate(),
                    clock_.function()};
  ASCClient reportsClient_{{"ISSUER", "REPORTS", testing::makeP256PrivateKeyPEM()}, reportsTransport_,
                           RetryPolicy::immediate(), clock_.function()};

  KeyAccess check(const std::optional<std::string>& vendor, bool withReportsKey = false) {
    // The reports key ID is passed together with the reports client or not at all. The empty stop
    // token can never ask for a stop, so cancellation has to come from a scripted answer.
    return KeyAccess::check(client_, withReportsKey ? &reportsClient_ : nullptr,
                            withReportsKey ? std::optional<std::string>("REPORTS") : std::nullopt, vendor,
                            clock_.now(), {});
  }
};

// A vendor number is given, so the single recorded request shows that the sales read was skipped
// because of the refusal and not for want of a number.
TEST_F(KeyAccessTest, RefusedAppsReadEndsTheCheck) {
  transport_->on(kApps, ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  const auto access = check(std::string("123"));
  EXPECT_EQ(idsOf(access), std::vector<std::string>{"apps"});
  EXPECT_EQ(access.areas[0].state, State::unavailable("this key cannot read it; it needs an active key."));
  EXPECT_EQ(access.problemLines(), std::vector<std::string>{"Apps and metadata: this key cannot read it; it needs an "
                                                            "active key. Without it: nothing works."});
  EXPECT_EQ(transport_->requestLines(), std::vector<std::string>{kApps});
  EXPECT_EQ(access.checked, clock_.now());
}

// The client turns every 401 into `unauthorized`; a revoked key must still read as refused.
TEST_F(KeyAccessTest, RevokedKeyIsARefusalNotAnUnknown) {
  transport_->on(kApps, ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "revoked"));
  const auto access = check(std::string("123"));
  EXPECT_EQ(access.areas.at(0).state, State::unavailable("this key cannot read it; it needs an active key."));
  // A refusal is a decided outcome: the result counts as complete and the problem is listed.
  EXPECT_TRUE(access.isComplete());
  EXPECT_EQ(access.problemLines().size(), 1u);
}

// Without an app ID there is no path for the reviews and analytics reads, so both areas are
// missing from the result, while sales depends on the vendor number alone.
TEST_F(KeyAccessTest, AccountWithoutAppsProbesAppsAndSalesOnly) {
  transport_->on(kApps, ScriptedAnswer::status(200, kNoApps));
  transport_->on(salesLine("8901"), ScriptedAnswer::apiError(404, "NOT_FOUND", "no report"));
  const auto access = check(std::string(" \t8901 "));
  EXPECT_EQ(idsOf(access), (std::vector<std::string>{"apps", "sales"}));
  EXPECT_EQ(areaOf(access, "sales").state, State::available()) << "404 proves access";
  // The vendor number was passed as " \t8901 ", so this line also shows that it was trimmed before
  // it went into the query.
  EXPECT_EQ(transport_->requestLines(), (std::vector<std::string>{kApps, salesLine("8901")}));
  EXPECT_EQ(transport_->requests().back().headers.at("Accept"), "application/a-gzip");
  EXPECT_TRUE(access.problemLines().empty());
  EXPECT_EQ(access.reportsKeyID, std::nullopt);
}

// Spaces and tabs alone must behave just like no number at all. The reviews answer is a 404, which
// still proves access.
TEST_F(KeyAccessTest, BlankVendorNumberNeedsOneAndSendsNoSalesRead) {
  transport_->on(kApps, ScriptedAnswer::status(200, kOneApp));
  transport_->on(kReviews, ScriptedAnswer::apiError(404, "NOT_FOUND", "none"));
  transport_->on(kAnalytics, ScriptedAnswer::status(200, kNoApps));
  for (const auto& vendor : {std::optional<std::string>("  \t "), std::optional<std::string>()}) {
    const auto access = check(vendor);
    EXPECT_EQ(idsOf(access), (std::vector<std::string>{"apps", "reviews", "sales", "analytics"}));
    EXPECT_EQ(areaOf(access, "reviews").state, State::available());
    EXPECT_EQ(areaOf(access, "sales").state, State::needsVendorNumber());
    EXPECT_EQ(areaOf(access, "analytics").state, State::available());
    EXPECT_EQ(access.problemLines(),
              std::vector<std::string>{"Sales and Trends: add the vendor number in Settings > Accounts to check it. "
                                       "Without it: downloads, proceeds and sorting apps by downloads."});
  }
  // No sales answer is scripted, so a sales request would turn up here.
  EXPECT_TRUE(transport_->unmatched().empty());
}

// The empty app list keeps each check down to two reads, apps and sales, so the loop varies
// nothing but the sales answer.
TEST_F(KeyAccessTest, SalesAnswersByKind) {
  transport_->on(kApps, ScriptedAnswer::status(200, kNoApps));
  // Hides the alias Case, the enum of states, inside this test.
  struct Case {
    ScriptedAnswer answer;
    State expected;
  };
  // The two 400 answers differ in their detail text alone: "VENDOR" in capitals must still be
  // recognised and makes the area unavailable, while the one about the report date stays unknown
  // with the server's own words.
  const std::vector<Case> cases = {
      {ScriptedAnswer::status(200, "gzip bytes"), State::available()},
      {ScriptedAnswer::apiError(400, "PARAMETER_ERROR.INVALID", "Invalid VENDOR number 8901"),
       State::unavailable("App Store Connect does not recognise that vendor number.")},
      {ScriptedAnswer::apiError(400, "PARAMETER_ERROR.INVALID", "The report date is too early"),
       State::unknown("The report date is too early")},
      {ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"),
       State::unavailable("this key cannot read it; it needs the Sales, Finance or Admin role.")},
  };
  for (const auto& c : cases) {
    // Each round scripts the same request line anew and needs the next check to receive the new
    // answer.
    transport_->on(salesLine("8901"), c.answer);
    EXPECT_EQ(areaOf(check(std::string("8901")), "sales").state, c.expected) << c.expected.reason();
  }
}

// The apps and reviews reads must stay with the account's own key even when a reports key is
// given. The refusal on the sales line then has to name the reports key, not "this key".
TEST_F(KeyAccessTest, ReportsKeyReadsSalesAndAnalytics) {
  transport_->on(kApps, ScriptedAnswer::status(200, kOneApp));
  transport_->on(kReviews, ScriptedAnswer::status(200, kNoApps));
  reportsTransport_->on(salesLine("8901"), ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  reportsTransport_->on(kAnalytics, ScriptedAnswer::status(200, kNoApps));
  const auto access = check(std::string("8901"), /*withReportsKey=*/true);

  EXPECT_EQ(transport_->requestLines(), (std::vector<std::string>{kApps, kReviews}));
  EXPECT_EQ(reportsTransport_->requestLines(), (std::vector<std::string>{salesLine("8901"), kAnalytics}));
  EXPECT_EQ(areaOf(access, "sales").state,
            State::unavailable("the reports key cannot read it; it needs the Sales, Finance or Admin role."));
  EXPECT_EQ(areaOf(access, "analytics").state, State::available());
  EXPECT_EQ(access.reportsKeyID, "REPORTS");
}

// Mixes a refusal with a timeout to separate the two reports: the refused reviews area is listed
// as a problem, while the timed-out analytics area appears in neither problemLines() nor a
// complete result. The empty sales body still counts as available.
TEST_F(KeyAccessTest, UndecidedAnalyticsLeavesTheResultIncomplete) {
  transport_->on(kApps, ScriptedAnswer::status(200, kOneApp));
  transport_->on(kReviews, ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  transport_->on(kAnalytics, ScriptedAnswer::failure(TransportError::Code::timedOut, "The request timed out."));
  transport_->on(salesLine("1"), ScriptedAnswer::status(200, ""));
  const auto access = check(std::string("1"));

  const auto& analytics = areaOf(access, "analytics");
  ASSERT_EQ(analytics.state.kind(), Case::unknown);
  EXPECT_FALSE(access.isComplete());
  EXPECT_EQ(KeyAccess::summaryLine(analytics), "App Analytics: could not be checked (" + analytics.state.reason() + ").");
  // A starts-with test: rfind() from position 0 can match at index 0 and nowhere else, so the
  // result is 0 for the prefix and npos otherwise.
  EXPECT_EQ(analytics.state.reason().rfind("Network error: ", 0), 0u) << analytics.state.reason();
  EXPECT_EQ(access.problemLines(),
            std::vector<std::string>{"Customer reviews: this key cannot read it; it needs a role that can read customer "
                                     "reviews. Without it: the reviews inbox and replies."});
  EXPECT_EQ(transport_->count(kAnalytics), 5u) << "reads are retried by the client";
}

// The ID holds slashes and would lead to another path. appPath() throws inside the probe, so both
// areas that need the ID become unknown and the apps read stays the sole request.
TEST_F(KeyAccessTest, AppIDThatIsNotOnePathSegmentIsNeverSent) {
  transport_->on(kApps, ScriptedAnswer::status(200, R"({"data":[{"id":"../v1/users","type":"apps"}]})"));
  const auto access = check(std::nullopt);
  EXPECT_EQ(areaOf(access, "reviews").state.kind(), Case::unknown);
  EXPECT_EQ(areaOf(access, "analytics").state.kind(), Case::unknown);
  EXPECT_EQ(transport_->requestLines(), std::vector<std::string>{kApps});
}

// The apps read works and the cancellation arrives at the second read, so this goes through the
// handler in probe() and not the one around the apps read. No partial result comes back.
TEST_F(KeyAccessTest, CancellationIsPassedOn) {
  transport_->on(kApps, ScriptedAnswer::status(200, kOneApp));
  transport_->on(kReviews, ScriptedAnswer::cancelled());
  EXPECT_THROW(check(std::string("1")), platform::CancellationError);
}

// Holds the text to the letter, member order included, with one area for each of the four states.
// The quotes in the reason check the escaping, and an absent reportsKeyID must leave no member
// behind.
TEST(KeyAccessJSON, ExactFormAndRoundTrip) {
  KeyAccess access;
  access.areas = {{"apps", "Apps and metadata", "nothing works", State::available()},
                  {"reviews", "Customer reviews", "the reviews inbox and replies", State::unavailable("no \"role\"")},
                  {"sales", "Sales and Trends", "s", State::needsVendorNumber()},
                  {"analytics", "App Analytics", "a", State::unknown("Network error: x")}};
  // 1500 ms after the reference date, which must be written as 1.5.
  access.checked = system_clock::time_point(seconds(978'307'200) + milliseconds(1500));
  EXPECT_EQ(access.toJSONText(),
            R"({"areas":[{"id":"apps","title":"Apps and metadata","purpose":"nothing works","state":{"available":{}}},)"
            R"({"id":"reviews","title":"Customer reviews","purpose":"the reviews inbox and replies",)"
            R"("state":{"unavailable":{"_0":"no \"role\""}}},)"
            R"({"id":"sales","title":"Sales and Trends","purpose":"s","state":{"needsVendorNumber":{}}},)"
            R"({"id":"analytics","title":"App Analytics","purpose":"a","state":{"unknown":{"_0":"Network error: x"}}}],)"
            R"("checked":1.5})");
  EXPECT_EQ(KeyAccess::fromJSONText(access.toJSONText()), access);

  access.reportsKeyID = "REPORTS";
  // Lies 786,692,800.123457 s after the reference date. A double of that size has steps of about
  // 0.12 microseconds, so the value is not exact and comes back equal because reading rounds to
  // the nearest microsecond.
  access.checked = system_clock::time_point(seconds(1'765'000'000) + microseconds(123'457));
  const auto text = access.toJSONText();
  EXPECT_NE(text.find(R"(,"reportsKeyID":"REPORTS"})"), std::string::npos) << text;
  EXPECT_EQ(KeyAccess::fromJSONText(text), access);

  // The empty KeyAccess has its time at 1970, before the reference date, so the cache also carries
  // a negative `checked` of -978,307,200.
  const std::map<std::string, KeyAccess> cache{{"KEY1", access}, {"KEY2", KeyAccess{}}};
  EXPECT_EQ(KeyAccess::cacheFromJSONText(KeyAccess::cacheToJSONText(cache)), cache);
}

TEST(KeyAccessJSON, StateNeedsExactlyOneCaseName) {
  // Wraps a state in the smallest document that reads, with a null reportsKeyID standing for an
  // absent one. The lambda returns the State by value, as the KeyAccess it is taken from ends with
  // the statement.
  auto stateFrom = [](const std::string& state) {
    return KeyAccess::fromJSONText(R"({"areas":[{"id":"a","title":"t","purpose":"p","state":)" + state +
                                   R"(}],"checked":0,"reportsKeyID":null})")
        .areas.at(0)
        .state;
  };
  // Unknown names are ignored both beside the case name and inside its payload.
  EXPECT_EQ(stateFrom(R"({"available":{"ignored":1},"other":2})"), State::available());
  EXPECT_EQ(stateFrom(R"({"unknown":{"_0":"why"}})"), State::unknown("why"));
  // Two known names, no name and one foreign name give counts of 2, 0 and 0, and all must fail
  // with the same message. The text is compared, hence the try block instead of EXPECT_THROW.
  for (const std::string bad : {R"({"available":{},"unknown":{"_0":"x"}})", R"({})", R"({"other":{}})"}) {
    try {
      stateFrom(bad);
      ADD_FAILURE() << bad << " should not read";
    } catch (const api::DecodingError& e) {
      EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.") << bad;
    }
  }
  // The case name is right in these two, but the payload is not: the first is no object, the
  // second lacks the "_0" that a reason needs.
  EXPECT_THROW(stateFrom(R"({"available":true})"), api::DecodingError);
  EXPECT_THROW(stateFrom(R"({"unavailable":{}})"), api::DecodingError);
  EXPECT_THROW(KeyAccess::fromJSONText(R"({"areas":[]})"), api::DecodingError) << "checked is required";
}

// A malformed cache must fail to read, never wrap around to a wrong moment.
TEST(KeyAccessJSON, CheckedOutsideWhatATimePointHoldsFailsToRead) {
  auto read = [](const std::string& checked) {
    return KeyAccess::fromJSONText(R"({"areas":[],"checked":)" + checked + "}").checked;
  };
  // Close to the upper end: counted from 1970 this is 8,978,307,200 s, still under the limit of
  // about 9,214,148,000 s that holds for nanosecond ticks.
  EXPECT_EQ(read("8000000000"), system_clock::time_point(seconds(978'307'200) + seconds(8'000'000'000)));
  EXPECT_EQ(read("-3000000000.25"), system_clock::time_point(seconds(978'307'200) - seconds(3'000'000'000) -
                                                              milliseconds(250)));
  // The first two come to 9,478,307,200 s and -9,321,692,800 s from 1970, just past either end.
  // The third is still finite after scaling to microseconds, so it is the range test that stops it
  // and not the finite test.
  for (const std::string bad : {"8500000000", "-10300000000", "1e300"}) {
    EXPECT_THROW(read(bad), api::DecodingError) << bad;
  }
}

TEST(KeyAccessJSON, EmptyResultIsComplete) { EXPECT_TRUE(KeyAccess{}.isComplete()); }

// Calls refusalReason() without a client. A 401 must read as a refusal both as a plain API error
// and as the `unauthorized` kind; a rate limit says nothing about the role and stays unknown, and
// a plain exception keeps its own text.
TEST(KeyAccessRefusal, ReasonByError) {
  const std::string needs = "a role";
  EXPECT_EQ(KeyAccess::refusalReason(ASCError::api(401, {}), needs, "this key"),
            State::unavailable("this key cannot read it; it needs a role."));
  EXPECT_EQ(KeyAccess::refusalReason(ASCError::unauthorized({}), needs, "the reports key"),
            State::unavailable("the reports key cannot read it; it needs a role."));
  EXPECT_EQ(KeyAccess::refusalReason(ASCError::rateLimited(), needs, "this key"),
            State::unknown(ASCError::rateLimited().errorDescription()));
  EXPECT_EQ(KeyAccess::refusalReason(std::runtime_error("boom"), needs, "this key"), State::unknown("boom"));
}

}  // namespace
}  // namespace cvn::client
