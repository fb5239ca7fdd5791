#include "core/pricing/price_ladders.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/api/asc_error.h"
#include "core/api/price_point_id.h"
#include "core/api/product_records.h"
#include "core/client/demo_mode.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/files.h"
#include "core/pricing/price_text.h"
#include "core/pricing/read_queue.h"

namespace cvn::pricing {

namespace {

// The first line of a ladder file. The file then holds, per territory, the line
// "<territory>\t<read at, seconds since 1970>\t<points>" followed by one line per point:
// "<id>\t<tier>\t<price>", the price as the shortest text that reads back as the same number.
constexpr std::string_view kHeader = "corvane ladders 1\n";

// A territory code written to the cache is in this form.
bool isCacheableTerritory(std::string_view territory) {
  if (territory.size() < 2 || territory.size() > 4) return false;
  for (char c : territory) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool isCacheableText(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

// The whole cache file in one read into one buffer of its size (it holds megabytes); nullopt when
// it is missing, not a regular file (never opened for reading then blocks: O_NONBLOCK), too large
// or unreadable.
std::optional<std::string> readCacheFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uintmax_t>(info.st_size) <= platform::maxDataFileBytes) {
    bytes.emplace(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != bytes->size()) bytes.reset();  // changed while read: read the ladders again
  }
  ::close(fd);
  return bytes;
}

std::int64_t secondsOf(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

template <class Number>
bool readNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Splits `line` at tabs into exactly `n` fields.
bool splitFields(std::string_view line, std::string_view* fields, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  if (line.find('\t') != std::string_view::npos) return false;
  fields[n - 1] = line;
  return true;
}

// One territory's part of a ladder file: its head line's fields and its point lines.
struct Block {
  std::string_view territory;
  std::int64_t readAt = 0;
  std::size_t count = 0;
  std::string_view points;  // `count` lines, each ending in "\n"
};

// Takes the next line of `text` (without its "\n"); false when no whole line is left.
bool nextLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// The points of one block; nullopt when a line is not a point.
std::optional<PriceLadders::Cached> decodeBlock(const Block& block) {
  PriceLadders::Cached ladder;
  ladder.readAt = block.readAt;
  ladder.points.reserve(block.count);
  ladder.tiers.reserve(block.count);
  std::string_view text = block.points;
  std::string_view line;
  for (std::size_t i = 0; i < block.count; ++i) {
    std::string_view point[3];
    double price = 0;
    if (!nextLine(text, line) || !splitFields(line, point, 3) || point[0].empty() || !readNumber(point[2], price) ||
        !std::isfinite(price)) {
      return std::nullopt;
    }
    ladder.points.push_back(LadderPoint{std::string(point[0]), price});
    ladder.tiers.emplace_back(point[1]);
  }
  return ladder;
}

// The ladders of a ladder file; nullopt when it is not one. The file holds megabytes of points, so
// its territories are decoded on a few threads at once.
std::optional<std::map<std::string, PriceLadders::Cached>> decodeLadders(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  std::vector<Block> blocks;
  std::string_view line;
  while (!text.empty()) {
    std::string_view head[3];
    Block block;
    if (!nextLine(text, line) || !splitFields(line, head, 3) || !isCacheableTerritory(head[0]) ||
        !readNumber(head[1], block.readAt) || !readNumber(head[2], block.count) || block.count == 0 ||
        block.count > text.size()) {
      return std::nullopt;
    }
    block.territory = head[0];
    const char* start = text.data();
    for (std::size_t i = 0; i < block.count; ++i) {
      if (!nextLine(text, line)) return std::nullopt;
    }
    block.points = std::string_view(start, static_cast<std::size_t>(text.data() - start));
    blocks.push_back(block);
  }

  constexpr std::size_t kParts = 8;
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // [first, end) of the blocks of each part
  for (std::size_t i = 0; i < kParts; ++i) {
    const std::size_t first = blocks.size() * i / kParts;
    const std::size_t end = blocks.size() * (i + 1) / kParts;
    if (first < end) parts.emplace_back(first, end);
  }
  std::vector<std::optional<std::vector<PriceLadders::Cached>>> decoded = platform::concurrentMap(
      parts, static_cast<int>(kParts),
      [&](const std::pair<std::size_t, std::size_t>& part, std::stop_token) {
        std::optional<std::vector<PriceLadders::Cached>> ladders(std::in_place);
        for (std::size_t i = part.first; i < part.second; ++i) {
          std::optional<PriceLadders::Cached> ladder = decodeBlock(blocks[i]);
          if (!ladder) return std::optional<std::vector<PriceLadders::Cached>>();
          ladders->push_back(std::move(*ladder));
        }
        return ladders;
      },
      std::stop_token());
  std::map<std::string, PriceLadders::Cached> result;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!decoded[p]) return std::nullopt;
    for (std::size_t i = parts[p].first; i < parts[p].second; ++i) {
      result.insert_or_assign(std::string(blocks[i].territory), std::move((*decoded[p])[i - parts[p].first]));
    }
  }
  return result;
}

std::string encodeLadders(const std::map<std::string, PriceLadders::Cached>& ladders) {
  std::size_t size = kHeader.size();
  for (const auto& [territory, ladder] : ladders) size += 32 + ladder.points.size() * 96;
  std::string out;
  out.reserve(size);
  out += kHeader;
  char number[64];
  for (const auto& [territory, ladder] : ladders) {
    if (!isCacheableTerritory(territory) || ladder.points.empty() || ladder.tiers.size() != ladder.points.size()) {
      continue;
    }
    const bool writable = std::all_of(ladder.points.begin(), ladder.points.end(), [](const LadderPoint& point) {
      return !point.id.empty() && isCacheableText(point.id) && std::isfinite(point.price);
    }) && std::all_of(ladder.tiers.begin(), ladder.tiers.end(), isCacheableText);
    if (!writable) continue;
    out += territory;
    out += '\t';
    out += std::to_string(ladder.readAt);
    out += '\t';
    out += std::to_string(ladder.points.size());
    out += '\n';
    for (std::size_t i = 0; i < ladder.points.size(); ++i) {
      out += ladder.points[i].id;
      out += '\t';
      out += ladder.tiers[i];
      out += '\t';
      const auto result = std::to_chars(number, number + sizeof number, ladder.points[i].price);
      out.append(number, result.ptr);
      out += '\n';
    }
  }
  return out;
}

}  // namespace

std::filesystem::path PriceLadders::defaultDirectory(const platform::Folders& folders, bool demo) {
  return demo ? client::DemoMode::directory(folders) / "ladders" : folders.appCache() / "ladders";
}

std::filesystem::path PriceLadders::cacheFile(PriceKind kind) const {
  return directory / (std::string(priceKindRawValue(kind)) + ".ladders");
}

std::map<std::string, PriceLadders::Cached> PriceLadders::cachedLadders(
    PriceKind kind, std::chrono::system_clock::time_point now) const {
  std::optional<std::map<std::string, Cached>> ladders;
  // A folder, a device, a file too large or unreadable: no cache; the ladders are read again.
  if (std::optional<std::string> bytes = readCacheFile(cacheFile(kind))) {
    try {
      ladders = decodeLadders(*bytes);
    } catch (const std::system_error&) {
      // No thread to decode on: read the ladders again.
    }
  }
  if (!ladders) return {};
  const std::int64_t nowSeconds = secondsOf(now);
  std::erase_if(*ladders, [&](const auto& entry) {
    return !(static_cast<double>(nowSeconds - entry.second.readAt) < maxAge);
  });
  return std::move(*ladders);
}

void PriceLadders::store(PriceKind kind, const std::map<std::string, Cached>& ladders) const {
  try {
    platform::createFolders(directory);
  } catch (const std::exception&) {
  }
  try {
    // A cache file lost in a crash is only read again, so the write does not wait for the disk.
    platform::writeFileAtomically(cacheFile(kind), encodeLadders(ladders), platform::privateFileMode,
                                  platform::Durability::cache);
  } catch (const std::exception&) {
    // Not written: the next call reads the territories again.
  }
}

PriceLadders::Cached PriceLadders::cached(std::vector<LadderPoint> points,
                                          std::chrono::system_clock::time_point readAt) {
  Cached ladder;
  ladder.tiers.reserve(points.size());
  for (const LadderPoint& point : points) {
    std::optional<api::PricePointID> id = api::PricePointID::parse(point.id);
    ladder.tiers.push_back(id ? id->tier : std::string());
  }
  ladder.points = std::move(points);
  ladder.readAt = secondsOf(readAt);
  return ladder;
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
    ladder.reserve(document.data.size());
    for (auto& point : document.data) {
      if (!point.attributes || !point.attributes->customerPrice) continue;
      if (std::optional<double> price = readPrice(*point.attributes->customerPrice)) {
        ladder.push_back(LadderPoint{std::move(point.id), *price});
      }
    }
    return ladder;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    // The territory is read again.
    return std::nullopt;
  }
}

std::map<std::string, std::vector<LadderPoint>> PriceLadders::ladders(PriceKind kind, std::string_view itemID,
                                                                      const std::vector<std::string>& territories,
                                                                      client::ASCClient& client, bool refresh,
                                                                      std::chrono::system_clock::time_point now,
                                                                      std::stop_token stop) const {
  std::optional<std::string> path;
  try {
    path = pricePointsPath(kind, itemID);
  } catch (const api::ASCError&) {
    // An id that cannot be asked for: only the cache answers.
  }
  LadderBook book(*this, kind, client, refresh, now);
  book.loadCache();
  {
    ReadQueue queue(kConcurrentReads, stop);
    book.need(path, territories, queue, {});
    queue.wait();
  }
  std::map<std::string, std::vector<LadderPoint>> result;
  for (const std::string& territory : territories) {
    if (const std::vector<LadderPoint>* ladder = book.ladder(territory)) result.insert_or_assign(territory, *ladder);
  }
  return result;
}

LadderBook::LadderBook(const PriceLadders& cache, PriceKind kind, client::ASCClient& client, bool refresh,
                       std::chrono::system_clock::time_point now)
    : cache_(cache), kind_(kind), client_(client), refresh_(refresh), now_(now) {}

void LadderBook::loadCache() {
  std::map<std::string, PriceLadders::Cached> cached;
  if (!refresh_) cached = cache_.cachedLadders(kind_, now_);
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto& [territory, ladder] : cached) {
      Entry& entry = entries_[territory];
      if (entry.status == Status::unread) {
        entry.status = Status::ready;
        entry.ladder = std::move(ladder);
      }
    }
    loaded_ = true;
    std::vector<Need> early = std::move(early_);
    for (Need& need : early) needLocked(std::move(need), done);
  }
  for (auto& callback : done) callback();
}

void LadderBook::need(const std::optional<std::string>& path, const std::vector<std::string>& territories,
                      ReadQueue& queue, std::function<void()> ready) {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    Need asked{path, territories, &queue, std::move(ready)};
    if (!loaded_) {
      early_.push_back(std::move(asked));
      return;
    }
    needLocked(std::move(asked), done);
  }
  for (auto& callback : done) callback();
}

void LadderBook::needLocked(Need need, std::vector<std::function<void()>>& done) {
  auto waiter = std::make_unique<Waiter>();
  std::vector<std::string> toRead;
  for (const std::string& territory : need.territories) {
    Entry& entry = entries_[territory];
    if (entry.status == Status::ready || waiter->waiting.contains(territory)) continue;
    if (entry.status != Status::reading) {
      if (!need.path) continue;  // nothing to ask: given up at once
      entry.status = Status::reading;
      entry.path = *need.path;
      toRead.push_back(territory);
    }
    waiter->waiting.emplace(territory, entry.reads);
  }
  if (waiter->waiting.empty()) {
    if (need.ready) done.push_back(std::move(need.ready));
  } else {
    waiter->ready = std::move(need.ready);
    waiters_.push_back(std::move(waiter));
  }
  for (const std::string& territory : toRead) read(territory, *need.queue);
}

void LadderBook::read(const std::string& territory, ReadQueue& queue) {
  ++reading_;
  const std::string path = entries_.at(territory).path;
  queue.post([this, territory, path, &queue](std::stop_token stop) {
    std::optional<std::vector<LadderPoint>> points = PriceLadders::fetchLadder(path, territory, client_, stop);
    finishRead(territory, std::move(points), queue);
  });
}

void LadderBook::finishRead(const std::string& territory, std::optional<std::vector<LadderPoint>> points,
                            ReadQueue& queue) {
  // The tiers are taken from the ids here, on the worker, while other reads wait for their answers.
  std::optional<PriceLadders::Cached> ladder;
  if (points && !points->empty()) ladder = PriceLadders::cached(std::move(*points), now_);

  std::vector<std::function<void()>> done;
  std::optional<std::map<std::string, PriceLadders::Cached>> write;
  {
    std::lock_guard lock(mutex_);
    --reading_;
    Entry& entry = entries_.at(territory);
    ++entry.reads;
    bool again = false;
    if (ladder) {
      entry.status = Status::ready;
      entry.ladder = std::move(*ladder);
      dirty_ = true;
    } else {
      // Read again while a waiter has had fewer than three reads of it.
      for (const auto& waiter : waiters_) {
        auto it = waiter->waiting.find(territory);
        if (it != waiter->waiting.end() && entry.reads - it->second < PriceLadders::kPasses) again = true;
      }
      entry.status = again ? Status::reading : Status::failed;
    }
    if (!again) {
      for (auto& waiter : waiters_) {
        if (waiter->waiting.erase(territory) && waiter->waiting.empty() && waiter->ready) {
          done.push_back(std::move(waiter->ready));
        }
      }
      std::erase_if(waiters_, [](const auto& waiter) { return waiter->waiting.empty(); });
    } else {
      read(territory, queue);
    }
    if (reading_ == 0 && dirty_) {
      dirty_ = false;
      write.emplace();
      for (const auto& [code, entry] : entries_) {
        if (entry.status == Status::ready) write->emplace(code, entry.ladder);
      }
    }
  }
  if (write) writeCache(std::move(*write));
  for (auto& callback : done) callback();
}

void LadderBook::writeCache(std::map<std::string, PriceLadders::Cached> ladders) {
  std::lock_guard lock(writeMutex_);
  if (refresh_) {
    // The file was not read: keep its other fresh territories.
    for (auto& [territory, ladder] : cache_.cachedLadders(kind_, now_)) ladders.emplace(territory, std::move(ladder));
  }
  cache_.store(kind_, ladders);
}

const std::vector<LadderPoint>* LadderBook::ladder(const std::string& territory) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(territory);
  return it != entries_.end() && it->second.status == Status::ready ? &it->second.ladder.points : nullptr;
}

}  // namespace cvn::pricing
