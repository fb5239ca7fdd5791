// The text helpers, and the desktop's dates and numbers, when ICU runs out of memory. This program runs the program's start-up of ICU
// (so it has a binary of its own), and then makes one allocation, or every allocation from one on,
// fail.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "core/platform/date_text.h"
#include "core/platform/icu_failures.h"
#include "core/platform/locale_text.h"
#include "core/platform/text.h"
#include "testing/icu_failing_allocations.h"

namespace cvn::platform {
namespace {

// Texts longer than what an ICU string holds without allocating.
const std::string kDecomposed =
    "Cafe\xCC\x81 cre\xCC\x80me bru\xCC\x82le\xCC\x81" "e, na\xCC\x88ive sche\xCC\x81ma, "
    "\xC3\x89TE\xCC\x81 STRA\xC3\x9F" "E \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 fin";
// Made on first use, before any allocation fails (and after ICU's allocator is replaced).
const std::string& precomposed() {
  static const std::string text = nfc(kDecomposed);
  return text;
}

std::string text(bool value) { return value ? "true" : "false"; }
std::string text(std::size_t value) { return std::to_string(value); }
std::string text(int value) { return value < 0 ? "<" : value > 0 ? ">" : "="; }

// A fixed pattern, compiled at the start as the programs compile theirs (see main).
const icu::RegexPattern& headingRun() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compileFixedPattern("(?m)^#{1,6} +");
  return *pattern;
}

// `text` without its Markdown headings' marks, searched and replaced through a matcher of the
// fixed pattern; an ICU failure other than running out of memory is said as such.
std::string withoutHeadings(std::string_view text) {
  const icu::UnicodeString source = icuString(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher = matcherOver(headingRun(), source);
  const icu::UnicodeString replaced = replaceEveryMatch(*matcher, icu::UnicodeString(), status);
  return U_SUCCESS(status) ? utf8String(replaced) : std::string("failed: ") + u_errorName(status);
}

struct Case {
  const char* name;
  std::function<std::string()> run;
};

const Case kCases[] = {
    {"nfc", [] { return nfc(kDecomposed); }},
    {"canonicallyEqual", [] { return text(canonicallyEqual(precomposed(), kDecomposed)); }},
    {"graphemeCount", [] { return text(graphemeCount(kDecomposed)); }},
    {"graphemeCountExceeds", [] { return text(graphemeCountExceeds(kDecomposed, 49)); }},
    {"graphemeBoundaryAtOrBefore", [] { return text(graphemeBoundaryAtOrBefore(kDecomposed, 60)); }},
    {"lowercased", [] { return lowercased(kDecomposed); }},
    {"uppercased", [] { return uppercased(kDecomposed); }},
    {"localizedCaseInsensitiveCompare",
     [] { return text(localizedCaseInsensitiveCompare("\xC3\xA9" "clair au chocolat", "F\xC3\xA9vrier")); }},
    {"localizedCaseInsensitiveCompare root",
     [] { return text(localizedCaseInsensitiveCompare("\xC3\xA9t\xC3\xA9", "Zoo", "en_US_POSIX")); }},
    {"localizedStandardCompare", [] { return text(localizedStandardCompare("shot9.png", "Shot10.PNG")); }},
    {"localizedStandardCompare root", [] { return text(localizedStandardCompare("2.PNG", "10.png", "en_US_POSIX")); }},
    {"a fixed pattern's matcher",
     [] { return withoutHeadings("# Schrijf snel\n## Bewaar je gedachten\nop al je apparaten, #zonder zorgen\n"); }},
};

// Each text function: with any one ICU allocation failing, and with every one from any point on,
// the right answer or std::bad_alloc, never another answer; and nothing that failed is kept, so
// the same thread (which keeps its own collators) gets the right answer once allocations succeed.
TEST(TextMemoryTest, AFailedAllocationIsThrownNeverAnotherAnswerAndNeverKept) {
  (void)precomposed();
  for (const Case& each : kCases) {
    SCOPED_TRACE(each.name);
    cvn::testing::expectFailedAllocationsThrownNeverAnotherAnswer(each.run);
  }
}

// A desktop text's answer, with what it gives when ICU fails taken as running out of memory.
std::string unless(const std::string& failed, std::string answer) {
  if (answer == failed) throw std::bad_alloc();
  return answer;
}

const auto kJune3 = std::chrono::sys_days(std::chrono::year(2025) / 6 / 3) + std::chrono::hours(12);

const Case kDesktopTexts[] = {
    {"formatDate", [] { return unless("", formatDate(kJune3, "yMMMd", "en_US")); }},
    {"formatCalendarMonth", [] { return unless("", formatCalendarMonth(2025, 6, "yMMMM", "de")); }},
    {"localeDisplayName", [] { return unless("zh-Hant-TW", localeDisplayName("zh-Hant-TW", "fr")); }},
    {"decimalText", [] { return unless("", decimalText(1234567.891, 2, "de")); }},
    {"percentText", [] { return unless("", percentText(12.5, 1, "fr")); }},
    {"capitalizedWords", [] { return unless("", capitalizedWords("app STORE_version \u00DFtra\u00DFe istanbul", "tr")); }},
};

// The desktop's dates and numbers: with any ICU allocation failing, what they give
// when ICU fails (an empty text, a locale's code), never another answer; and a formatter that met
// a failed allocation is not kept, so the same thread gets the right answer once allocations
// succeed. They are not set up at the start, and ICU's first-time set-up of its formatters can
// crash when an allocation fails: each run has a process of its own.
TEST(TextMemoryTest, ADesktopTextWhoseAllocationFailedIsTheFailureTextAndNothingIsKept) {
  for (const Case& each : kDesktopTexts) {
    SCOPED_TRACE(each.name);
    cvn::testing::expectFailedAllocationsThrownNeverAnotherAnswerInChildren(each.run);
  }
}

}  // namespace
}  // namespace cvn::platform

int main(int argc, char** argv) {
  cvn::testing::replaceICUAllocator();
  // The program's start: ICU's first-time set-up of its services does not survive a failed
  // allocation, so it is done before anything else, as the programs do.
  cvn::platform::prepareTextServices();
  (void)cvn::platform::headingRun();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
