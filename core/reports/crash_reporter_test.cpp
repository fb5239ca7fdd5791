#include "core/reports/crash_reporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <thread>

#include "core/reports/testing/report_sink.h"
#include "testing/temporary_folder.h"

namespace cvn::reports {
namespace {
using platform::CrashDiagnostic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

CrashDiagnostic crash(int signal, std::optional<std::string> exception, std::optional<std::string> termination) {
  CrashDiagnostic c;
  c.signal = signal;
  c.exceptionReason = std::move(exception);
  c.terminationReason = std::move(termination);
  c.applicationVersion = "1.3 (40)";
  return c;
}

TEST(CrashReporter, ReportOfOneCrash) {
  struct Case {
    CrashDiagnostic crash;
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {crash(11, std::nullopt, "SIGSEGV: Segmentation fault at address 0x0"), "signal 11",
       "SIGSEGV: Segmentation fault at address 0x0"},
      {crash(6, "std::logic_error: bad \xFF state", "SIGABRT: Aborted"), "signal 6",
       "std::logic_error: bad \xEF\xBF\xBD state"},
      {crash(0, std::nullopt, std::nullopt), "crash", "The app crashed"},
  };
  for (const Case& c : cases) {
    const auto report = CrashReporter::report(c.crash);
    EXPECT_EQ(report.source, "crash");
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.context, "crashed in 1.3 (40)");
    EXPECT_EQ(report.version, ErrorReporter::appVersion()) << "the running version, not the crashed one";
  }

  CrashDiagnostic framed = crash(11, std::nullopt, std::nullopt);
  framed.frames = {{.address = 0x7f0012345678, .image = "libc.so.6", .offset = 0x3c050}, {.address = 0x10}};
  EXPECT_EQ(CrashReporter::report(framed).detail,
            R"({"frames":[{"address":"0x7f0012345678","image":"libc.so.6","offset":"0x3c050"},{"address":"0x10"}]})");
  framed.frames.assign(400, {.address = 0x55d0c3a4b1c2, .image = "corvane", .offset = 0x4273});
  EXPECT_EQ(CrashReporter::report(framed).detail->size(), ErrorReporter::detailCap) << "cut, no longer JSON";
}

TEST(CrashReporter, OneDeliveryIsSentInOrderAndLoggedEvenWhenDisabled) {
  const std::vector<CrashDiagnostic> crashes = {crash(11, std::nullopt, "first"), crash(6, "second", std::nullopt),
                                                crash(8, std::nullopt, "third")};
  {
    testing::ReportSink sink;
    CrashReporter::didReceive(crashes);
    ASSERT_TRUE(ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
    const auto bodies = sink.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_THAT(bodies[0], HasSubstr("\"message\":\"first\""));
    EXPECT_THAT(bodies[1], HasSubstr("\"message\":\"second\""));
    EXPECT_THAT(bodies[2], HasSubstr("\"message\":\"third\""));
  }
  testing::ReportSink disabled(false);
  CrashReporter::didReceive(crashes);
  CrashReporter::didReceive({});
  ASSERT_TRUE(ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_TRUE(disabled.bodies().empty());
  EXPECT_THAT(disabled.lines(), ElementsAre("crash signal 11 at crashed in 1.3 (40): first",
                                            "crash signal 6 at crashed in 1.3 (40): second",
                                            "crash signal 8 at crashed in 1.3 (40): third"));
}

TEST(CrashReporter, CrashesOfForkedChildrenAreReportedAtTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "fast");
  cvn::testing::TemporaryFolder cache;
  platform::Folders folders{.home = cache.path(), .dataHome = cache.path(), .cacheHome = cache.path(), .configHome = cache.path()};
  // The children capture as a start does (a start in the second child would report the first).
  auto startAnd = [&](auto crash) {
    platform::CrashCapture::install(platform::CrashCapture::directory(folders), ErrorReporter::appVersion());
    crash();
  };
  EXPECT_EXIT(startAnd([] { ::raise(SIGSEGV); }), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(startAnd([] { std::thread([] { throw std::runtime_error("lost -----BEGIN PRIVATE KEY-----\nMIGT"); }).join(); }),
              ::testing::KilledBySignal(SIGABRT), "");

  testing::ReportSink sink;
  EXPECT_TRUE(CrashReporter::start(folders));  // this process now records its own crashes there too
  ASSERT_TRUE(ErrorReporter::waitUntilIdle(std::chrono::seconds(30)));
  const auto bodies = sink.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_THAT(bodies[0], StartsWith("{\"source\":\"crash\",\"kind\":\"signal 11\",\"message\":\"SIGSEGV: Segmentation fault\","
                                    "\"detail\":\"{\\\"frames\\\":[{\\\"address\\\":\\\"0x"));
  EXPECT_THAT(bodies[0], HasSubstr("\"context\":\"crashed in " + ErrorReporter::appVersion() + "\""));
  EXPECT_THAT(bodies[1], HasSubstr("\"kind\":\"signal 6\",\"message\":\"std::runtime_error: lost [redacted]\""));
  EXPECT_TRUE(platform::CrashCapture::collect(platform::CrashCapture::directory(folders)).empty()) << "reported once";
}

}  // namespace
}  // namespace cvn::reports
