/*
 * Exercises the request-step operations against a fake App Store Connect, with a recorder in place
 * of real sleeping. Most fixture tests start from replyStep, queue faults that matching requests
 * use up in order, call run and then compare the report, the number of POSTs and the recorded
 * pauses. The lost-answer tests differ in what the fake holds after the fault, since that decides
 * which branch of settleRequest is taken. The tests without the fixture cover the date search and
 * the path, method and wait checks, which need no server.
 */
#include "core/changes/request_steps_internal.h"

#include "core/changes/apply_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"
#include "testing/caught_asc_error.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"

namespace cvn::changes::ChangeSetApplier {
namespace {

using namespace std::chrono_literals;
using api::ASCError;
using api::JSONValue;
using cvn::testing::FakeASC;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A reply to customer review R: POST a response; it is in place when the review's responses hold it.
ChangeRequest replyStep() {
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/customerReviewResponses";
  request.body = JSONValue::parse(R"({"data":{"type":"customerReviewResponses","attributes":{"responseBody":"Thanks"},)"
                                  R"("relationships":{"review":{"data":{"type":"customerReviews","id":"R"}}}}})");
  // The check reads a list, so it looks at the first response in it; with the empty list of SetUp
  // it does not hold and the write goes ahead.
  request.verify = ChangeRequest::Check{"/v1/customerReviews/R/customerReviewResponses", std::nullopt,
                                        "data.0.attributes.responseBody", JSONValue("Thanks"), std::nullopt};
  request.output = "response_id";
  // This fits the POST answer, a single resource. Where verify supplies the output, `data` is a
  // list, so those tests set verifyOutputPointer to data.0.id.
  request.outputPointer = "data.id";
  return request;
}

// runRequest reads its instructions from the request alone and uses the item just for report
// entries, so the same review and field serve for the DELETE step too.
ChangeItem itemOf(const ChangeRequest& request) {
  return ChangeItem::request("customerReviews", "R", "response", std::nullopt, std::nullopt, "Thanks", request);
}

class RequestSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    asc->putResource("customerReviews", "R", {{"rating", JSONValue(2)}});
    asc->addToList("/v1/customerReviews/R/customerReviewResponses", "/none");  // an empty list answers 200
  }

  // Runs within one test share the report, so entries and outputs add up over several calls unless
  // the test replaces it.
  bool run(const ChangeRequest& request) {
    return runRequest(request, itemOf(request), *client, sleeps.function(), report, stop.get_token());
  }
  // Counts attempts, including those that were answered by an injected fault.
  std::size_t posts() const { return asc->count("POST /v1/customerReviewResponses"); }

  // Must stay above `client`, whose initializer uses it: members are initialized in declaration
  // order.
  std::shared_ptr<FakeASC> asc = std::make_shared<FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(asc);
  cvn::testing::RecordingSleep sleeps;
  ApplyReport report{"plan"};
  std::stop_source stop;
};

TEST(RetryDate, FindsTheFirstWellFormedDateAfterThePhrase) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> date;
  };
  // The phrase is matched with its exact case and one space, and a parenthesis may open before the
  // date. A phrase followed by something else does not end the search: the third case passes over
  // "soon" and finds 2026-04-02 after the second phrase.
  for (const Case& c : {
           Case{"startDate must be on or after 2026-03-01.", "2026-03-01"},
           Case{"The date must be on or after (2026-03-01) in UTC", "2026-03-01"},
           Case{"must be on or after soon; it must be on or after 2026-04-02", "2026-04-02"},
           Case{"must be on or after 2026-3-01", std::nullopt},
           Case{"must be on or after  2026-03-01", std::nullopt},  // two spaces
           Case{"Must be on or after 2026-03-01", std::nullopt},
           Case{"must be on or after 2026-03-0", std::nullopt},
           Case{std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(retryDate(c.text), c.date) << c.text.value_or("<none>");
  }
}

TEST(StepSafety, PathsThatCouldLeaveTheirResourceAreRefused) {
  for (const std::string path : {"/v1/apps/../users", "/v1//apps", "/v1/apps?limit=1", "/v1/apps#x", "/v1/apps%2F1",
                                 "/v1/apps/ 1", "/v1/apps/\xC2\xA0", "v1/apps", "/api/apps", "/v1/./apps", "/v1/apps/.",
                                 ""}) {
    EXPECT_EQ(cvn::testing::caughtASCError([&] { stepEndpoint(path, std::nullopt); }).errorDescription(), "Invalid request path " + path)
        << path;
  }
  // Control characters (which an output taken from an answer could bring in) are refused and shown
  // escaped, so the report line stays one line and cannot drive a terminal.
  for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
           {"/v1/apps/\t1", "/v1/apps/\\t1"},
           {"/v1/apps/\x01", "/v1/apps/\\x01"},
           {"/v1/apps/\x7F", "/v1/apps/\\x7f"},
           {"/v1/apps/1\n\x1B[2J", "/v1/apps/1\\n\\x1b[2J"}}) {
    // The last path carries the escape sequence that clears a terminal screen; in the message it
    // is plain text.
    EXPECT_EQ(cvn::testing::caughtASCError([&] { stepEndpoint(path, std::nullopt); }).errorDescription(), "Invalid request path " + shown)
        << shown;
  }
  // The query entry with a name but no value is dropped, while the complete pair is kept.
  const client::Endpoint ok = stepEndpoint("/v1/apps/1/appInfos", QueryList{{"limit", "200"}, {"bad"}});
  EXPECT_EQ(ok.path(), "/v1/apps/1/appInfos");
  EXPECT_EQ(ok.query(), (client::QueryPairs{{"limit", "200"}}));
}

TEST(StepSafety, OnlyWriteMethodsAndSaneWaitsPass) {
  ChangeRequest request = replyStep();
  for (const std::string method : {"POST", "PATCH", "PUT", "DELETE"}) {
    request.method = method;
    EXPECT_NO_THROW(checkRequestStep(request)) << method;
  }
  for (const std::string method : {"GET", "post", "HEAD", "OPTIONS", ""}) {
    request.method = method;
    EXPECT_EQ(cvn::testing::caughtASCError([&] { checkRequestStep(request); }).errorDescription(), "Unsupported method " + method);
  }
  // A carriage return and line feed in the method would break the message into two lines if they
  // were not escaped.
  request.method = "POST\r\nX";
  EXPECT_EQ(cvn::testing::caughtASCError([&] { checkRequestStep(request); }).errorDescription(), "Unsupported method POST\\r\\nX");
  // The method is put right first, because checkRequestStep stops at the first bad part and looks
  // at the method before the paths.
  request.method = "POST";
  request.verify->path = "/v1/customerReviews/R?x=1";
  EXPECT_EQ(cvn::testing::caughtASCError([&] { checkRequestStep(request); }).errorDescription(),
            "Invalid request path /v1/customerReviews/R?x=1");

  EXPECT_EQ(waitDuration(1.5), 1500ms);
  // 0.0019 seconds are 1.9 ms, and the fraction is cut off, not rounded up to 2.
  EXPECT_EQ(waitDuration(0.0019), 1ms);
  EXPECT_EQ(waitDuration(0.0), std::nullopt);
  EXPECT_EQ(waitDuration(-3.0), std::nullopt);
  EXPECT_EQ(waitDuration(std::nullopt), std::nullopt);
  EXPECT_EQ(waitDuration(9e9), std::chrono::milliseconds(9'000'000'000'000));
  // Negative infinity throws although -3.0 above means no wait, since finiteness is tested before
  // the sign. 1e300 is still finite after the multiplication by 1000 and fails on the range.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     1e10, 1e300}) {
    EXPECT_THAT(cvn::testing::caughtASCError([&] { waitDuration(bad); }).errorDescription(),
                ::testing::MatchesRegex("Invalid wait of .* seconds"))
        << bad;
  }
}

TEST_F(RequestSteps, WritesAndCapturesTheOutputFromTheAnswer) {
  // Verify reads the empty list and does not hold, there is no precondition, so one POST goes out
  // and its answer supplies the id.
  EXPECT_TRUE(run(replyStep()));
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(report.applied.size(), 1u);
  EXPECT_EQ(report.outputs.at("response_id"), "fake-1");
  const client::HTTPRequest sent = asc->writes().at(0);
  EXPECT_EQ(sent.timeout, 60);
  EXPECT_EQ(FakeASC::bodyOf(sent), *replyStep().body);
}

TEST_F(RequestSteps, VerifyThatHoldsSkipsTheWriteAndFeedsTheOutput) {
  ChangeRequest request = replyStep();
  asc->put("/v1/customerReviewResponses/E", JSONValue::parse(R"({"type":"customerReviewResponses","id":"E",)"
                                                             R"("attributes":{"responseBody":"Thanks"}})"));
  asc->addToList("/v1/customerReviews/R/customerReviewResponses", "/v1/customerReviewResponses/E");
  // The id now comes from the list that verify read, not from a write's answer; with data.id alone
  // there would be no single resource to take it from.
  request.verifyOutputPointer = "data.0.id";
  EXPECT_TRUE(run(request));
  EXPECT_EQ(posts(), 0u);
  EXPECT_EQ(report.outputs.at("response_id"), "E");
  EXPECT_EQ(report.applied.size(), 1u);
}

TEST_F(RequestSteps, PreconditionThatFailsSkipsWithTheCurrentValue) {
  ChangeRequest request = replyStep();
  // Without verify the precondition alone decides. The rating is 2 and the check wants 1, so the
  // step is skipped with "2" as the current value.
  request.verify.reset();
  request.precondition = ChangeRequest::Check{"/v1/customerReviews/R", std::nullopt, "data.attributes.rating",
                                              JSONValue(1), std::nullopt};
  EXPECT_FALSE(run(request));
  // A missing attribute does not equal "x" either, but it has no text to show, so this skip
  // carries no current value.
  request.precondition->pointer = "data.attributes.missing";
  request.precondition->equals = JSONValue("x");
  EXPECT_FALSE(run(request));
  ASSERT_EQ(report.skipped.size(), 2u);
  EXPECT_EQ(report.skipped[0].current, "2");
  EXPECT_EQ(report.skipped[1].current, std::nullopt);
  EXPECT_EQ(posts(), 0u);
}

TEST_F(RequestSteps, ACheckOfAMissingResourceReadsNull) {
  struct Case {
    JSONValue equals;
    std::optional<bool> negate;
    bool holds;
  };
  // The resource was never put into the fake, so each read ends in a 404 and the compared value is
  // null. "x" does not match null, and negate turns that into a check that holds.
  for (const Case& c : {Case{JSONValue(), std::nullopt, true}, Case{JSONValue(""), std::nullopt, true},
                        Case{JSONValue("x"), std::nullopt, false}, Case{JSONValue("x"), true, true},
                        Case{JSONValue(), true, false}}) {
    const CheckResult result = evaluate(
        ChangeRequest::Check{"/v1/customerReviews/GONE", std::nullopt, "data.id", c.equals, c.negate}, *client,
        stop.get_token());
    EXPECT_EQ(result.holds, c.holds) << c.equals.serialized();
    EXPECT_TRUE(result.document.isNull());
  }
  // A 403 must surface with its own message; read as null, it would let a check decide on a value
  // nobody saw.
  asc->inject("GET /v1/customerReviews/R", FakeASC::Fault::error(403, "FORBIDDEN", "No access."));
  EXPECT_EQ(cvn::testing::caughtASCError([&] {
              evaluate(ChangeRequest::Check{"/v1/customerReviews/R", std::nullopt, "data.id", JSONValue()}, *client,
                       stop.get_token());
            }).errorDescription(),
            "No access.");
}

TEST_F(RequestSteps, EmptyAnswerCapturesNothing) {
  asc->putResource("customerReviewResponses", "OLD", {});
  ChangeRequest request;
  request.method = "DELETE";
  request.path = "/v1/customerReviewResponses/OLD";
  request.output = "gone";
  request.outputPointer = "data.id";
  // The delete answers with an empty body, which becomes JSON null. The step still counts as
  // applied, but data.id leads nowhere and no output is stored.
  EXPECT_TRUE(run(request));
  EXPECT_FALSE(report.outputs.contains("gone"));
  EXPECT_FALSE(asc->resource("/v1/customerReviewResponses/OLD"));
}

TEST_F(RequestSteps, AConflictOnTheFirstWriteIsAnOrdinaryFailure) {
  // No earlier write of this step was lost, so the conflict cannot be its own late effect: the
  // error is thrown at once, without polls. The same 409 after a lost answer is treated
  // differently in the tests below.
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::error(409, "ENTITY_ERROR", "Already exists."));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { run(replyStep()); }).status(), 409);
  EXPECT_EQ(posts(), 1u);
  EXPECT_THAT(sleeps.pauses(), IsEmpty());
  EXPECT_THAT(report.reconciled, IsEmpty());
}

TEST_F(RequestSteps, ADatedRefusalIsSentOnceMoreWithThatDate) {
  ChangeRequest request = replyStep();
  request.verify.reset();
  request.body = JSONValue::parse(R"({"data":{"type":"customerReviewResponses","attributes":{"startDate":"2026-01-01"}}})");
  request.retryDateAt = "data.attributes.startDate";
  // send deals with this refusal itself, so runRequest sees just the second answer. The
  // parentheses around the date are not carried into the body.
  asc->inject("POST /v1/customerReviewResponses",
              FakeASC::Fault::error(409, "ENTITY_ERROR.ATTRIBUTE.INVALID", "startDate must be on or after (2026-03-02)"));
  EXPECT_TRUE(run(request));
  ASSERT_EQ(posts(), 2u);
  EXPECT_EQ(valueAt(FakeASC::bodyOf(asc->writes().at(1)), "data.attributes.startDate"), JSONValue("2026-03-02"));

  // A second refusal ends the step; a detail without a well-formed date is not retried at all.
  asc->inject("POST /v1/customerReviewResponses",
              FakeASC::Fault::error(409, "ENTITY_ERROR", "startDate must be on or after 2026-03-02"));
  // Queued behind the dated refusal, this one answers the resend of the same run.
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::error(409, "ENTITY_ERROR", "Still refused."));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { run(request); }).errorDescription(), "Still refused.");
  asc->inject("POST /v1/customerReviewResponses",
              FakeASC::Fault::error(409, "ENTITY_ERROR", "startDate must be on or after tomorrow"));
  EXPECT_EQ(cvn::testing::caughtASCError([&] { run(request); }).errorDescription(), "startDate must be on or after tomorrow");
  // Two sends in the first run, two in the second and one in the third, whose refusal named no
  // usable date.
  EXPECT_EQ(posts(), 5u);
}

TEST_F(RequestSteps, LostAnswerWhoseVerifyHoldsIsApplied) {
  // The reply is stored but its answer is lost. The read before the write finds an empty list, the
  // one in settleRequest finds "Thanks", and so no second POST is needed.
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::loseAnswer());
  EXPECT_TRUE(run(replyStep()));
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(report.applied.size(), 1u);
  EXPECT_THAT(report.reconciled,
              ElementsAre("POST /v1/customerReviewResponses: The network connection was lost."));
}

TEST_F(RequestSteps, LostAnswerWithoutReadBackFails) {
  ChangeRequest request = replyStep();
  request.verify.reset();
  // A 502 leaves open whether the write took effect, so it is handled as a lost answer and not as
  // a refusal. With no verify to read back, the step fails instead of being sent again.
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::status(502));
  EXPECT_FALSE(run(request));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].error,
            "Outcome unknown: the response was lost and this step has no read-back; check App Store Connect before "
            "planning again");
  EXPECT_THAT(report.reconciled, ElementsAre("POST /v1/customerReviewResponses: HTTP 502"));
  EXPECT_EQ(posts(), 1u);
}

TEST_F(RequestSteps, LostAnswerWhosePreconditionNoLongerHoldsFails) {
  ChangeRequest request = replyStep();
  request.precondition = ChangeRequest::Check{"/v1/customerReviews/R", std::nullopt, "data.attributes.rating",
                                              JSONValue(2), std::nullopt};
  FakeASC* fake = asc.get();
  // The handler stands in for the fake's own handling: the reply is not stored, the rating moves
  // from 2 to 5, and the request times out. Settling then finds verify not holding and the
  // precondition broken, so it must not write over the changed target.
  asc->inject("POST /v1/customerReviewResponses",
              FakeASC::Fault::instead([fake](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
                fake->putResource("customerReviews", "R", {{"rating", JSONValue(5)}});
                throw client::TransportError(client::TransportError::Code::timedOut, "The request timed out.");
              }));
  EXPECT_FALSE(run(request));
  EXPECT_EQ(report.failed.at(0).error, "Outcome unknown: target holds 5");
  EXPECT_EQ(report.reconciled.size(), 1u);
  EXPECT_EQ(posts(), 1u);

  // A fresh report lets the skip below be counted from zero.
  report = ApplyReport("plan");
  request.precondition->pointer = "data.attributes.gone";
  // This fault stays queued: the missing attribute is null, not 2, so the step ends before a POST
  // could use it up.
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::noAnswer());
  EXPECT_FALSE(run(request));  // the precondition fails before the write: a skip
  EXPECT_EQ(report.skipped.size(), 1u);
}

// Follows the longest way through settleRequest. The first POST gets no answer, verify still finds
// nothing and the rating is still 2, so a second POST goes out and meets the 409. The first poll
// finds an empty list; the second finds LATE and ends the loop, which leaves two pauses instead of
// three.
TEST_F(RequestSteps, LostAnswerIsResentAndAConflictPollsUntilTheWriteShows) {
  ChangeRequest request = replyStep();
  request.precondition = ChangeRequest::Check{"/v1/customerReviews/R", std::nullopt, "data.attributes.rating",
                                              JSONValue(2), std::nullopt};
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::noAnswer());
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::error(409, "ENTITY_ERROR", "Conflict."));
  // The first write becomes visible during the second pause.
  FakeASC* fake = asc.get();
  int pauses = 0;
  // The counter is captured by reference and must outlive the run, as the handler is called from
  // inside it.
  sleeps.onSleep([&pauses, fake](std::chrono::nanoseconds, const std::stop_token&) {
    if (++pauses != 2) return;
    fake->put("/v1/customerReviewResponses/LATE", JSONValue::parse(R"({"type":"customerReviewResponses","id":"LATE",)"
                                                                   R"("attributes":{"responseBody":"Thanks"}})"));
    fake->addToList("/v1/customerReviews/R/customerReviewResponses", "/v1/customerReviewResponses/LATE");
  });
  request.verifyOutputPointer = "data.0.id";
  EXPECT_TRUE(run(request));
  EXPECT_THAT(sleeps.pauses(), ElementsAre(5s, 5s));
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(report.outputs.at("response_id"), "LATE");
  EXPECT_EQ(report.applied.size(), 1u);
  EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST_F(RequestSteps, ConflictThatNeverShowsFailsAfterThreePolls) {
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::noAnswer());
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::error(409, "ENTITY_ERROR", "Conflict."));
  const ASCError error = cvn::testing::caughtASCError([&] { run(replyStep()); });
  EXPECT_EQ(error.status(), 409);
  // The original refusal comes back with its own text, not a message about the polls.
  EXPECT_EQ(error.errorDescription(), "Conflict.");
  // A pause comes before each read, so the last poll is also preceded by one and the wait adds up
  // to 15 seconds.
  EXPECT_THAT(sleeps.pauses(), ElementsAre(5s, 5s, 5s));
  EXPECT_EQ(asc->count("GET /v1/customerReviews/R/customerReviewResponses"), 5u);  // 1 + settle 1 + 3 polls
  EXPECT_EQ(report.reconciled.size(), 1u);
  EXPECT_THAT(report.applied, IsEmpty());
}

TEST_F(RequestSteps, ACancelledPollEndsTheSettling) {
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::noAnswer());
  asc->inject("POST /v1/customerReviewResponses", FakeASC::Fault::error(409, "ENTITY_ERROR", "Conflict."));
  // The first pause throws, and settleRequest does not catch it. The reconciled line is there all
  // the same, because runRequest adds it before settling starts.
  sleeps.onSleep([](std::chrono::nanoseconds, const std::stop_token&) { throw platform::CancellationError(); });
  EXPECT_THROW(run(replyStep()), platform::CancellationError);
  EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST_F(RequestSteps, WriteCancelledInFlightIsSettledLikeALostAnswer) {
  ChangeRequest request = replyStep();
  request.verify.reset();
  std::stop_source* source = &stop;
  // The fake carries out the write, then the handler requests the stop and throws, as when a user
  // cancels with the request under way. The cancellation must not hide that something may have
  // been written, so it arrives as an unknown outcome. With verify removed, settling needs no
  // further request on the stopped token.
  asc->inject("POST /v1/customerReviewResponses",
              FakeASC::Fault::applyThen([source](const client::HTTPRequest&, std::stop_token) -> client::HTTPResponse {
                source->request_stop();
                throw platform::CancellationError();
              }));
  EXPECT_FALSE(run(request));
  EXPECT_THAT(report.reconciled,
              ElementsAre("POST /v1/customerReviewResponses: cancelled before an answer arrived"));
  EXPECT_THAT(report.failed.at(0).error, ::testing::StartsWith("Outcome unknown: the response was lost"));
}

}  // namespace
}  // namespace cvn::changes::ChangeSetApplier
