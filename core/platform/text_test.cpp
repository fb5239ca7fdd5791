#include "core/platform/text.h"

#include <gtest/gtest.h>

namespace cvn::platform {
namespace {

const std::string kPrecomposed = "caf\xC3\xA9";       // café, é as one scalar
const std::string kDecomposed = "cafe\xCC\x81";       // café, e + combining acute

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEqual(kPrecomposed, kDecomposed));
  EXPECT_FALSE(canonicallyEqual("cafe", kDecomposed));
  EXPECT_FALSE(canonicallyEqual("abc", "abd"));
  EXPECT_EQ(nfc(kDecomposed), kPrecomposed);
  EXPECT_EQ(nfc("\xFF"), "\xFF");  // invalid UTF-8 is left alone
}

TEST(Text, RepairedUTF8ReplacesEachMaximalBadSubpart) {
  EXPECT_EQ(repairedUTF8(kPrecomposed), kPrecomposed);
  EXPECT_EQ(repairedUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(repairedUTF8("1\xE2\x82"), "1\xEF\xBF\xBD");                     // a cut sequence: one
  EXPECT_EQ(repairedUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate: three
}

TEST(Text, CountsScalarsAndGraphemes) {
  EXPECT_EQ(scalarCount(kPrecomposed), 4u);
  EXPECT_EQ(scalarCount(kDecomposed), 5u);
  EXPECT_EQ(graphemeCount(kDecomposed), 4u);
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
  EXPECT_EQ(scalarCount(family), 3u);
  EXPECT_EQ(graphemeCount(family), 1u);
  EXPECT_EQ(scalarCount(""), 0u);
  EXPECT_FALSE(graphemeCountExceeds(kDecomposed, 4));
  EXPECT_TRUE(graphemeCountExceeds(kDecomposed, 3));
  EXPECT_FALSE(graphemeCountExceeds(family + family, 2)) << "many bytes, two characters";
  EXPECT_FALSE(graphemeCountExceeds("", 0));
}

TEST(Text, GraphemeBoundaryNeverSplitsACharacter) {
  // Cutting inside "e + combining acute" backs up to before the "e".
  EXPECT_EQ(graphemeBoundaryAtOrBefore(kDecomposed, 4), 3u);
  EXPECT_EQ(graphemeBoundaryAtOrBefore(kDecomposed, 6), 6u);
  EXPECT_EQ(graphemeBoundaryAtOrBefore(kPrecomposed, 4), 3u);  // inside the two bytes of é
  EXPECT_EQ(graphemeBoundaryAtOrBefore("abc", 99), 3u);
}

TEST(Text, Trimming) {
  // U+3000 ideographic space, U+00A0 no-break space, tab, newline.
  EXPECT_EQ(trimWhitespace("\xE3\x80\x80 a b\n\t"), "a b");
  EXPECT_EQ(trimSpacesAndTabs("\t\xC2\xA0x y\xE3\x80\x80"), "x y");
  EXPECT_EQ(trimSpacesAndTabs("\nx\n"), "\nx\n");  // newlines are not space separators
  EXPECT_EQ(trimWhitespace("   "), "");
  EXPECT_EQ(trimmedSpacesAndTabs(" \t\xC2\xA0"), "");
}

TEST(Text, RepairsIllFormedUTF8) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(repairedUTF8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(repairedUTF8("a\xFF" "b"), "a" + fffd + "b");
  // A truncated three-byte sequence is one maximal subpart: one replacement, not two.
  EXPECT_EQ(repairedUTF8("a\xE2\x82" "b"), "a" + fffd + "b");
  // An encoded surrogate and an overlong form are ill-formed byte by byte.
  EXPECT_EQ(repairedUTF8("\xED\xA0\x80"), fffd + fffd + fffd);
  EXPECT_EQ(repairedUTF8("\xC0\xAF"), fffd + fffd);
  EXPECT_EQ(repairedUTF8("x\xC3"), "x" + fffd);
}

TEST(Text, CaseMappingAndCollation) {
  EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(uppercased("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_LT(localizedCaseInsensitiveCompare("apple", "Banana", "en_US"), 0);
  EXPECT_EQ(localizedCaseInsensitiveCompare("Apple", "apple", "en_US"), 0);
  EXPECT_LT(localizedCaseInsensitiveCompare("\xC3\xA9" "clair", "f", "en_US"), 0);  // é sorts with e
  // The POSIX locale of LANG=C must not put every capital first.
  EXPECT_LT(localizedCaseInsensitiveCompare("alpha", "Beta", "en_US_POSIX"), 0);
  // The file browser's order: digits by value, case ignored; the plain comparison stays textual.
  EXPECT_LT(localizedStandardCompare("2.PNG", "10.png", "en_US"), 0);
  EXPECT_LT(localizedStandardCompare("shot9", "Shot10", "en_US_POSIX"), 0);
  EXPECT_EQ(localizedStandardCompare("A1.png", "a1.PNG", "en_US"), 0);
  EXPECT_GT(localizedCaseInsensitiveCompare("2.png", "10.png", "en_US"), 0);
}

}  // namespace
}  // namespace cvn::platform
