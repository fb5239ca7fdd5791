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

// Runs `cvn release` command lines in-process and checks the exit code, standard output and error
// text of each. SetUp calls the base first, then turns on the demo account and points the
// transport at a freshly seeded demo server driven by the fixture's clock, so each test starts
// from the same data. Commands within one test share that server: a planned change alters it only
// after `changes apply` is run with the ID from the plan's JSON, so the order of runs matters.
// Each run replaces `out` and `err`, so what a later step needs is parsed first. Exit code 0 means
// done, 1 a request that the account's data refuses, and 2 a malformed command line.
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
  // Only the start and two passages are pinned, so other lines of the report may change without
  // breaking this.
  EXPECT_THAT(out, AllOf(StartsWith("Quillnote (6741000101) IOS: version 2.5 (PREPARE_FOR_SUBMISSION)\n"
                                    "Build 250: VALID, attached\n"),
                         HasSubstr("\n  en-US (primary)  description yes, keywords yes, what's new yes, 5 screenshots "
                                   "in 1 set\n"),
                         HasSubstr("\nNext build: 251\nReady to submit\n")));

  // The app is given by its ID here and by name above; both forms must find the same app.
  ASSERT_EQ(run({"release", "check", "6741000101", "--json"}), 0) << err;
  EXPECT_THAT(out, StartsWith("{\n  \"app_id\": \"6741000101\",\n  \"platform\": \"IOS\",\n"));
  const JSONValue report = JSONValue::parse(out);
  EXPECT_EQ(*report.find("ready"), JSONValue(true));
  // The key must be present with an empty value, whereas `build_id` below must be missing
  // altogether: `find` gives nullptr for an absent key.
  EXPECT_EQ(*report.find("build")->find("attached_build_id"), JSONValue());
  // The next number is the highest build plus one, 250 + 1, and is a JSON string, not a number.
  EXPECT_EQ(*report.find("next_build")->find("next_build"), JSONValue("251"));
  EXPECT_EQ(report.find("build_id"), nullptr);

  // Having no version to submit is a normal answer, so the exit code stays 0.
  ASSERT_EQ(run({"release", "check", "Tempotap"}), 0) << err;
  EXPECT_EQ(out, "Tempotap (6741000104) IOS: nothing to submit; no version is being prepared or was rejected\n"
                 "  3.2  READY_FOR_DISTRIBUTION\n");
}

TEST_F(ReleaseCommandTest, BuildsAndTheNextBuildNumber) {
  ASSERT_EQ(run({"release", "next-build", "Quillnote", "--train", "2.4.1", "--json"}), 0) << err;
  // Both sides are parsed, so the indentation of the printed JSON does not matter.
  EXPECT_EQ(JSONValue::parse(out), JSONValue::parse(R"({"platform":"IOS","train":"2.4.1","matched_train":"2.4.1",)"
                                                    R"("latest_build":"241","next_build":"242"})"));
  // Without --train the answer still depends on the platform: the highest MAC_OS build is 241,
  // giving 242, while the IOS report above gives 251.
  ASSERT_EQ(run({"release", "next-build", "Quillnote", "--platform", "MAC_OS"}), 0) << err;
  EXPECT_EQ(out, "Next build: 242\nHighest build: 241\n");

  ASSERT_EQ(run({"release", "builds", "Quillnote", "--json"}), 0) << err;
  const JSONValue builds = JSONValue::parse(out);
  // Asserted rather than expected, because indexing the first element of an empty array below
  // would be undefined.
  ASSERT_EQ(builds.ifArray()->size(), 2u);
  EXPECT_EQ(*(*builds.ifArray())[0].find("number"), JSONValue("250"));  // newest upload first
  ASSERT_EQ(run({"release", "builds", "Quillnote", "--train", "2.5"}), 0) << err;
  EXPECT_THAT(out, AllOf(StartsWith("Quillnote (6741000101) IOS: 1 build\n  250  VALID  ")));
}

TEST_F(ReleaseCommandTest, VersionsAreCreatedAndRenamedThroughPlans) {
  // With no version typed, the live 3.2 is counted up to 3.3.
  ASSERT_EQ(run({"release", "create-version", "Tempotap", "--json"}), 0) << err;
  JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(*planned.find("version"), JSONValue("3.3"));
  EXPECT_EQ(*planned.find("reused"), JSONValue(false));
  // Planning alone creates nothing; wait-version below finds 3.3 only because the plan is applied
  // here.
  ASSERT_EQ(run({"changes", "apply", *planned.find("changeset_id")->ifString()}), 0) << err;
  ASSERT_EQ(run({"release", "wait-version", "Tempotap", "3.3"}), 0) << err;
  EXPECT_EQ(out, "Version 3.3 is the newest version.\n");

  // Now that 3.3 is being prepared, the same command plans nothing instead of moving on to 3.4,
  // and still exits 0.
  ASSERT_EQ(run({"release", "create-version", "Tempotap"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Version 3.3 (PREPARE_FOR_SUBMISSION) is not live yet"),
                         HasSubstr("Nothing to change")));
  ASSERT_EQ(run({"release", "set-version", "Tempotap", "3.4"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("1. update appStoreVersions "));
  // Four parts are one too many, which is a usage error (2) and not a failed lookup (1).
  EXPECT_EQ(run({"release", "set-version", "Tempotap", "3.4.0.1"}), 2);
  EXPECT_EQ(err, "cvn: Invalid version 3.4.0.1. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)\n");
}

// A version string given to create-version is judged as typed, also while the newest version is
// still being prepared and the string would not be used: it is never dropped without a word.
TEST_F(ReleaseCommandTest, AMalformedVersionToCreateIsRefusedWhileTheNewestIsBeingPrepared) {
  const std::string refusal = "Invalid version abc. Use X.Y or X.Y.Z (e.g. 1.0 or 1.0.1)";
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"release", "create-version", "Quillnote", "abc"};
    if (json) args.push_back("--json");
    EXPECT_EQ(run(args), 2);
    // With --json the refusal is JSON too, but still goes to the error stream, so standard output
    // stays empty in both forms.
    EXPECT_EQ(err, json ? "{\"error\":{\"message\":\"" + refusal + "\",\"kind\":\"usage\"}}\n" : "cvn: " + refusal + "\n");
    EXPECT_TRUE(out.empty()) << out;
  }
  // A well-formed one is still not looked at while 2.5 is being prepared.
  ASSERT_EQ(run({"release", "create-version", "Quillnote", "9.9"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Version 2.5 (PREPARE_FOR_SUBMISSION) is not live yet; it stays the version to "
                                   "prepare."),
                         HasSubstr("Nothing to change")));
}

// A version to create is taken as the release screen's sheet takes it: spaces and tabs around it
// are dropped before it is judged, and a blank one is the live version's next number.
TEST_F(ReleaseCommandTest, AVersionToCreateIsTrimmedOfSpacesAndTabs) {
  // The last case is blank and falls back to the number after the live 3.2, which is 3.3.
  const std::pair<std::string, std::string> cases[] = {
      {" 1.0", "1.0"}, {"2.6 ", "2.6"}, {"\t3.4.1 \t", "3.4.1"}, {" \t ", "3.3"},
  };
  // These plans are never applied, so every case still sees 3.2 as the newest version; applying
  // one would change what the blank case gives.
  for (const auto& [typed, planned] : cases) {
    SCOPED_TRACE(::testing::PrintToString(typed));
    ASSERT_EQ(run({"release", "create-version", "Tempotap", typed, "--json"}), 0) << err;
    EXPECT_EQ(*JSONValue::parse(out).find("version"), JSONValue(planned));
  }
  // Also while the newest version is being prepared, where it is not used.
  EXPECT_EQ(run({"release", "create-version", "Quillnote", " 9.9"}), 0) << err;
  // Only spaces and tabs: a line break is no part of a version.
  EXPECT_EQ(run({"release", "create-version", "Tempotap", "3.4\n"}), 2);
}

TEST_F(ReleaseCommandTest, ABuildIsAttachedAndTheVersionSubmitted) {
  ASSERT_EQ(run({"release", "attach-build", "Quillnote", "250"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Build 250 is attached already."), HasSubstr("Nothing to change")));
  // The command line is well formed and the build is missing from the train, hence 1 and not 2.
  EXPECT_EQ(run({"release", "attach-build", "Quillnote", "251"}), 1);
  EXPECT_THAT(err, HasSubstr("Build 251 not found in the 2.5 train"));

  ASSERT_EQ(run({"release", "submit", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, AllOf(HasSubstr("Planned 3 changes"), HasSubstr("Version 2.5 (PREPARE_FOR_SUBMISSION), build 250"),
                         HasSubstr("POST /v1/reviewSubmissions]")));
  // The text run above left its plan unapplied, so submitting again plans the same submission,
  // this time with an ID to apply.
  ASSERT_EQ(run({"release", "submit", "Quillnote", "--json"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(*planned.find("report")->find("preflight_only"), JSONValue(false));
  ASSERT_EQ(run({"changes", "apply", *planned.find("changeset_id")->ifString()}), 0) << err;
  EXPECT_THAT(out, HasSubstr("3 applied, 0 skipped, 0 failed"));

  ASSERT_EQ(run({"release", "status", "--json"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("\"inflight\": \"2.5 WAITING_FOR_REVIEW\""));
  // The state is accepted in lower case. Quillnote is listed because of the plan just applied;
  // Lanternfish is waiting in the demo data already.
  ASSERT_EQ(run({"release", "states", "waiting_for_review"}), 0) << err;
  EXPECT_EQ(out, "6741000101  Quillnote  WAITING_FOR_REVIEW\n6741000105  Lanternfish  WAITING_FOR_REVIEW\n");
  ASSERT_EQ(run({"release", "submit", "Quillnote"}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Nothing to submit"));
}

TEST_F(ReleaseCommandTest, ARefusedSubmissionSaysWhy) {
  ASSERT_EQ(run({"release", "fields", "Quillnote"}), 0) << err;
  EXPECT_EQ(out, "Missing: none\nPresent: Primary category, App name, Subtitle, Privacy Policy URL, Version string, "
                 "Copyright, Description, Keywords, Support URL\n");
  // Unlike attach-build, a refused submission gives its reason on standard output, together with
  // the empty plan, and still exits 1.
  EXPECT_EQ(run({"release", "submit", "Quillnote", "--build", "7"}), 1);
  EXPECT_THAT(out, HasSubstr("Not submitted: not ready: build 7 not found in the 2.5 train\n"));
  EXPECT_THAT(out, HasSubstr("Nothing to change"));
}

TEST_F(ReleaseCommandTest, WrongCommandLinesAreRefusedBeforeAnythingIsRead) {
  // Replaces the demo server from SetUp; the typed pointer is kept so that the requests can be
  // inspected after the runs.
  auto scripted = std::make_shared<cvn::testing::ScriptedTransport>();
  transport = scripted;
  EXPECT_EQ(run({"release", "check", "Quillnote", "--platform", "watchos"}), 2);
  EXPECT_EQ(err, "cvn: Unknown platform \"watchos\"; use ios, mac_os, tv_os or vision_os\n");
  EXPECT_EQ(run({"release", "check"}), 2);
  // Options are checked per command: next-build takes --train but not --build, and submit below
  // takes --build but not --train.
  EXPECT_EQ(run({"release", "next-build", "Quillnote", "--build", "4"}), 2);
  EXPECT_EQ(run({"release", "ship", "Quillnote"}), 2);
  EXPECT_EQ(run({"release", "attach-build", "Quillnote"}), 2);
  EXPECT_EQ(run({"release", "submit", "Quillnote", "--train", "2.5"}), 2);
  // Covers all six refused runs above: not one of them reached the transport.
  EXPECT_TRUE(scripted->requests().empty());
  ASSERT_EQ(run({"help", "release"}), 0);
  EXPECT_THAT(out, HasSubstr("cvn release check <app>"));
}

}  // namespace
}  // namespace cvn::cli::test
