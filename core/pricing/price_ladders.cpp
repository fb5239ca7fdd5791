#include "core/pricing/price_ladders.h"

#include <system_error>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/product_records.h"
#include "core/client/demo_mode.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/files.h"
#include "core/pricing/price_text.h"

namespace cvn::pricing {

namespace {

// A territory code may become part of a file name only in this form.
bool isFileSafeTerritory(std::string_view territory) {
  if (territory.size() < 2 || territory.size() > 4) return false;
  for (char c : territory) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path PriceLadders::defaultDirectory(const platform::Folders& folders, bool demo) {
  return demo ? client::DemoMode::directory(folders) / "ladders" : folders.appCache() / "ladders";
}

std::optional<std::filesystem::path> PriceLadders::cacheFile(PriceKind kind, std::string_view territory) const {
  if (!isFileSafeTerritory(territory)) return std::nullopt;
  return directory / (std::string(priceKindRawValue(kind)) + "_" + std::string(territory) + ".json");
}

std::optional<std::vector<LadderPoint>> PriceLadders::cachedLadder(PriceKind kind, std::string_view territory,
                                                                   std::chrono::system_clock::time_point now) const {
  std::optional<std::filesystem::path> file = cacheFile(kind, territory);
  if (!file) return std::nullopt;
  std::optional<std::chrono::system_clock::time_point> written = platform::modificationTime(*file);
  if (!written || !(std::chrono::duration<double>(now - *written).count() < maxAge)) return std::nullopt;
  try {
    std::optional<std::string> bytes = platform::readFile(*file);
    if (!bytes) return std::nullopt;
    std::vector<LadderPoint> ladder = api::decode<std::vector<LadderPoint>>(*bytes);
    if (ladder.empty()) return std::nullopt;
    return ladder;
  } catch (const std::system_error&) {
  } catch (const api::DecodingError&) {
  }
  return std::nullopt;
}

std::string PriceLadders::pricePointsPath(PriceKind kind, std::string_view itemID) {
  client::checkPathSegment(itemID);
  const std::string id(itemID);
  switch (kind) {
    case PriceKind::subscription: return "/v1/subscriptions/" + id + "/pricePoints";
    case PriceKind::iap: return "/v2/inAppPurchases/" + id + "/pricePoints";
    case PriceKind::app: return "/v1/apps/" + id + "/appPricePoints";
  }
  return "/v1/apps/" + id + "/appPricePoints";
}

std::optional<std::vector<LadderPoint>> PriceLadders::fetchLadder(std::string_view path, std::string_view territory,
                                                                  client::ASCClient& client, std::stop_token stop) {
  try {
    auto document = client.list<api::PricePointAttributes>(
        client::Endpoint(std::string(path), {{"filter[territory]", std::string(territory)}, {"limit", "200"}}),
        std::move(stop));
    std::vector<LadderPoint> ladder;
    for (const auto& point : document.data) {
      if (!point.attributes || !point.attributes->customerPrice) continue;
      if (std::optional<double> price = readPrice(*point.attributes->customerPrice)) {
        ladder.push_back(LadderPoint{point.id, *price});
      }
    }
    return ladder;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    // The territory is read again in the next pass.
    return std::nullopt;
  }
}

std::map<std::string, std::vector<LadderPoint>> PriceLadders::ladders(PriceKind kind, std::string_view itemID,
                                                                      const std::vector<std::string>& territories,
                                                                      client::ASCClient& client, bool refresh,
                                                                      std::chrono::system_clock::time_point now,
                                                                      std::stop_token stop) const {
  std::map<std::string, std::vector<LadderPoint>> result;
  std::vector<std::string> missing;
  for (const std::string& territory : territories) {
    if (!refresh) {
      if (auto cached = cachedLadder(kind, territory, now)) {
        result.insert_or_assign(territory, std::move(*cached));
        continue;
      }
    }
    missing.push_back(territory);
  }

  std::optional<std::string> path;
  try {
    path = pricePointsPath(kind, itemID);
  } catch (const api::ASCError&) {
    return result;  // an id that cannot be asked for: every read would fail
  }

  for (int pass = 0; pass < kPasses && !missing.empty(); ++pass) {
    std::vector<std::optional<std::vector<LadderPoint>>> answers = platform::concurrentMap(
        missing, kConcurrentReads,
        [&](const std::string& territory, std::stop_token childStop) {
          return fetchLadder(*path, territory, client, std::move(childStop));
        },
        stop);
    std::vector<std::string> next;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (!answers[i] || answers[i]->empty()) {
        next.push_back(missing[i]);
        continue;
      }
      if (std::optional<std::filesystem::path> file = cacheFile(kind, missing[i])) {
        try {
          platform::createFolders(directory);
        } catch (const std::system_error&) {
        }
        try {
          api::OrderedJSON json = api::OrderedJSON::array();
          for (const LadderPoint& point : *answers[i]) json.push(point.toJSON());
          // A cache file lost in a crash is only read again, so the write does not wait for the disk.
          platform::writeFileAtomically(*file, json.compact(), std::filesystem::perms(0644),
                                        platform::Durability::cache);
        } catch (const std::exception&) {
          // Not encodable or not written: the next call reads the territory again.
        }
      }
      result.insert_or_assign(missing[i], std::move(*answers[i]));
    }
    missing = std::move(next);
  }
  return result;
}

}  // namespace cvn::pricing
