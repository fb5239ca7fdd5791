/*
 * Runs errorMessage on made-up errors and compares the returned text, then the report bodies a
 * ReportSink collected. Reports are sent on other threads, so a test calls settle before it counts
 * or reads them. Several expectations rest on the source lines of the calls themselves, so moving
 * or joining those lines changes what the reports hold. The last test takes a message through the
 * states of Loadable.
 */
#include "app/model/error_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "app/model/loadable.h"
#include "app/testing/qt_printers.h"
#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/platform/cancellation.h"
#include "core/reports/testing/report_sink.h"

namespace cvn::app {
namespace {
using api::ASCError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Takes the error as its own type E, so that the pointer holds exactly that type, be it an
// ASCError or a plain double.
template <class E>
std::exception_ptr thrown(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Waits for the reports filed so far to be sent.
void settle() { ASSERT_TRUE(reports::ErrorReporter::waitUntilIdle(std::chrono::seconds(30))); }

TEST(ErrorMessage, ShowsTheErrorsOwnTextAndFilesWhatIsWorthReporting) {
  reports::testing::ReportSink sink;
  api::ASCAPIError conflict;
  conflict.code = "STATE_ERROR";
  conflict.detail = "The version is not editable";
  const ASCError api = ASCError::api(409, {conflict});

  EXPECT_EQ(errorMessage(thrown(api)).toStdString(), api.errorDescription());
  // The line of the errorMessage call just above, which the defaulted source_location captured; a
  // line put between the two would break the context check below.
  const int line = __LINE__ - 1;
  settle();
  ASSERT_EQ(sink.bodies().size(), 1u);
  EXPECT_THAT(sink.bodies()[0], HasSubstr("\"kind\":\"ASCError.api 409 STATE_ERROR\""));
  EXPECT_THAT(sink.bodies()[0], HasSubstr("\"context\":\"Corvane/error_message_test.cpp:" + std::to_string(line) + "\""));

  struct Case {
    std::exception_ptr error;
    QString text;
  };
  const Case unreported[] = {
      {thrown(ASCError::invalidInput("Plan expired; plan it again")), "Plan expired; plan it again"},
      {thrown(ASCError::notFound("No app with ID 42")), ASCError::notFound("No app with ID 42").what()},
      {thrown(ASCError::ambiguous("Two apps match", {"1", "2"})), ASCError::ambiguous("Two apps match", {"1", "2"}).what()},
      {thrown(platform::CancellationError()), "Cancelled"},
  };
  // The texts are compared here, the reports only after settle: the count must still be 1, the
  // conflict's.
  for (const Case& c : unreported) EXPECT_EQ(errorMessage(c.error), c.text);
  settle();
  EXPECT_EQ(sink.bodies().size(), 1u) << "cancellations and the user's own mistakes file nothing";
  EXPECT_EQ(sink.lines().size(), 1u);

  // Unchanged: no trimming and no cap on the shown text, while the report's copy is capped.
  const std::string spaced = "  " + std::string(5000, 'x') + " \n";
  const Case reported[] = {
      {thrown(ai::AIError::unavailable("no key")), "AI backend unavailable: no key"},
      {thrown(std::runtime_error(spaced)), QString::fromStdString(spaced)},
      {thrown(3.5), "Unknown error"},
  };
  for (const Case& c : reported) EXPECT_EQ(errorMessage(c.error), c.text);
  settle();
  // The conflict's report plus one for each of the three cases: 1 + 3 = 4.
  EXPECT_EQ(sink.bodies().size(), 4u);
}

TEST(ErrorMessage, TheSameErrorFromTwoLinesFilesTwoReportsThatDifferOnlyInContext) {
  reports::testing::ReportSink sink;
  const auto error = thrown(ASCError::rateLimited());
  errorMessage(error);
  // Kept on a line of its own: the line number is all that tells the two bodies apart.
  errorMessage(error);
  settle();
  auto bodies = sink.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  std::sort(bodies.begin(), bodies.end());  // sent on threads of their own, in any order
  EXPECT_NE(bodies[0], bodies[1]);
  const std::regex context("\"context\":\"Corvane/error_message_test.cpp:[0-9]+\"");
  // With the context cut out, whatever the digits of its line number, the rest must match.
  EXPECT_EQ(std::regex_replace(bodies[0], context, ""), std::regex_replace(bodies[1], context, ""));
}

TEST(ErrorMessage, AScreensOwnNameStandsForTheSourceFile) {
  reports::testing::ReportSink sink;
  EXPECT_EQ(errorMessage(thrown(ASCError::rateLimited()), "PricingView"), ASCError::rateLimited().what());
  // The given name replaces the file's, but the line is still that of the call above.
  const int line = __LINE__ - 1;
  settle();
  ASSERT_EQ(sink.bodies().size(), 1u);
  EXPECT_THAT(sink.bodies()[0], HasSubstr("\"context\":\"Corvane/PricingView:" + std::to_string(line) + "\""));
}

TEST(Loadable, FailedHoldsTheShownTextUntilReset) {
  reports::testing::ReportSink sink(false);
  auto apps = Loadable<std::vector<int>>::loading();
  EXPECT_EQ(apps.state(), Loadable<std::vector<int>>::State::loading);
  EXPECT_EQ(apps.value(), nullptr);
  apps = Loadable<std::vector<int>>::failed(errorMessage(thrown(ASCError::transport("offline"))));
  ASSERT_NE(apps.failure(), nullptr);
  EXPECT_EQ(*apps.failure(), "Network error: offline");
  apps = Loadable<std::vector<int>>::idle();
  EXPECT_EQ(apps.state(), Loadable<std::vector<int>>::State::idle);
  EXPECT_EQ(apps.failure(), nullptr);
  apps = Loadable<std::vector<int>>::loaded({1, 2});
  EXPECT_THAT(*apps.value(), ElementsAre(1, 2));
  // Lets any report filed for the transport error go out before the sink is destroyed.
  settle();
}

}  // namespace
}  // namespace cvn::app
