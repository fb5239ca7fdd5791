// The program's fixed regular expressions and character walks when ICU runs out of memory: ICU
// answers a failed allocation at times as another failure (a backtrack stack that cannot grow is
// U_REGEX_STACK_OVERFLOW) or as success (a compile that answers with a pattern that matches
// wrongly). This program makes ICU's allocations fail on demand; each test runs in a process of its
// own (the start's set-up, once done, is kept for the process).

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ai/mcp_config.h"
#include "core/ai/reply_text.h"
#include "core/ai/translator_internal.h"
#include "core/localization/legal_audit.h"
#include "core/localization/legal_footer.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"
#include "core/release/preflight_report.h"
#include "core/reviews/review_rows.h"
#include "core/sales/pacific_calendar.h"
#include "core/startup/icu_start.h"
#include "testing/icu_failing_allocations.h"

namespace cvn::startup {
namespace {

// Whether this process ran the start's set-up (its patterns are then compiled and kept).
bool prepared = false;
void prepare() {
  prepareICU();
  prepared = true;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Long texts, so that a matcher's backtrack stack and a walk's buffers must grow.
const std::string kFiller = repeated("Write fast, keep your thoughts on every device, with no worry.\n", 20);
const std::string kLegalDescription =
    kFiller + "Payment renews at least 24 hours before the period ends.\n" +
    "Terms: https://www.apple.com/legal/internet-services/itunes/us/stdeula/\n\n" +
    "https://www.apple.com/legal/privacy/x\n\n" + kFiller;
const std::string kProject = repeated("\t\tOTHER_SETTING = \"value\";\n", 40) +
                             "\t\tTARGETED_DEVICE_FAMILY = \"1,2\";\n" + repeated("\t\tLAST = 1;\n", 40);
const std::string kPlist = "<dict>\n<key>UISupportedInterfaceOrientations~ipad</key>\n<array>\n" +
                           repeated("    \n", 60) + "<string>UIInterfaceOrientationPortrait</string>\n" +
                           repeated("    \n", 60) + "<string>UIInterfaceOrientationLandscapeLeft</string>\n" +
                           "</array>\n</dict>\n";
const std::string kFullScreenPlist = "<dict>\n<key>UIRequiresFullScreen</key>" + repeated("\n    ", 60) + "<true/>\n</dict>\n";
const std::string kToml = repeated("[other]\nkey = \"value\"\n", 30) + "[mcp_servers]\n" +
                          repeated("# a comment\n", 30) + "cvn = { command = \"cvn\" }\n[broken\n";
const std::string kDottedToml = repeated("key = \"value\"\n", 30) + "mcp_servers  .  cvn.command = \"cvn\"\n";

std::string text(bool value) { return value ? "true" : "false"; }
std::string text(const std::vector<std::string>& values) { return platform::joined(values, ","); }
std::string text(const release::OrientationCheck& check) {
  return "iPad " + text(check.supportsIPad) + ", full screen " + text(check.requiresFullScreen) + ", declared " +
         text(check.declared);
}
std::string text(const ai::TranslatorSteps::FinishedLocale& finished) {
  std::string out;
  for (const auto& [field, value] : finished.fields) out += field + ": " + value + "\n";
  return out + text(finished.warnings);
}

std::chrono::system_clock::time_point march2() {
  return std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + std::chrono::hours(12);
}

std::string finished(const std::string& source) {
  const ai::Translator translator(nullptr, 8, 4, false);
  const ai::FieldMap fields{{"description", "# Schrijf snel\n" + kFiller + "## Bewaar je gedachten\nop al je apparaten\n"}};
  return text(ai::TranslatorSteps::finishLocale(translator, "nl-NL", fields, {{"description", source}}, {}));
}

struct Case {
  const char* name;
  std::function<std::string()> run;
};

// Each place where the program searches, matches, replaces, reads a group or walks characters.
const Case kCases[] = {
    {"--since, a span", [] { return reviews::Reviews::parseSince(std::string(300, '0') + "30d", march2()); }},
    {"--since, a day", [] { return reviews::Reviews::parseSince("2026-01-02", march2()); }},
    {"orientations, iPad",
     [] { return text(release::OrientationCheck::evaluate(std::vector<std::string>{kProject, kPlist})); }},
    {"orientations, full screen",
     [] {
       return text(release::OrientationCheck::evaluate(std::vector<std::string>{
           kProject + "INFOPLIST_KEY_UIRequiresFullScreen = YES;\n", kFullScreenPlist}));
     }},
    {"legal links missing", [] { return text(localization::LegalAudit::missingLinks(kLegalDescription)); }},
    {"legal links all there",
     [] {
       return text(localization::LegalAudit::missingLinks(
           kFiller + "24 hours https://www.apple.com/legal/internet-services/itunes/dev/stdeula/ https://x.org/privacy"));
     }},
    {"licence links repaired", [] { return localization::LegalFooter::repairEULALinks(kLegalDescription); }},
    {"legal footer",
     [] {
       const localization::LegalFooter::Outcome outcome = localization::LegalFooter::apply(
           kLegalDescription, localization::LegalFooter::Parts::english(), "https://x.org/privacy");
       return outcome.description + "\n" + outcome.note.value_or("(no note)");
     }},
    {"headings the source lacks", [] { return finished("Schrijf snel zonder koppen.\n" + kFiller); }},
    {"headings the source has", [] { return finished(kFiller + "# Write fast\n"); }},
    {"TOML entry in a table", [] { return text(ai::MCPClients::tomlHasEntry(kToml)); }},
    {"TOML entry as a dotted key", [] { return text(ai::MCPClients::tomlHasEntry(kDottedToml)); }},
    {"first characters", [] { return ai::firstCharacters(repeated("e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 ", 80), 150); }},
    {"grapheme count", [] { return std::to_string(platform::graphemeCount(repeated("e\xCC\x81 A", 200))); }},
};

// The answer of a case; what it threw but running out of memory, as a text.
std::string answer(const Case& each) {
  try {
    return each.run();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    return std::string("threw: ") + error.what();
  }
}

// Past the start's set-up, with any one ICU allocation failing, and with every one from any point
// on: each search, match, replacement, group read and walk gives the right answer or throws
// std::bad_alloc, never no match or the text unchanged; and the same thread gets the right answer
// once allocations succeed.
TEST(FixedPatternsMemoryTest, AFailedAllocationInASearchOrWalkIsThrownNeverAnotherAnswer) {
  prepare();
  for (const Case& each : kCases) {
    SCOPED_TRACE(each.name);
    ASSERT_EQ(answer(each).find("threw"), std::string::npos) << answer(each);
    cvn::testing::expectFailedAllocationsThrownNeverAnotherAnswer([&] { return answer(each); });
  }
}

// The answers of every case, separated by NUL bytes.
std::string allAnswers() {
  std::string out;
  for (const Case& each : kCases) out += answer(each) + '\0';
  return out;
}

// How a forked child ended (apart from the exit status 1 of a sanitizer's report of a crash).
enum ChildEnd : int { thrownOrRight = 0, wrong = 40, notReached = 41 };

// ICU's first-time set-up of what the start's set-up uses, and of its regular expressions (by a
// pattern of none of the program's), with nothing failing.
void warmUp() {
  platform::prepareTextServices();
  sales::preparePacificCalendar();
  (void)platform::compileFixedPattern(R"((?m)^(\w+)\s*[:=]\s*"?(?:YES|[0-9,\s]*2)[\s\S]*?(?<!\d)24(?!\d)\b)",
                                      UREGEX_CASE_INSENSITIVE);
}

// With ICU's allocation number N of the start's set-up failing, for every N: the set-up throws
// std::bad_alloc, or every pattern it compiled answers right. (ICU answers some of those failures
// inside a compile with success and a pattern that matches wrongly, kept for the process's life.)
// ICU crashing or hanging inside its compile is its own, and not counted here.
TEST(FixedPatternsMemoryTest, AStartWhoseCompileMetAFailedAllocationThrows) {
  if (prepared) GTEST_SKIP() << "the start's set-up ran in this process already; the test runs in a process of its own";
  const cvn::testing::ChildRun clean = cvn::testing::runInChild([](int pipe) {
    prepareICU();
    cvn::testing::writeAll(pipe, allAnswers());
    return 0;
  });
  ASSERT_EQ(clean.status, 0);
  const std::string expected = clean.out;
  warmUp();
  long thrown = 0;
  long number = 1;
  for (;; ++number) {
    ASSERT_LT(number, 100'000) << "the set-up never ends";
    const cvn::testing::ChildRun child = cvn::testing::runInChild([&](int) {
      cvn::testing::failICUAllocation(number);
      try {
        prepareICU();
      } catch (const std::bad_alloc&) {
        return static_cast<int>(thrownOrRight);
      }
      cvn::testing::stopFailingICUAllocations();
      if (cvn::testing::icuAllocationsMade() < number) return static_cast<int>(notReached);
      return allAnswers() == expected ? static_cast<int>(thrownOrRight) : static_cast<int>(wrong);
    });
    if (child.status == notReached) break;
    if (child.status == wrong) ADD_FAILURE() << "allocation " << number << " failing: the set-up kept a wrong pattern";
    if (child.status == thrownOrRight) ++thrown;
  }
  EXPECT_GT(thrown, 10) << "the set-up made hardly any allocation: is the fault in place?";
}

}  // namespace
}  // namespace cvn::startup

int main(int argc, char** argv) {
  cvn::testing::replaceICUAllocator();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
