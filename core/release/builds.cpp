/*
 * Finds an app's uploaded builds on the server and works out the number the next upload should
 * have. A version's builds may be filed under a train of another spelling, so forVersion() asks
 * for each spelling from trainCandidates() in turn and stops at the first that has builds.
 * nextBuild() takes one train's builds, or those of all trains, picks the highest number with
 * isHigher() and adds one. No state is kept between calls, so each call reads from the server
 * again.
 */
#include "core/release/builds.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/api/asc_error.h"
#include "core/platform/text.h"

namespace cvn::release::Builds {
namespace {

// Splits at dots and drops empty pieces, so "1..2." gives "1" and "2". The pieces are views into
// `text` and must not outlive it.
std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// An optional "+" or "-" followed by ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> signedInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Checked after one sign has been removed, so a lone "-" and a double sign such as "+-5" are
  // both refused.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed with its sign so that the most negative value fits.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text made only of digits still fails here when its value does not fit 64 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// a * x + b * y + c * z, or nullopt when any step overflows.
std::optional<std::int64_t> weighted(std::int64_t a, std::int64_t x, std::int64_t b, std::int64_t y, std::int64_t c,
                                     std::int64_t z) {
  std::int64_t ax = 0, by = 0, cz = 0, sum = 0;
  if (__builtin_mul_overflow(a, x, &ax) || __builtin_mul_overflow(b, y, &by) || __builtin_mul_overflow(c, z, &cz) ||
      __builtin_add_overflow(ax, by, &sum) || __builtin_add_overflow(sum, cz, &sum)) {
    return std::nullopt;
  }
  return sum;
}

}  // namespace

std::vector<Build> list(std::string_view appID, api::Platform platform, const std::optional<std::string>& version,
                        client::ASCClient& client, std::stop_token stop) {
  client::QueryPairs query{
      {"filter[app]", std::string(appID)},
      {"filter[preReleaseVersion.platform]", std::string(api::platformRawValue(platform))},
      {"sort", "-uploadedDate"},
      {"limit", "200"},
      {"fields[builds]", "version,uploadedDate,expired,processingState,usesNonExemptEncryption"},
  };
  // Without a version the filter is left out, and the answer covers the builds of all trains on
  // this platform.
  if (version) query.emplace_back("filter[preReleaseVersion.version]", *version);
  return client.list<api::BuildAttributes>(client::Endpoint("/v1/builds", std::move(query)), std::move(stop)).data;
}

// For "2.5" this gives "2.5", 2*100 + 5*10 + 0 = "250" and 2*100000 + 5*10000 = "250000". A
// version without a dot has only itself as a candidate.
std::vector<std::string> trainCandidates(std::string_view version) {
  std::vector<std::string> candidates{std::string(version)};
  if (version.find('.') == std::string_view::npos) return candidates;
  std::int64_t numbers[3] = {0, 0, 0};
  const std::vector<std::string_view> pieces = nonEmptyPieces(version);
  // Pieces after the third are ignored, and one that is not a number counts as 0, so "1.x.3" leads
  // to 103 and 100000.
  for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) numbers[i] = signedInteger(pieces[i]).value_or(0);
  auto add = [&](std::optional<std::int64_t> value) {
    if (!value) return;
    std::string text = std::to_string(*value);
    // Both sums can be equal: "0.0" gives 0 twice and keeps it once. This spares forVersion() a
    // second request for the same train.
    if (std::find(candidates.begin(), candidates.end(), text) == candidates.end()) candidates.push_back(std::move(text));
  };
  add(weighted(numbers[0], 100, numbers[1], 10, numbers[2], 1));
  add(weighted(numbers[0], 100000, numbers[1], 10000, 0, 0));
  return candidates;
}

TrainBuilds forVersion(std::string_view version, std::string_view appID, api::Platform platform,
                       client::ASCClient& client, std::stop_token stop) {
  for (std::string& candidate : trainCandidates(version)) {
    std::vector<Build> builds = list(appID, platform, candidate, client, stop);
    if (!builds.empty()) return TrainBuilds{std::move(candidate), std::move(builds)};
  }
  // No candidate had builds: the train is unset and the list is empty, which callers must tell
  // apart from a match.
  return {};
}

// Compares piece by piece as numbers, so "1.10" is higher than "1.9". A missing piece counts as 0,
// so neither of "1.2" and "1.2.0" is higher than the other.
bool isHigher(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> left = nonEmptyPieces(a);
  const std::vector<std::string_view> right = nonEmptyPieces(b);
  const std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::int64_t> x = i < left.size() ? signedInteger(left[i]) : std::optional<std::int64_t>(0);
    std::optional<std::int64_t> y = i < right.size() ? signedInteger(right[i]) : std::optional<std::int64_t>(0);
    // A piece that is not a number, or is too large, ends the numeric comparison, and the whole
    // strings are compared as text, not just this piece. An earlier difference has already decided
    // by then: "2.x" is higher than "1.y" because of 2 and 1.
    if (!x || !y) {
      if (a == b) return false;
      // UTF-8 bytes compare in code point order.
      return platform::nfc(b) < platform::nfc(a);
    }
    if (*x != *y) return *x > *y;
  }
  return false;
}

NextBuild nextBuild(std::string_view appID, api::Platform platform, const std::optional<std::string>& train,
                    client::ASCClient& client, std::stop_token stop) {
  NextBuild result;
  result.platform = std::string(api::platformRawValue(platform));
  std::vector<Build> builds;
  // A train of only spaces and tabs counts as none given, so the builds of all trains are
  // considered.
  const std::string trimmed = train ? platform::trimSpacesAndTabs(*train) : std::string();
  if (!trimmed.empty()) {
    TrainBuilds found = forVersion(trimmed, appID, platform, client, std::move(stop));
    // Set even when no builds are found. matchedTrain holds the spelling that had builds, which
    // can differ, such as "250" for "2.5".
    result.train = trimmed;
    result.matchedTrain = std::move(found.train);
    builds = std::move(found.builds);
  } else {
    builds = list(appID, platform, std::nullopt, client, std::move(stop));
  }

  std::optional<std::string> highest;
  for (const Build& build : builds) {
    if (!build.attributes || !build.attributes->version || build.attributes->version->empty()) continue;
    const std::string& number = *build.attributes->version;
    // The highest number wins, not the latest upload. isHigher() is strict, so of two equal
    // numbers the first in the list stays, which is the later upload.
    if (!highest || isHigher(number, *highest)) highest = number;
  }
  if (!highest) {
    result.nextBuild = "1";
    return result;
  }
  result.latestBuild = highest;
  // signedInteger() would accept a sign, so the digits are tested first: "+5" and "1.2" are
  // refused, while "007" is read as 7 and gives "8".
  const bool digits = std::all_of(highest->begin(), highest->end(), [](char c) { return c >= '0' && c <= '9'; });
  std::optional<std::int64_t> value = digits ? signedInteger(*highest) : std::nullopt;
  std::int64_t next = 0;
  // The largest 64-bit value has no successor, so it ends in the same refusal as a number that is
  // not an integer.
  if (!value || __builtin_add_overflow(*value, 1, &next)) {
    throw api::ASCError::invalidInput("Highest build is '" + *highest + "', not an integer; pass the build number by hand");
  }
  result.nextBuild = std::to_string(next);
  return result;
}

}  // namespace cvn::release::Builds
