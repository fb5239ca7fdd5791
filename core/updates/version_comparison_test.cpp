#include "core/updates/version_comparison.h"

#include <gtest/gtest.h>

namespace cvn::updates {
namespace {

TEST(VersionComparison, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {"1.9", "1.10"},         // numbers by value, not as text
      {"0.1.0", "0.2"},
      {"1.0", "1.0.1"},
      {"1.0b1", "1.0"},        // a letter part is a pre-release of the version before it
      {"1.0b1", "1.0b2"},
      {"1.0a9", "1.0b1"},
      {"1.0.0b1", "1.0"},
      {"1.0rc1", "1.0.1"},
      {"2", "10"},
      {"99999999999999999999", "100000000000000000000"},  // longer than any integer type
  };
  for (const Case& c : cases) {
    EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
    EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
  }
}

TEST(VersionComparison, TreatsSpellingsOfOneVersionAsEqual) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "1.0.0"}, {"1.02", "1.2"}, {"1.0B1", "1.0b1"}, {"1.0-beta", "1.0beta"}, {"", ""}, {"0", ""}};
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(compareVersions(a, b), 0) << a << " = " << b;
    EXPECT_EQ(compareVersions(b, a), 0) << b << " = " << a;
  }
}

}  // namespace
}  // namespace cvn::updates
