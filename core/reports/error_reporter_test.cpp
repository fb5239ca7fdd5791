#include "core/reports/error_reporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <latch>
#include <mutex>
#include <system_error>

#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/platform/cancellation.h"
#include "core/platform/preferences.h"
#include "core/reports/error_reporter_internal.h"
#include "core/reports/testing/report_sink.h"
#include "testing/failing_allocations.h"
#include "testing/temporary_folder.h"

namespace cvn::reports {
namespace {
using api::ASCAPIError;
using api::ASCError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace ER = ErrorReporter;

template <class E>
std::exception_ptr thrown(E error) {
  return std::make_exception_ptr(std::move(error));
}

ASCAPIError withCode(std::optional<std::string> code) {
  ASCAPIError error;
  error.code = std::move(code);
  error.detail = "detail";
  return error;
}

TEST(ErrorReporter, KindAndMessageOfEachSortOfError) {
  struct Case {
    std::exception_ptr error;
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {thrown(ASCError::api(409, {withCode("STATE_ERROR"), withCode("OTHER")})), "ASCError.api 409 STATE_ERROR",
       ASCError::api(409, {withCode("STATE_ERROR"), withCode("OTHER")}).errorDescription()},
      {thrown(ASCError::api(409, {withCode(std::nullopt)})), "ASCError.api 409", "detail"},
      {thrown(ASCError::api(500, {})), "ASCError.api 500", ASCError::api(500, {}).errorDescription()},
      {thrown(ASCError::rateLimited()), "ASCError.rateLimited", ASCError::rateLimited().errorDescription()},
      {thrown(ASCError::transport("offline")), "ASCError.transport", "Network error: offline"},
      {thrown(ai::AIError::timedOut(30)), "AIError.timedOut", "AI call timed out after 30s"},
      {thrown(ai::AIError::unavailable("no key")), "AIError.unavailable", "AI backend unavailable: no key"},
      {thrown(client::TransportError(client::TransportError::Code::timedOut, "slow")), "TransportError.timedOut",
       "slow"},
      {thrown(std::system_error(EACCES, std::generic_category(), "open")), "generic 13",
       std::system_error(EACCES, std::generic_category(), "open").what()},
      {thrown(std::runtime_error("plain")), "std::runtime_error", "plain"},
      {thrown(std::bad_alloc()), "std::bad_alloc", "The program ran out of memory"},
      {thrown(platform::PreferencesError("bad file")), "cvn::platform::PreferencesError", "bad file"},
      {thrown(42), "int", "Unknown error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ER::kind(c.error), c.kind);
    EXPECT_EQ(ER::message(c.error), c.message) << c.kind;
    EXPECT_TRUE(ER::shouldReport(c.error)) << c.kind;
  }
}

TEST(ErrorReporter, CancellationsAndTheUsersOwnMistakesAreNotReported) {
  for (const auto& error : {thrown(platform::CancellationError()), thrown(ASCError::notFound("No app named X")),
                            thrown(ASCError::ambiguous("Two apps", {"a", "b"})),
                            thrown(ASCError::invalidInput("Plan expired; plan it again")), std::exception_ptr()}) {
    EXPECT_FALSE(ER::shouldReport(error));
    EXPECT_FALSE(ER::makeReport(error, "app", "Corvane/x.cpp:1"));
  }
}

TEST(ErrorReporter, FieldsAreCutToTheirCapsBeforeTheCharacterThatWouldPassIt) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
  struct Case {
    std::string text;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::string(5000, 'a'), 4000},
      {std::string(3999, 'a') + "\xC3\xA9", 3999},  // é across byte 4000
      {std::string(4000, 'a'), 4000},              // exactly at the cap
      {std::string(3990, 'a') + family, 3990},     // a joined emoji is one character
      {std::string(3982, 'a') + family, 4000},
  };
  for (const Case& c : cases) EXPECT_EQ(ER::truncate(c.text, 4000).size(), c.expected);
  EXPECT_EQ(ER::truncate(family, 10), "");

  const std::string long_(20000, 'x');
  const ER::Report report = ER::Report::make(std::string(500, 's'), long_, long_, long_, long_);
  EXPECT_EQ(report.source.size(), 500u);
  EXPECT_EQ(report.kind.size(), ER::kindCap);
  EXPECT_EQ(report.message.size(), ER::messageCap);
  EXPECT_EQ(report.detail->size(), ER::detailCap);
  EXPECT_EQ(report.context.size(), ER::contextCap);
  EXPECT_LE(report.version.size(), ER::versionCap);
  EXPECT_LE(report.os.size(), ER::osCap);
  EXPECT_FALSE(report.machine);
  EXPECT_EQ(ER::Report::make("app", "k", "bad \xFF byte", std::nullopt, "c").message, "bad \xEF\xBF\xBD byte");
}

TEST(ErrorReporter, SecretsAreBlankedBeforeCapping) {
  const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMGByqGSM49AgEG\n-----END PRIVATE KEY-----";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"key: " + pem + " (AuthKey_ABC123DEFG.p8)", "key: [redacted] (AuthKey_ABC123DEFG.p8)"},
      {"cut " + pem.substr(0, 40), "cut [redacted]"},
      {"Authorization: Bearer eyJhbGciOiJFUzI1NiJ9.eyJpc3MiOiJ4In0.c2ln-_=", "Authorization: Bearer [redacted]"},
      {"bearer  abc/def+ghi= rest", "bearer  [redacted] rest"},
      {"key sk-ant-api03-AbCdEfGhIjKlMnOpQrStUv_wx-yz!", "key [redacted]!"},
      {"OPENAI_API_KEY=sk-proj-0123456789abcdefghij", "OPENAI_API_KEY=[redacted]"},
      {"issuer 69a6de7f-03e1-47e3-e053-5b8c7c11a4d1 key ABC123DEFG vendor 89012345",
       "issuer 69a6de7f-03e1-47e3-e053-5b8c7c11a4d1 key ABC123DEFG vendor 89012345"},
      {"task-0123456789abcdefghij sk-short unbearer x", "task-0123456789abcdefghij sk-short unbearer x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ER::blankSecrets(c.text), c.expected) << c.text;

  // A key that crosses the cap leaves none of itself behind.
  const auto report = ER::makeReport(thrown(std::runtime_error(std::string(3990, 'a') + pem)), "app", "c");
  EXPECT_EQ(report->message, std::string(3990, 'a') + "[redacted]");
}

TEST(ErrorReporter, IsEnabledFirstRuleWins) {
  struct Case {
    bool demo;
    std::optional<std::string> variable;
    std::optional<bool> preference;
    bool expected;
  };
  const Case cases[] = {
      {false, "0", true, false},     {false, "1", false, true},     {false, "yes", false, false},
      {false, "true", std::nullopt, true}, {false, std::nullopt, std::nullopt, true}, {false, std::nullopt, false, false},
      {true, "1", true, false},      {true, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ER::isEnabled(c.demo, c.variable, c.preference), c.expected)
        << c.demo << " " << c.variable.value_or("-") << " " << (c.preference ? int(*c.preference) : -1);
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(ErrorReporter, IsEnabledReadsTheVariableAndTheSharedPreference) {
  cvn::testing::TemporaryFolder home;
  ScopedVariable config("XDG_CONFIG_HOME", home.path().string());
  client::DemoMode::ScopedOverride notDemo(false);
  {
    ScopedVariable variable("CVN_ERROR_REPORTS", std::nullopt);
    EXPECT_TRUE(ER::isEnabled()) << "absent preference";
    platform::Preferences::shared().setBool("errorReports", false);
    EXPECT_FALSE(ER::isEnabled());
  }
  ScopedVariable variable("CVN_ERROR_REPORTS", "1");
  EXPECT_TRUE(ER::isEnabled());
  client::DemoMode::ScopedOverride demo(true);
  EXPECT_FALSE(ER::isEnabled());
}

TEST(ErrorReporter, VersionAndOperatingSystem) {
  EXPECT_EQ(ER::appVersion("1.4.2", "87"), "1.4.2 (87)");
  EXPECT_EQ(ER::appVersion("1.4.2", ""), "1.4.2");
  EXPECT_EQ(ER::appVersion(std::nullopt, "87"), "unknown (87)");
  EXPECT_EQ(ER::appVersion(std::nullopt, std::nullopt), "unknown");
  EXPECT_THAT(ER::appVersion(), ::testing::StartsWith(CVN_TEST_PROJECT_VERSION));

  EXPECT_EQ(ER::osVersion("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
                          "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)");
  EXPECT_EQ(ER::osVersion("PRETTY_NAME='Arch \"Linux\"'\n", "6.8"), "Arch \"Linux\" (6.8)");
  EXPECT_EQ(ER::osVersion("PRETTY_NAME=\"Say \\\"hi\\\"\"", "6.8"), "Say \"hi\" (6.8)");
  EXPECT_EQ(ER::osVersion(std::nullopt, "6.8"), "Linux (6.8)");
  EXPECT_THAT(ER::osVersion(), HasSubstr("("));
}

class Sending : public ::testing::Test {
 protected:
  testing::ReportSink sink;
  ER::Report report = ER::Report::make("app", "ASCError.api 500", "Server error", std::nullopt, "Corvane/app_model.cpp:220");
};

TEST_F(Sending, PostsTheCompactBodyAndAlwaysLogs) {
  ER::send(report, "https://reports.example.com/corvane/", *sink.transport, true, {});
  const auto requests = sink.transport->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://reports.example.com/corvane/report.php");
  EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                                 {"Content-Type", "application/json"},
                                                                 {"User-Agent", "Corvane-Mac/1"}}));
  EXPECT_EQ(request.timeout, 5);
  EXPECT_EQ(*request.body, "{\"source\":\"app\",\"kind\":\"ASCError.api 500\",\"message\":\"Server error\","
                           "\"context\":\"Corvane/app_model.cpp:220\",\"version\":\"" +
                               report.version + "\",\"os\":\"" + report.os + "\"}");
  EXPECT_THAT(sink.lines(), ElementsAre("app ASCError.api 500 at Corvane/app_model.cpp:220: Server error"));

  ER::send(report, "https://reports.example.com", *sink.transport, false, {});
  ER::send(report, "", *sink.transport, true, {});
  EXPECT_EQ(sink.transport->requests().size(), 1u) << "disabled, or built without an address: not posted";
  EXPECT_EQ(sink.lines().size(), 3u) << "but logged";
}

TEST_F(Sending, TheServicesAnswerOrSilenceChangesNothing) {
  sink.transport->otherwise(cvn::testing::ScriptedAnswer::status(500));
  EXPECT_NO_FATAL_FAILURE(ER::send(report, "https://reports.example.com", *sink.transport, true, {}));
  sink.transport->otherwise(cvn::testing::ScriptedAnswer::failure(client::TransportError::Code::timedOut));
  ER::send(report, "https://reports.example.com", *sink.transport, true, {});
  EXPECT_EQ(sink.transport->requests().size(), 2u) << "no retry";
  EXPECT_EQ(sink.lines().size(), 2u) << "one line per report, none about the outcome";
}

TEST(EncodedBody, AnOversizedDetailIsHalvedUntilItFitsOrDrops) {
  // Escaping doubles each quote: 10,000 quotes take 20,000 bytes.
  const ER::Report quoted = ER::Report::make("crash", "signal 11", "m", std::string(10000, '"'), "crashed in 1.0");
  auto body = ER::encodedBody(quoted, ER::bodyLimit);
  ASSERT_TRUE(body);
  EXPECT_LE(body->size(), ER::bodyLimit);
  std::string halved = "\"detail\":\"";
  for (int i = 0; i < 5000; ++i) halved += "\\\"";
  EXPECT_THAT(*body, HasSubstr(halved + "\",\"context\""));

  // A message of control characters (six bytes each when escaped) leaves little room: the detail
  // is halved below 200 bytes and dropped.
  ER::Report crowded = quoted;
  crowded.message = std::string(2700, '\x01');
  body = ER::encodedBody(crowded, ER::bodyLimit);
  ASSERT_TRUE(body);
  EXPECT_THAT(*body, Not(HasSubstr("\"detail\"")));

  // Without a detail to shrink, a body still too large is not sent.
  ER::Report tooLarge = ER::Report::make("app", "k", std::string(4000, '\x01'), std::nullopt, "c");
  EXPECT_FALSE(ER::encodedBody(tooLarge, ER::bodyLimit));
  testing::ReportSink sink;
  ER::send(tooLarge, "https://reports.example.com", *sink.transport, true, {});
  EXPECT_TRUE(sink.transport->requests().empty());
  EXPECT_EQ(sink.lines().size(), 1u);
}

TEST(ReportFiling, ReportableErrorsAreLoggedAndPostedOnTheirOwnThread) {
  testing::ReportSink sink;
  ER::report(thrown(ASCError::api(409, {withCode("STATE_ERROR")})), "app", "Corvane/a.cpp:7");
  ER::report(thrown(platform::CancellationError()), "app", "Corvane/a.cpp:8");
  ER::report(thrown(ASCError::invalidInput("bad")), "app", "Corvane/a.cpp:9");
  ASSERT_TRUE(ER::waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_THAT(sink.lines(), ElementsAre(HasSubstr("app ASCError.api 409 STATE_ERROR at Corvane/a.cpp:7: ")));
  EXPECT_EQ(sink.transport->requests().size(), 1u);

  ER::reportAndWait(thrown(std::runtime_error("now")), "app", "Corvane/a.cpp:10", {});
  EXPECT_EQ(sink.lines().back(), "app std::runtime_error at Corvane/a.cpp:10: now");
}

TEST(ReportFiling, AReportInFlightNeitherHoldsUpNorBreaksTheEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        testing::ReportSink sink;
        sink.transport->otherwise(cvn::testing::ScriptedAnswer::hangUntilCancelled());
        ER::report(thrown(std::runtime_error("late")), "app", "Corvane/a.cpp:11");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Report threads that end while every allocation fails (as when the process has reached its
// memory limit) end quietly: filing their end asks for no memory. More of them end at once than
// have before, so that none finds room left by earlier threads.
TEST(ReportFiling, ThreadsEndQuietlyWhileAllocationsFail) {
  constexpr int kThreads = 16;
  std::latch release(1);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(ER::startThread([&release](std::stop_token) {
      release.wait();
      cvn::testing::failAllocationsOnThisThread(true);  // for the rest of the thread's life
    }));
  }
  release.count_down();
  EXPECT_TRUE(ER::waitUntilIdle(std::chrono::seconds(30)));
}

// A report's start first joins the report threads that have ended, and asks for the room to take
// them before it takes any: with any one allocation of the start failing, the start goes on or
// gives up, and never ends the program. When that room cannot be had, the ended threads stay for a
// later start, and the report still starts.
TEST(ReportFiling, AStartWhileAllocationsFailLeavesEndedThreadsToALaterJoin) {
  for (const std::size_t ended : {1u, 2u}) {
    bool struck = true;
    for (unsigned long failing = 1; struck; ++failing) {
      SCOPED_TRACE(::testing::Message() << ended << " ended, allocation " << failing << " failing");
      ASSERT_TRUE(ER::waitUntilIdle(std::chrono::seconds(30)));
      ASSERT_EQ(ER::unjoinedThreads(), 0u);
      // They end only once all have started, so that no start joins one of them.
      std::latch release(1);
      for (std::size_t i = 0; i < ended; ++i) {
        ASSERT_TRUE(ER::startThread([&release](std::stop_token) { release.wait(); }));
      }
      release.count_down();
      ASSERT_TRUE(ER::waitUntilNoneRuns(std::chrono::seconds(30)));

      std::function<void(std::stop_token)> work = [](std::stop_token) {};
      cvn::testing::failAllocationNumber(failing);
      const bool started = ER::startThread(std::move(work));
      struck = cvn::testing::numberedAllocationFailed();
      cvn::testing::failAllocationNumber(0);
      if (failing == 1) {  // the room to join the ended threads
        EXPECT_TRUE(started);
        EXPECT_EQ(ER::unjoinedThreads(), ended + 1);
      }
      EXPECT_TRUE(ER::waitUntilIdle(std::chrono::seconds(30)));
      EXPECT_EQ(ER::unjoinedThreads(), 0u);
    }
  }
}

}  // namespace
}  // namespace cvn::reports
