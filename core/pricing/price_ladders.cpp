#include "core/pricing/price_ladders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "core/api/asc_error.h"
#include "core/api/price_point_id.h"
#include "core/api/product_records.h"
#include "core/client/demo_mode.h"
#include "core/client/endpoint.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/pricing/price_text.h"
#include "core/pricing/read_queue.h"

namespace cvn::pricing {

namespace {

// The first line of a ladder file of the current form. The file then holds, per territory in
// ascending order of code, little-endian: the code's length (1 byte) and the code, when it was read
// (8 bytes, seconds since 1970), the number of points n (4 bytes, at least 1), the length of the
// ids' text (4 bytes), the n prices (8-byte doubles), the n lengths each id shares with the first
// (2 bytes, the first 0), where the rest of each id ends in the text (n times 4 bytes, never
// falling, the last the text's length) and the text. The file ends with the last territory:
// anything that does not add up is no ladder file.
constexpr std::string_view kHeader = "corvane ladders 2\n";
// The first line of the older text form, still read: per territory the line
// "<territory>\t<read at, seconds since 1970>\t<points>" followed by one line per point:
// "<id>\t<tier>\t<price>".
constexpr std::string_view kTextHeader = "corvane ladders 1\n";
// The fewest bytes a point's line takes: "u\t\t1\n".
constexpr std::size_t kShortestPointLine = 5;

// A price the cache keeps: a number, not below 0 (0 is the free point).
bool isCacheablePrice(double price) { return price >= 0 && std::isfinite(price); }

// A territory code written to the cache is in this form.
bool isCacheableTerritory(std::string_view territory) {
  if (territory.size() < 2 || territory.size() > 4) return false;
  for (char c : territory) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// No tab or line break in `text` (memchr runs over megabytes of ids far faster than one pass
// comparing each byte with three).
bool isCacheableText(std::string_view text) {
  for (char c : {'\t', '\n', '\r'}) {
    if (std::memchr(text.data(), c, text.size()) != nullptr) return false;
  }
  return true;
}

// A cache file's bytes, in a buffer the ladders read from it share.
struct FileBytes {
  std::shared_ptr<const char[]> buffer;
  std::size_t size = 0;
  std::string_view view() const { return {buffer.get(), size}; }
};

// The whole cache file in one read into one buffer of its size (it holds megabytes; not cleared
// first); nullopt when it is no cache file (missing, a link, not a regular file: see
// platform::openCacheFile), too large or unreadable.
std::optional<FileBytes> readLadderFile(const std::filesystem::path& path) {
  std::size_t size = 0;
  const int fd = platform::openCacheFile(path, size);
  if (fd < 0) return std::nullopt;
  std::optional<FileBytes> bytes;
  if (size <= platform::maxDataFileBytes) {
    std::shared_ptr<char[]> buffer(new char[std::max<std::size_t>(size, 1)]);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd, buffer.get() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Changed while read: read the ladders again.
    if (done == size) bytes = FileBytes{std::move(buffer), size};
  }
  ::close(fd);
  return bytes;
}

// Builds a ladder point by point, each id after the first kept as what it does not share with the
// first.
class LadderBuilder {
 public:
  explicit LadderBuilder(std::size_t count) {
    ladder_.prices.reserve(count);
    ladder_.shared.reserve(count);
    ladder_.idEnds.reserve(count);
  }

  // False when the ids grow past what the ends can count.
  bool add(std::string_view id, double price) {
    std::size_t shared = 0;
    if (!ladder_.prices.empty()) {
      const std::string_view first = std::string_view(text_).substr(0, ladder_.idEnds.front());
      const std::size_t most = std::min({first.size(), id.size(), std::size_t{0xFFFF}});
      while (shared < most && first[shared] == id[shared]) ++shared;
    }
    if (text_.size() + (id.size() - shared) > std::numeric_limits<std::uint32_t>::max()) return false;
    ladder_.prices.push_back(price);
    ladder_.shared.push_back(static_cast<std::uint16_t>(shared));
    text_.append(id.substr(shared));
    ladder_.idEnds.push_back(static_cast<std::uint32_t>(text_.size()));
    return true;
  }

  PriceLadders::Cached finish(std::int64_t readAt) {
    auto store = std::make_shared<const std::string>(std::move(text_));
    ladder_.ids = *store;
    ladder_.idStore = std::move(store);
    ladder_.readAt = readAt;
    return std::move(ladder_);
  }

 private:
  PriceLadders::Cached ladder_;
  std::string text_;
};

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

// Takes the next line of `text` (without its "\n"); false when no whole line is left.
bool nextLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// The ladders of a file of the older text form (after its header); nullopt when it is not one.
std::optional<std::map<std::string, PriceLadders::Cached>> decodeTextLadders(std::string_view text) {
  std::map<std::string, PriceLadders::Cached> result;
  std::string_view line;
  while (!text.empty()) {
    std::string_view head[3];
    std::int64_t readAt = 0;
    std::size_t count = 0;
    if (!nextLine(text, line) || !splitFields(line, head, 3) || !isCacheableTerritory(head[0]) ||
        !readNumber(head[1], readAt) || !readNumber(head[2], count) || count == 0 ||
        count > text.size() / kShortestPointLine) {
      return std::nullopt;
    }
    LadderBuilder ladder(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string_view point[3];  // id, tier (not kept), price
      double price = 0;
      if (!nextLine(text, line) || !splitFields(line, point, 3) || point[0].empty() || !readNumber(point[2], price) ||
          !isCacheablePrice(price)) {
        return std::nullopt;
      }
      ladder.add(point[0], price);  // within the file's size
    }
    result.insert_or_assign(std::string(head[0]), ladder.finish(readAt));
  }
  return result;
}

// Fixed-size little-endian numbers and arrays of them, copied whole on a little-endian machine.
template <class T>
void fromLittleEndian(T* values, std::size_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < n; ++i) {
      auto bits = std::bit_cast<std::array<unsigned char, sizeof(T)>>(values[i]);
      std::reverse(bits.begin(), bits.end());
      values[i] = std::bit_cast<T>(bits);
    }
  }
}

template <class T>
void appendLittleEndian(std::string& out, const T* values, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n * sizeof(T));
  std::memcpy(out.data() + at, values, n * sizeof(T));
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < n; ++i) std::reverse(out.data() + at + i * sizeof(T), out.data() + at + (i + 1) * sizeof(T));
  }
}

// Reads the binary form front to back; every take fails once the bytes run out.
class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : rest_(bytes) {}
  bool done() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

  template <class T>
  bool take(T* values, std::size_t n) {
    if (n > rest_.size() / sizeof(T)) return false;
    std::memcpy(values, rest_.data(), n * sizeof(T));
    rest_.remove_prefix(n * sizeof(T));
    fromLittleEndian(values, n);
    return true;
  }
  bool take(std::size_t n, std::string_view& bytes) {
    if (n > rest_.size()) return false;
    bytes = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view rest_;
};

// The ladders of a file of the current form (`bytes` after its header, kept alive by `store`); their
// ids stay in place. Nullopt when it is not one.
std::optional<std::map<std::string, PriceLadders::Cached>> decodeBinaryLadders(std::string_view bytes,
                                                                              const std::shared_ptr<const void>& store) {
  std::map<std::string, PriceLadders::Cached> result;
  BinaryReader reader(bytes);
  std::string_view previous;
  while (!reader.done()) {
    std::uint8_t codeLength = 0;
    std::string_view territory;
    PriceLadders::Cached ladder;
    std::uint32_t count = 0;
    std::uint32_t idBytes = 0;
    if (!reader.take(&codeLength, 1) || !reader.take(codeLength, territory) || !isCacheableTerritory(territory) ||
        territory <= previous || !reader.take(&ladder.readAt, 1) || !reader.take(&count, 1) || count == 0 ||
        !reader.take(&idBytes, 1)) {
      return std::nullopt;
    }
    // The points and the ids must fit in the bytes left before anything is sized from them.
    constexpr std::size_t pointBytes = sizeof(double) + sizeof(std::uint16_t) + sizeof(std::uint32_t);
    if (count > reader.left() / pointBytes || idBytes > reader.left() - count * pointBytes) return std::nullopt;
    ladder.prices.resize(count);
    ladder.shared.resize(count);
    ladder.idEnds.resize(count);
    std::string_view ids;
    if (!reader.take(ladder.prices.data(), count) || !reader.take(ladder.shared.data(), count) ||
        !reader.take(ladder.idEnds.data(), count) || !reader.take(idBytes, ids) || ladder.shared[0] != 0 ||
        ladder.idEnds[0] == 0) {
      return std::nullopt;
    }
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // No empty id, and none sharing more than the first id holds.
      if (!isCacheablePrice(ladder.prices[i]) || ladder.idEnds[i] < end || ladder.shared[i] > ladder.idEnds[0] ||
          (ladder.idEnds[i] == end && ladder.shared[i] == 0)) {
        return std::nullopt;
      }
      end = ladder.idEnds[i];
    }
    if (end != idBytes) return std::nullopt;
    ladder.ids = ids;
    ladder.idStore = store;
    previous = territory;
    result.emplace_hint(result.end(), std::string(territory), std::move(ladder));
  }
  return result;
}

// A ladder file's ladders; nullopt when it is none. `older`: it is of the older text form.
std::optional<std::map<std::string, PriceLadders::Cached>> decodeLadders(const FileBytes& file, bool& older) {
  const std::string_view text = file.view();
  older = text.starts_with(kTextHeader);
  if (older) return decodeTextLadders(text.substr(kTextHeader.size()));
  if (!text.starts_with(kHeader)) return std::nullopt;
  return decodeBinaryLadders(text.substr(kHeader.size()), file.buffer);
}

// Whether `ladder` can be written: a code of the cached form, at least one point, every point with
// a non-empty id without tab or line break and a price the cache keeps.
bool isWritable(std::string_view territory, const PriceLadders::Cached& ladder) {
  if (!isCacheableTerritory(territory) || ladder.empty() || ladder.idEnds.size() != ladder.prices.size() ||
      ladder.shared.size() != ladder.prices.size() || ladder.idEnds.back() != ladder.ids.size() ||
      ladder.shared[0] != 0 || ladder.idEnds[0] == 0) {
    return false;
  }
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    if (!isCacheablePrice(ladder.prices[i]) || ladder.idEnds[i] < end || ladder.shared[i] > ladder.idEnds[0] ||
        (ladder.idEnds[i] == end && ladder.shared[i] == 0)) {
      return false;
    }
    end = ladder.idEnds[i];
  }
  return isCacheableText(ladder.ids);
}

// `ladders`: territory -> the ladder, by `ladderOf(value)`, in ascending order of territory.
template <class Map, class LadderOf>
std::string encodeLadders(const Map& ladders, LadderOf ladderOf) {
  std::size_t size = kHeader.size();
  for (const auto& [territory, value] : ladders) {
    const PriceLadders::Cached& ladder = ladderOf(value);
    size += 1 + territory.size() + 16 + ladder.size() * 14 + ladder.ids.size();
  }
  std::string out;
  out.reserve(size);
  out += kHeader;
  for (const auto& [territory, value] : ladders) {
    const PriceLadders::Cached& ladder = ladderOf(value);
    if (!isWritable(territory, ladder)) continue;
    const auto codeLength = static_cast<std::uint8_t>(territory.size());
    const auto count = static_cast<std::uint32_t>(ladder.size());  // below the ids' length
    const auto idBytes = static_cast<std::uint32_t>(ladder.ids.size());
    appendLittleEndian(out, &codeLength, 1);
    out += territory;
    appendLittleEndian(out, &ladder.readAt, 1);
    appendLittleEndian(out, &count, 1);
    appendLittleEndian(out, &idBytes, 1);
    appendLittleEndian(out, ladder.prices.data(), ladder.size());
    appendLittleEndian(out, ladder.shared.data(), ladder.size());
    appendLittleEndian(out, ladder.idEnds.data(), ladder.size());
    out += ladder.ids;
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

namespace {

// The fresh ladders of the kind's cache file; `older`: the file is of the older text form.
std::map<std::string, PriceLadders::Cached> freshLadders(const PriceLadders& cache, PriceKind kind,
                                                        std::chrono::system_clock::time_point now, bool& older) {
  older = false;
  std::optional<std::map<std::string, PriceLadders::Cached>> ladders;
  // A folder, a device, a link, a file too large or unreadable: no cache; the ladders are read again.
  if (std::optional<FileBytes> bytes = readLadderFile(cache.cacheFile(kind))) ladders = decodeLadders(*bytes, older);
  if (!ladders) return {};
  // The age in doubles: any time a file holds, however far back, is a large age, never an
  // overflow; a time after now is a negative age, fresh.
  const auto nowSeconds = static_cast<double>(secondsOf(now));
  std::erase_if(*ladders, [&](const auto& entry) {
    return !(nowSeconds - static_cast<double>(entry.second.readAt) < cache.maxAge);
  });
  return std::move(*ladders);
}

// Replaces the kind's cache file with the bytes `encode` gives.
template <class Encode>
void writeLadders(const PriceLadders& cache, PriceKind kind, Encode encode) {
  try {
    platform::createFolders(cache.directory);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
  }
  try {
    platform::writeCacheFile(cache.cacheFile(kind), encode());
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    // Not written: the next call reads the territories again.
  }
}

}  // namespace

std::string PriceLadders::Cached::id(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : idEnds[i - 1];
  std::string text;
  text.reserve(shared[i] + (idEnds[i] - begin));
  text.append(ids.substr(0, shared[i]));
  text.append(ids.substr(begin, idEnds[i] - begin));
  return text;
}

bool operator==(const PriceLadders::Cached& a, const PriceLadders::Cached& b) {
  if (a.readAt != b.readAt || a.prices != b.prices) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.id(i) != b.id(i)) return false;
  }
  return true;
}

std::vector<LadderPoint> PriceLadders::Cached::points() const {
  std::vector<LadderPoint> result;
  result.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) result.push_back(point(i));
  return result;
}

std::map<std::string, PriceLadders::Cached> PriceLadders::cachedLadders(
    PriceKind kind, std::chrono::system_clock::time_point now) const {
  bool older = false;
  return freshLadders(*this, kind, now, older);
}

void PriceLadders::store(PriceKind kind, const std::map<std::string, Cached>& ladders) const {
  writeLadders(*this, kind, [&] { return encodeLadders(ladders, [](const Cached& ladder) -> const Cached& { return ladder; }); });
}

std::optional<PriceLadders::Cached> PriceLadders::compact(const std::vector<LadderPoint>& points, std::int64_t readAt) {
  LadderBuilder ladder(points.size());
  for (const LadderPoint& point : points) {
    if (!ladder.add(point.id, point.price)) return std::nullopt;
  }
  return ladder.finish(readAt);
}

PriceLadders::Cached PriceLadders::cached(const std::vector<LadderPoint>& points,
                                          std::chrono::system_clock::time_point readAt) {
  std::optional<Cached> ladder = compact(points, secondsOf(readAt));
  if (!ladder) throw std::length_error("price ladder ids too long");
  return std::move(*ladder);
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

PriceLadders::Fetched PriceLadders::fetchLadder(std::string_view path, std::string_view territory,
                                                client::ASCClient& client, std::stop_token stop) {
  // The territory is read again after a failure; its text tells why it is missing when it stays so.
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
    return Fetched{std::move(ladder), {}};
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const api::ASCError& error) {
    return Fetched{std::nullopt, error.errorDescription()};
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    return Fetched{std::nullopt, platform::userText(error)};
  } catch (...) {
    return Fetched{std::nullopt, "Unknown error"};
  }
}

PriceLadders::Answer PriceLadders::ladders(PriceKind kind, std::string_view itemID,
                                           const std::vector<std::string>& territories, client::ASCClient& client,
                                           bool refresh, std::chrono::system_clock::time_point now,
                                           std::stop_token stop) const {
  std::optional<std::string> path;
  try {
    path = pricePointsPath(kind, itemID);
  } catch (const api::ASCError&) {
    // An id that cannot be asked for: only the cache answers.
  }
  LadderBook book(*this, kind, client, refresh, now);
  book.loadCache();
  book.readFrom(std::move(path));
  {
    ReadQueue queue(kConcurrentReads, stop);
    book.need(territories, queue, {});
    queue.wait();
  }
  Answer answer;
  for (const std::string& territory : territories) {
    if (const Cached* ladder = book.ladder(territory)) answer.ladders.insert_or_assign(territory, ladder->points());
  }
  answer.failures = book.failures(territories);
  return answer;
}

LadderBook::LadderBook(const PriceLadders& cache, PriceKind kind, client::ASCClient& client, bool refresh,
                       std::chrono::system_clock::time_point now)
    : cache_(cache), kind_(kind), client_(client), refresh_(refresh), now_(now) {}

void LadderBook::loadCache() {
  std::map<std::string, PriceLadders::Cached> cached;
  bool older = false;
  if (!refresh_) cached = freshLadders(cache_, kind_, now_, older);
  std::vector<std::function<void()>> done;
  std::optional<std::pair<Snapshot, std::uint64_t>> write;
  {
    std::lock_guard lock(mutex_);
    for (auto& [territory, ladder] : cached) {
      Entry& entry = entries_[territory];
      if (entry.status == Status::unread) {
        entry.status = Status::ready;
        entry.ladder = std::make_shared<const PriceLadders::Cached>(std::move(ladder));
      }
    }
    loaded_ = true;
    answerEarlyLocked(done);
    // A file of the older form is written again in the current one, which loads faster.
    if (older && !cached.empty()) write = snapshotLocked();
  }
  for (auto& callback : done) callback();
  if (write) writeCache(std::move(write->first), write->second);
}

void LadderBook::readFrom(std::optional<std::string> path) {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    if (pathKnown_) return;
    path_ = std::move(path);
    pathKnown_ = true;
    answerEarlyLocked(done);
  }
  for (auto& callback : done) callback();
}

void LadderBook::answerEarlyLocked(std::vector<std::function<void()>>& done) {
  if (!answeringLocked()) return;
  std::vector<Need> early = std::move(early_);
  early_.clear();
  for (Need& need : early) needLocked(std::move(need), done);
}

void LadderBook::need(const std::vector<std::string>& territories, ReadQueue& queue, std::function<void()> ready) {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    Need asked{territories, &queue, std::move(ready)};
    if (!answeringLocked()) {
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
      if (!path_) continue;  // nothing to ask: given up at once
      entry.status = Status::reading;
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
  queue.post([this, territory, path = *path_, &queue](std::stop_token stop) {
    finishRead(territory, PriceLadders::fetchLadder(path, territory, client_, stop), queue);
  });
}

void LadderBook::finishRead(const std::string& territory, PriceLadders::Fetched fetched, ReadQueue& queue) {
  // Made compact here, on the worker, while other reads wait for their answers.
  std::shared_ptr<const PriceLadders::Cached> ladder;
  if (fetched.points && !fetched.points->empty()) {
    if (std::optional<PriceLadders::Cached> compact = PriceLadders::compact(*fetched.points, secondsOf(now_))) {
      ladder = std::make_shared<const PriceLadders::Cached>(std::move(*compact));
    }
  }
  // A read that was answered, even without points, is no failure.
  const bool answered = fetched.points.has_value();
  fetched.points.reset();

  std::vector<std::function<void()>> done;
  std::optional<std::pair<Snapshot, std::uint64_t>> write;
  {
    std::lock_guard lock(mutex_);
    --reading_;
    Entry& entry = entries_.at(territory);
    ++entry.reads;
    if (answered) {
      entry.failure.reset();
    } else {
      entry.failure = std::move(fetched.failure);
    }
    bool again = false;
    if (ladder) {
      entry.status = Status::ready;
      entry.ladder = std::move(ladder);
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
      write = snapshotLocked();
    }
  }
  // The items waiting for this ladder are planned before the file is written.
  for (auto& callback : done) callback();
  if (write) writeCache(std::move(write->first), write->second);
}

std::pair<LadderBook::Snapshot, std::uint64_t> LadderBook::snapshotLocked() {
  Snapshot ladders;
  for (const auto& [code, entry] : entries_) {
    if (entry.status == Status::ready) ladders.emplace_hint(ladders.end(), code, entry.ladder);
  }
  return {std::move(ladders), ++snapshots_};
}

void LadderBook::writeCache(Snapshot ladders, std::uint64_t generation) {
  std::lock_guard lock(writeMutex_);
  if (generation < written_) return;  // a later snapshot is on disk already
  written_ = generation;
  if (refresh_) {
    // The file was not read: keep its other fresh territories.
    bool older = false;
    for (auto& [territory, ladder] : freshLadders(cache_, kind_, now_, older)) {
      if (!ladders.contains(territory)) {
        ladders.emplace(territory, std::make_shared<const PriceLadders::Cached>(std::move(ladder)));
      }
    }
  }
  writeLadders(cache_, kind_, [&] {
    return encodeLadders(ladders, [](const auto& ladder) -> const PriceLadders::Cached& { return *ladder; });
  });
}

const PriceLadders::Cached* LadderBook::ladder(const std::string& territory) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(territory);
  return it != entries_.end() && it->second.status == Status::ready ? it->second.ladder.get() : nullptr;
}

std::vector<PriceLadders::Failure> LadderBook::failures(const std::vector<std::string>& territories) const {
  std::vector<PriceLadders::Failure> found;
  std::lock_guard lock(mutex_);
  for (const std::string& territory : territories) {
    auto it = entries_.find(territory);
    if (it == entries_.end() || it->second.status == Status::ready || !it->second.failure) continue;
    if (std::none_of(found.begin(), found.end(), [&](const auto& failure) { return failure.territory == territory; })) {
      found.push_back({territory, *it->second.failure});
    }
  }
  return found;
}

}  // namespace cvn::pricing
