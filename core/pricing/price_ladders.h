#pragma once
// PriceLadders: the price points App Store Connect offers an item in each territory, read per
// territory (at most 20 reads at once, up to three passes for territories whose read failed) and
// kept in a cache folder, one file per kind and territory, shared by all items of a kind for
// `maxAge` seconds. A plain value; ladders() never throws except platform::CancellationError:
// failed reads, unreadable cache files and failed cache writes only leave territories out or make
// the next call read them again. Two callers writing one file replace it atomically; the last wins.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/asc_client.h"
#include "core/platform/folders.h"
#include "core/pricing/ladder_point.h"
#include "core/pricing/price_kind.h"

namespace cvn::pricing {

struct PriceLadders {
  static constexpr double kDefaultMaxAge = 2592000;  // 30 days, in seconds
  // Reads run at once within a pass.
  static constexpr int kConcurrentReads = 20;
  static constexpr int kPasses = 3;

  std::filesystem::path directory{};  // the cache folder
  double maxAge = kDefaultMaxAge;     // seconds; a file at least this old is not used

  // The folder the pricing tools use: "Corvane/ladders" under Caches, or "ladders" in the demo folder.
  static std::filesystem::path defaultDirectory(const platform::Folders& folders, bool demo);

  // The ladder of each territory of `territories` for item `itemID` of `kind`, its points in the
  // order App Store Connect lists them: from a fresh cache file unless `refresh`, else read (and
  // cached). Territories whose read failed three times are absent.
  std::map<std::string, std::vector<LadderPoint>> ladders(PriceKind kind, std::string_view itemID,
                                                          const std::vector<std::string>& territories,
                                                          client::ASCClient& client, bool refresh,
                                                          std::chrono::system_clock::time_point now,
                                                          std::stop_token stop) const;

  // "<kind>_<territory>.json" in `directory`; nullopt for a territory code that is not 2 to 4
  // capital letters or digits, whose ladder is then never cached.
  std::optional<std::filesystem::path> cacheFile(PriceKind kind, std::string_view territory) const;
  // The cached ladder when its file is younger than `maxAge` at `now` (a time after `now` counts as
  // fresh), reads as a list of points and is not empty.
  std::optional<std::vector<LadderPoint>> cachedLadder(PriceKind kind, std::string_view territory,
                                                       std::chrono::system_clock::time_point now) const;

  // The list path of an item's price points. Throws api::ASCError invalidInput for an id that is
  // not one path segment.
  static std::string pricePointsPath(PriceKind kind, std::string_view itemID);
  // One territory's points at `path` (all pages), those with a readable customer price; nullopt when
  // the read fails.
  static std::optional<std::vector<LadderPoint>> fetchLadder(std::string_view path, std::string_view territory,
                                                             client::ASCClient& client, std::stop_token stop);
};

}  // namespace cvn::pricing
