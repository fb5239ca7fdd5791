// Builds: train candidates and build-number comparison as tables, the train search and the next
// build number over a tap that serves chosen build lists.

#include "core/release/builds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/encoding.h"
#include "core/release/testing/release_fixture.h"
#include "testing/caught_asc_error.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// The lists are compared whole, so order and dropped duplicates count too. 1.10 gives 1*100+10*10
// = 200 and 1*100000+10*10000 = 200000, the same two as 2.0. Empty pieces are skipped (1..2 gives
// 120), and a piece that is no 64-bit integer counts as 0, so 99999999999999999999.1 gives 10 and
// 10000. For 100000000000000.1 the first formula still fits and the second does not, so just one
// of them is dropped.
TEST(BuildsTest, TrainCandidates) {
  const struct {
    std::string version;
    std::vector<std::string> candidates;
  } cases[] = {
      {"1.0.3", {"1.0.3", "103", "100000"}},
      {"2.0", {"2.0", "200", "200000"}},
      {"1.10", {"1.10", "200", "200000"}},
      {"0.0", {"0.0", "0"}},
      {"3", {"3"}},
      {"1.0.3.4", {"1.0.3.4", "103", "100000"}},
      {"1..2", {"1..2", "120", "120000"}},
      {"1.x", {"1.x", "100", "100000"}},
      {".", {".", "0"}},
      {"-1.+2", {"-1.+2", "-80", "-80000"}},
      // Arithmetic that overflows 64 bits drops the candidate.
      {"100000000000000.1", {"100000000000000.1", "10000000000000010"}},
      {"99999999999999999.0", {"99999999999999999.0"}},
      {"99999999999999999999.1", {"99999999999999999999.1", "10", "10000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Builds::trainCandidates(c.version), c.candidates) << c.version;
}

// Higher is strict: equal numbers give false both ways round. In 2.x against 1.y the first piece
// decides before the text pieces are reached; in 1.y against 1.x the first pieces are equal, so
// the texts decide.
TEST(BuildsTest, IsHigher) {
  const struct {
    std::string a, b;
    bool higher;
  } cases[] = {
      {"10", "9", true},     {"9", "10", false},    {"42.1", "42", true},  {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false}, {"2.x", "1.y", true},  {"1.y", "1.x", true},  {"1.x", "1.y", false},
      {"abc", "abc", false}, {"-1", "0", false},    {"1..2", "1.2", false}, {"b", "10", true},
      // Canonically equal texts are equal: precomposed against decomposed é.
      {"1.\u00e9", "1.e\u0301", false}, {"1.e\u0301", "1.\u00e9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Builds::isHigher(c.a, c.b), c.higher) << c.a << " vs " << c.b;
}

class NextBuildTest : public ::testing::Test {
 protected:
  // The same text registers an answer on the tap and is compared with the requests the tap
  // recorded, so parameter order matters. An empty version leaves the train filter out, which is
  // the query for all the platform's builds.
  static std::string line(const std::string& version = {}) {
    std::string text =
        "GET /v1/builds?filter[app]=A1&filter[preReleaseVersion.platform]=IOS&sort=-uploadedDate&limit=200"
        "&fields[builds]=version,uploadedDate,expired,processingState,usesNonExemptEncryption";
    if (!version.empty()) text += "&filter[preReleaseVersion.version]=" + version;
    return text;
  }
  // Builds with these numbers, newest upload first.
  static ScriptedAnswer builds(std::vector<std::string> numbers) {
    JSONValue::Array resources;
    // No upload date is set: the position in the list alone says which build is the newer upload.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      resources.push_back(resource("builds", "b" + std::to_string(i), {{"version", numbers[i]}}));
    }
    return listAnswer(std::move(resources));
  }
  // The default stop token has no stop state, so these calls cannot be cancelled.
  NextBuild next(std::optional<std::string> train = std::nullopt) {
    return Builds::nextBuild("A1", api::Platform::iOS, train, *client, {});
  }

  // Must stay declared before the client, whose initialiser uses it.
  std::shared_ptr<TapTransport> tap = std::make_shared<TapTransport>();
  std::shared_ptr<client::ASCClient> client = tapClient(tap);
};

// In the first row 41 is the newest upload but 42 is the highest number, so 43 comes next. 007 is
// reported as written, yet its successor is computed as a number and loses the zeros.
TEST_F(NextBuildTest, TheHighestNumberNotTheNewestUploadGivesTheNext) {
  const struct {
    std::vector<std::string> numbers;
    std::optional<std::string> latest;
    std::string next;
  } cases[] = {
      {{"41", "9", "42"}, "42", "43"},
      {{"007"}, "007", "8"},
      {{"", "5"}, "5", "6"},
      {{}, std::nullopt, "1"},
  };
  // The last row serves an empty list, and that answer still holds for the call after the loop,
  // which checks the encoding.
  for (const auto& c : cases) {
    tap->on(line(), builds(c.numbers));
    const NextBuild result = next();
    EXPECT_EQ(result.latestBuild, c.latest);
    EXPECT_EQ(result.nextBuild, c.next);
  }
  // Absent members are left out.
  EXPECT_EQ(api::encode(next()).compact(), R"({"platform":"IOS","next_build":"1"})");
}

// 42.1 beats 42 because the missing piece counts as 0. The largest signed 64-bit number is all
// digits but has no successor, and +5 fails because a sign is not a digit.
TEST_F(NextBuildTest, AHighestNumberThatIsNotAnIntegerIsRefused) {
  const struct {
    std::vector<std::string> numbers;
    std::string highest;
  } cases[] = {
      {{"42", "42.1"}, "42.1"},
      // Equal numbers: the newer upload's text stays the highest.
      {{"1.0", "1"}, "1.0"},
      {{"9223372036854775807"}, "9223372036854775807"},
      {{"+5"}, "+5"},
  };
  for (const auto& c : cases) {
    tap->on(line(), builds(c.numbers));
    const api::ASCError error = cvn::testing::caughtASCError([&] { next(); });
    EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidInput);
    EXPECT_EQ(error.errorDescription(),
              "Highest build is '" + c.highest + "', not an integer; pass the build number by hand");
  }
}

TEST_F(NextBuildTest, TrainsAreTriedInTurnUntilOneHasBuilds) {
  tap->on(line("1.2.3"), builds({}));
  tap->on(line("123"), builds({"7", "8"}));
  // The spaces and the tab are trimmed before candidates are derived: 1.2.3, then 1*100+2*10+3 =
  // 123, where builds 7 and 8 are found. The third candidate, 120000, is not requested.
  const NextBuild found = next(" 1.2.3\t");
  EXPECT_EQ(found, (NextBuild{"IOS", "1.2.3", "123", "8", "9"}));
  EXPECT_THAT(tap->lines(), ElementsAre(line("1.2.3"), line("123")));

  // No candidate has builds: the train stays, nothing matched, even though other trains have builds.
  tap->clear();
  // Build 50 is there to show up a fallback to all builds: that would give 51, while the expected
  // answer is 1.
  tap->on(line(), builds({"50"}));
  tap->on(line("123"), builds({}));
  tap->on(line("120000"), builds({}));
  EXPECT_EQ(api::encode(next("1.2.3")).compact(), R"({"platform":"IOS","train":"1.2.3","next_build":"1"})");
  EXPECT_EQ(tap->lines().size(), 3u);

  // A blank train is none: every build of the platform counts.
  EXPECT_EQ(next("  "), (NextBuild{"IOS", std::nullopt, std::nullopt, "50", "51"}));
  EXPECT_EQ(tap->lines().back(), line());
}

// The candidates of 2.0 are 2.0, 200 and 200000. The refusal of the second is thrown on rather
// than taken for an empty train, so the third is not requested and two lines are recorded.
TEST_F(NextBuildTest, AFailedReadEndsTheSearch) {
  tap->on(line("2.0"), builds({}));
  tap->on(line("200"), ScriptedAnswer::apiError(403, "FORBIDDEN", "No"));
  const api::ASCError error = cvn::testing::caughtASCError([&] {
    Builds::forVersion("2.0", "A1", api::Platform::iOS, *client, {});
  });
  EXPECT_EQ(error.status(), 403);
  EXPECT_EQ(tap->lines().size(), 2u);
}

}  // namespace
}  // namespace cvn::release
