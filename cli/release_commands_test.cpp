// `cvn release ...` in-process on the demo account: the readiness report as text and JSON, the
// builds of a train and the next build number; wrong command lines refused before any read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ReleaseCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo::testing::seededDemo(clock.function()).server;
  }
};

TEST_F(ReleaseCommandTest, TheReadinessReportAsTextAndJSON) {
  ASSERT_EQ(run({"release", "check", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, AllOf(StartsWith("Quillnote (6741000101) IOS: version 2.5 (PREPARE_FOR_SUBMISSION)\n"
                                    "Build 250: VALID, attached\n"),
                         HasSubstr("\n  en-US (primary)  description yes, keywords yes, what's new yes, 5 screenshots "
                                   "in 1 sets\n"),
                         HasSubstr("\nNext build: 251\nReady to submit\n")));

  ASSERT_EQ(run({"release", "check", "6741000101", "--json"}), 0) << err;
  EXPECT_THAT(out, StartsWith("{\n  \"app_id\": \"6741000101\",\n  \"platform\": \"IOS\",\n"));
  const JSONValue report = JSONValue::parse(out);
  EXPECT_EQ(*report.find("ready"), JSONValue(true));
  EXPECT_EQ(*report.find("build")->find("attached_build_id"), JSONValue());
  EXPECT_EQ(*report.find("next_build")->find("next_build"), JSONValue("251"));
  EXPECT_EQ(report.find("build_id"), nullptr);

  ASSERT_EQ(run({"release", "check", "Tempotap"}), 0) << err;
  EXPECT_EQ(out, "Tempotap (6741000104) IOS: nothing to submit; no version is being prepared or was rejected\n"
                 "  3.2  READY_FOR_DISTRIBUTION\n");
}

TEST_F(ReleaseCommandTest, BuildsAndTheNextBuildNumber) {
  ASSERT_EQ(run({"release", "next-build", "Quillnote", "--train", "2.4.1", "--json"}), 0) << err;
  EXPECT_EQ(JSONValue::parse(out), JSONValue::parse(R"({"platform":"IOS","train":"2.4.1","matched_train":"2.4.1",)"
                                                    R"("latest_build":"241","next_build":"242"})"));
  ASSERT_EQ(run({"release", "next-build", "Quillnote", "--platform", "macos"}), 0) << err;
  EXPECT_EQ(out, "Next build: 242\nHighest build: 241\n");

  ASSERT_EQ(run({"release", "builds", "Quillnote", "--json"}), 0) << err;
  const JSONValue builds = JSONValue::parse(out);
  ASSERT_EQ(builds.ifArray()->size(), 2u);
  EXPECT_EQ(*(*builds.ifArray())[0].find("number"), JSONValue("250"));  // newest upload first
  ASSERT_EQ(run({"release", "builds", "Quillnote", "--train", "2.5"}), 0) << err;
  EXPECT_THAT(out, AllOf(StartsWith("Quillnote (6741000101) IOS: 1 build\n  250  VALID  ")));
}

TEST_F(ReleaseCommandTest, WrongCommandLinesAreRefusedBeforeAnythingIsRead) {
  auto scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  transport = scripted;
  EXPECT_EQ(run({"release", "check", "Quillnote", "--platform", "watchos"}), 2);
  EXPECT_EQ(err, "cvn: Unknown platform \"watchos\"; use ios, macos, tvos or visionos\n");
  EXPECT_EQ(run({"release", "check"}), 2);
  EXPECT_EQ(run({"release", "next-build", "Quillnote", "--build", "4"}), 2);
  EXPECT_EQ(run({"release", "ship", "Quillnote"}), 2);
  EXPECT_TRUE(scripted->requests().empty());
  ASSERT_EQ(run({"help", "release"}), 0);
  EXPECT_THAT(out, HasSubstr("cvn release check <app>"));
}

}  // namespace
}  // namespace cvn::cli::test
