#include "core/sales/report_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cvn::sales {
namespace {

std::vector<std::string> linesOf(std::string_view bytes) {
  const ReportLines text(bytes);
  return {text.lines().begin(), text.lines().end()};
}

// The reader skips eight bytes at a time: every break must be found at every place in a word.
TEST(ReportLines, FindsEachLineBreakAtEveryPositionAndNothingElse) {
  constexpr std::size_t kLength = 24;
  for (std::size_t at = 1; at + 3 < kLength; ++at) {
    SCOPED_TRACE(at);
    for (int byte = 1; byte < 0x80; ++byte) {
      std::string text(kLength, 'x');
      text[at] = static_cast<char>(byte);
      const bool breaks = byte >= 0x0A && byte <= 0x0D;
      EXPECT_EQ(linesOf(text).size(), breaks ? 2u : 1u) << byte;
    }
    for (std::string_view separator : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      const std::string before(at, 'a');
      const std::string after(kLength - at, 'b');
      EXPECT_EQ(linesOf(before + std::string(separator) + after), (std::vector<std::string>{before, after}));
    }
    // Other characters of those lead bytes, and broken UTF-8 (repaired, not a break), are text.
    for (std::string_view other : {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80", "\xFF"}) {
      std::string text(kLength, 'x');
      text.replace(at, other.size(), other);
      EXPECT_EQ(linesOf(text).size(), 1u);
    }
  }
  EXPECT_EQ(linesOf("a\xFF\nb"), (std::vector<std::string>{"a\xEF\xBF\xBD", "b"}));
}

TEST(ReportText, SplitsAndTrimsFields) {
  struct Case {
    std::string_view line;
    std::size_t count;
    std::vector<std::string_view> fields;
  };
  const std::vector<Case> cases = {
      {"", 5, {""}},
      {"a\t\tb\t", 9, {"a", "", "b", ""}},
      {"a\tb\tc\td", 2, {"a", "b"}},
      {" \t a \t", 9, {"", "a", ""}},
      // Unicode space separators (no-break space, ideographic space) at either end, not inside.
      {"\xC2\xA0 x\xC2\xA0y \xE3\x80\x80\tz\xC2\xA0", 9, {"x\xC2\xA0y", "z"}},
      {"\xC3\xA9 \t\xC2\xA0", 9, {"\xC3\xA9", ""}},
      {"\x1Fx\x1F", 9, {"\x1Fx\x1F"}},  // control characters are not spaces
  };
  std::vector<std::string_view> fields;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    splitFields(c.line, fields, c.count);
    EXPECT_EQ(fields, c.fields);
    if (c.count == 9) {
      splitFields(c.line, fields);
      EXPECT_EQ(fields, c.fields);
    }
  }
}

}  // namespace
}  // namespace cvn::sales
