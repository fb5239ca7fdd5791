#include "core/platform/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvn::platform {
namespace {

TEST(Printable, EscapesEveryFormOfControlCharacter) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {"plain ÄÖ 日本 😀", "plain ÄÖ 日本 😀"},
           {"", ""},
           {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
           {"\x1b[2J\x01\x7f", "\\x1b[2J\\x01\\x7f"},
           {std::string("nul\0x", 5), "nul\\x00x"},
           {"\xc2\x85 \xc2\x9b" "31m \xc2\x9f", "\\u0085 \\u009b31m \\u009f"},  // C1 as UTF-8
           {"\xc2\xa0no-break", "\xc2\xa0no-break"},                             // U+00A0 is printable
           {"lone \x9b" "31m \x85", "lone \\x9b31m \\x85"},                       // C1 as raw bytes
           {"overlong \xc0\x8a \xe0\x80\x9b", "overlong \\xc0\\x8a \\xe0\\x80\\x9b"},
           {"cut \xe6\x97", "cut \\xe6\\x97"},
       }) {
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;
    EXPECT_EQ(holdsControlCharacter(c.text), c.text != c.shown) << c.shown;
  }
}

// Embeddings, overrides, isolates and marks would let a review or an app name reorder how the rest
// of a terminal line reads; each is shown by its code point. They are not refused where control
// characters are (right-to-left names may hold marks), and neighbours of them pass unchanged.
TEST(Printable, EscapesBidirectionalFormattingCharacters) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {"\u202aLRE \u202bRLE \u202cPDF \u202dLRO \u202eRLO",
            "\\u202aLRE \\u202bRLE \\u202cPDF \\u202dLRO \\u202eRLO"},
           {"\u2066LRI \u2067RLI \u2068FSI \u2069PDI", "\\u2066LRI \\u2067RLI \\u2068FSI \\u2069PDI"},
           {"\u200eLRM \u200fRLM \u061cALM", "\\u200eLRM \\u200fRLM \\u061cALM"},
           {"5 stars\u202e!ecnirp", "5 stars\\u202e!ecnirp"},
           {"\u202f\u2065 \u200d\u2010 \u061b\u061d", "\u202f\u2065 \u200d\u2010 \u061b\u061d"},
           {"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627", "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627"},
           {"\x1b[0m\u202e\xc2\x9b", "\\x1b[0m\\u202e\\u009b"},
       }) {
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;
  }
  EXPECT_FALSE(holdsControlCharacter("\u202e\u2066\u200f\u061c"));
  EXPECT_TRUE(holdsControlCharacter("\u202e\x1b"));
}

}  // namespace
}  // namespace cvn::platform
