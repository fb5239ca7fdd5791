#pragma once
// Builds: the build queries of the release feature. It lists an app's builds on one platform,
// finds the builds of an App Store version's train by trying the train texts derived from the
// version string in turn, compares build numbers and computes the next build number to upload
// (NextBuild). Stateless; the reads await one request after another and throw the client's
// api::ASCError and platform::CancellationError unchanged; nextBuild also refuses a highest build
// number that is not an integer (ASCError invalidInput).

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::release {

using Build = api::Resource<api::BuildAttributes>;

// The next build number of an app on a platform, printed for `cvn` and carried by the readiness
// report.
struct NextBuild {
  std::string platform{};                     // the platform's API value
  std::optional<std::string> train{};         // the train asked for, trimmed; absent when none or blank
  std::optional<std::string> matchedTrain{};  // the candidate under which builds were found
  std::optional<std::string> latestBuild{};   // the highest build number (by isHigher), absent without builds
  std::string nextBuild{};                    // the highest plus one, or "1"

  static constexpr auto fields = api::fields(
      api::field("platform", &NextBuild::platform), api::field("train", &NextBuild::train),
      api::field("matched_train", &NextBuild::matchedTrain), api::field("latest_build", &NextBuild::latestBuild),
      api::field("next_build", &NextBuild::nextBuild));
  friend bool operator==(const NextBuild&, const NextBuild&) = default;
};

namespace Builds {

// The builds of one train: the candidate that had builds (absent when none had) and its builds,
// newest upload first.
struct TrainBuilds {
  std::optional<std::string> train{};
  std::vector<Build> builds{};
};

// Every build of the app on the platform, newest upload first, asking only for the attributes the
// release feature reads; with `version`, only that train's (the text as given).
std::vector<Build> list(std::string_view appID, api::Platform platform, const std::optional<std::string>& version,
                        client::ASCClient& client, std::stop_token stop);

// The train texts a version's builds may be filed under, in the order they are tried: the version
// itself, then M*100+m*10+p and M*100000+m*10000 of its first three numbers (1.0.3 gives 1.0.3,
// 103, 100000), duplicates dropped. A text without "." is tried alone. A candidate whose arithmetic
// overflows 64 bits is dropped.
std::vector<std::string> trainCandidates(std::string_view version);

// The builds of the first train candidate that has any (one read per candidate, in order, until
// one has builds); no train and no builds when none has.
TrainBuilds forVersion(std::string_view version, std::string_view appID, api::Platform platform,
                       client::ASCClient& client, std::stop_token stop);

// Whether build or version number `a` is higher than `b`: dotted pieces compared as integers
// (missing pieces count as 0, so 1.2 equals 1.2.0); at the first piece that is not an integer the
// texts decide by code point order after canonical normalisation.
bool isHigher(std::string_view a, std::string_view b);

// The next build number: of the train `train` (spaces and tabs trimmed; blank means none) through
// forVersion, else of all the platform's builds. Refuses a highest number that is not a run of
// decimal digits or has no 64-bit successor: invalidInput "Highest build is '<n>', not an integer;
// pass the build number by hand".
NextBuild nextBuild(std::string_view appID, api::Platform platform, const std::optional<std::string>& train,
                    client::ASCClient& client, std::stop_token stop);

}  // namespace Builds
}  // namespace cvn::release
