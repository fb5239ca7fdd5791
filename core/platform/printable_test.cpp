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

}  // namespace
}  // namespace cvn::platform
