#pragma once
// PriceLadders: the price points App Store Connect offers an item in each territory, read per
// territory (at most 20 reads at once on one queue, each territory read up to three times) and
// kept in a cache folder, one file per kind ("iap.ladders": every territory's points with their
// ids verbatim and prices, and when the territory was read, in a compact binary form that loads
// without parsing; a file of the older text form is still read, and rewritten in the new form),
// shared by all items of a kind for `maxAge` seconds. A plain value; ladders() never throws except
// platform::CancellationError and std::bad_alloc: failed reads, a cache file that cannot be read (missing, a folder,
// a symbolic link, not ours, cut short, a length past its end, a negative price) and failed cache
// writes only leave territories out or make the next call read them again; a territory left out
// because its last read failed is named beside the ladders with the failure's text. Cache files are
// written 0600, atomically, replacing a link in their place (never its target); of two writers of
// one kind the last wins.
//
// LadderBook: the ladders of one kind during one planning run, kept in memory: the kind's cache
// file read once, the missing territories read on the run's queue as items ask for them, every
// read at the one path the run gives the kind (so the requests do not depend on which item asks
// first), and the file written from the worker that finishes the last read. Thread-safe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/client/asc_client.h"
#include "core/platform/folders.h"
#include "core/pricing/ladder_point.h"
#include "core/pricing/price_kind.h"

namespace cvn::pricing {

class ReadQueue;

struct PriceLadders {
  static constexpr double kDefaultMaxAge = 2592000;  // 30 days, in seconds
  // Reads run at once.
  static constexpr int kConcurrentReads = 20;
  // Reads of one territory before it is left out.
  static constexpr int kPasses = 3;

  // One territory's ladder as the cache and a planning run keep it: the prices in ladder order in
  // one array (what the planner scans), and the ids one after another in one text, each but the
  // first as the length of its start shared with the first id and the rest of it (the ids of a
  // territory differ in their ends only, so this keeps a fifth of their bytes). The text stays
  // where it was read (the cache file's bytes, shared by the ladders of the file).
  struct Cached {
    std::vector<double> prices{};
    std::vector<std::uint16_t> shared{};      // of each id: its first bytes that are the first id's
    std::vector<std::uint32_t> idEnds{};      // where the rest of each id ends in `ids`
    std::string_view ids{};                   // in `idStore`
    std::shared_ptr<const void> idStore{};    // holds the bytes of `ids`
    std::int64_t readAt = 0;  // seconds since 1970

    std::size_t size() const { return prices.size(); }
    bool empty() const { return prices.empty(); }
    std::string id(std::size_t i) const;
    LadderPoint point(std::size_t i) const { return LadderPoint{id(i), prices[i]}; }
    // The points, in ladder order.
    std::vector<LadderPoint> points() const;
    // The same points (ids and prices) read at the same time.
    friend bool operator==(const Cached& a, const Cached& b);
  };

  // A territory left without a ladder because its last read failed, and the failure's text (for an
  // answer of App Store Connect, the server's own).
  struct Failure {
    std::string territory{};
    std::string reason{};
    friend bool operator==(const Failure&, const Failure&) = default;
  };

  // What ladders() gives: the ladders, and why territories are missing where a read failed.
  struct Answer {
    // Territory -> its points, in the order App Store Connect lists them; a territory not read is absent.
    std::map<std::string, std::vector<LadderPoint>> ladders{};
    // The territories asked for that are absent because their last read failed, in the order asked
    // (a cancellation is no failure: it ends the call).
    std::vector<Failure> failures{};
  };

  // One read of a territory's points.
  struct Fetched {
    std::optional<std::vector<LadderPoint>> points{};  // nullopt when the read failed
    std::string failure{};                             // then the failure's text
  };

  std::filesystem::path directory{};  // the cache folder
  double maxAge = kDefaultMaxAge;     // seconds; a ladder read at least this long ago is not used

  // The folder the pricing tools use: "Corvane/ladders" under Caches, or "ladders" in the demo folder.
  static std::filesystem::path defaultDirectory(const platform::Folders& folders, bool demo);

  // The ladder of each territory of `territories` for item `itemID` of `kind`, its points in the
  // order App Store Connect lists them: from the cache while fresh unless `refresh`, else read (and
  // cached). Territories whose read failed three times are absent; those whose last read failed are
  // named in the answer's failures.
  Answer ladders(PriceKind kind, std::string_view itemID, const std::vector<std::string>& territories,
                 client::ASCClient& client, bool refresh, std::chrono::system_clock::time_point now,
                 std::stop_token stop) const;

  // "<kind>.ladders" in `directory`.
  std::filesystem::path cacheFile(PriceKind kind) const;
  // The ladders of the kind's cache file read less than `maxAge` before `now` (a time after `now`
  // counts as fresh); empty when the file is missing, unreadable or not a ladder file.
  std::map<std::string, Cached> cachedLadders(PriceKind kind, std::chrono::system_clock::time_point now) const;
  // Replaces the kind's cache file with `ladders` (territory codes that are not 2 to 4 capital
  // letters or digits, and ladders that are empty or whose ids hold a tab or line break, are left
  // out). Failures are ignored: the next call reads those territories again.
  void store(PriceKind kind, const std::map<std::string, Cached>& ladders) const;
  // `points` as the cache keeps them, read at `readAt` (seconds since 1970). Nullopt when the ids
  // do not fit (more than 4 GiB of them).
  static std::optional<Cached> compact(const std::vector<LadderPoint>& points, std::int64_t readAt);
  // The same at a time; throws std::length_error where compact gives nullopt.
  static Cached cached(const std::vector<LadderPoint>& points, std::chrono::system_clock::time_point readAt);

  // The list path of an item's price points. Throws api::ASCError invalidInput for an id that is
  // not one path segment.
  static std::string pricePointsPath(PriceKind kind, std::string_view itemID);
  // One territory's points at `path` (all pages), those with a readable customer price; no points and
  // the error's text when the read fails. A cancellation and running out of memory are thrown: they
  // are no reason to read again.
  static Fetched fetchLadder(std::string_view path, std::string_view territory, client::ASCClient& client,
                             std::stop_token stop);
};

class LadderBook {
 public:
  LadderBook(const PriceLadders& cache, PriceKind kind, client::ASCClient& client, bool refresh,
             std::chrono::system_clock::time_point now);
  LadderBook(const LadderBook&) = delete;
  LadderBook& operator=(const LadderBook&) = delete;

  // Reads the kind's cache file (not with `refresh`). Needs asked before it has run wait for it.
  void loadCache();
  // Every read of the book asks at `path`, the price points of one item of the kind (nullopt: no
  // item of the kind can be asked for, so only the cache answers). Set once; needs asked before it
  // wait for it.
  void readFrom(std::optional<std::string> path);
  // The ladders of `territories` are needed by an item of the kind. Every territory not at hand is
  // read on `queue`, up to three times after this call; `ready` runs once each is at hand or given
  // up, on this thread when nothing is to be read, else on the worker of the last read.
  void need(const std::vector<std::string>& territories, ReadQueue& queue, std::function<void()> ready);
  // The ladder of `territory` when at hand. The ladder stays in place for the book's life.
  const PriceLadders::Cached* ladder(const std::string& territory) const;
  // The territories of `territories` not at hand whose last read failed, in that order, with why.
  std::vector<PriceLadders::Failure> failures(const std::vector<std::string>& territories) const;

 private:
  enum class Status { unread, reading, ready, failed };
  struct Entry {
    Status status = Status::unread;
    int reads = 0;
    std::shared_ptr<const PriceLadders::Cached> ladder;  // shared with the cache writes
    std::optional<std::string> failure;  // why the last read failed, when it did
  };
  struct Waiter {
    std::map<std::string, int> waiting;  // territory -> its reads when the waiter came
    std::function<void()> ready;
  };
  struct Need {
    std::vector<std::string> territories;
    ReadQueue* queue;
    std::function<void()> ready;
  };

  // Under the lock; the callbacks to run once it is released.
  void needLocked(Need need, std::vector<std::function<void()>>& done);
  void read(const std::string& territory, ReadQueue& queue);
  void finishRead(const std::string& territory, PriceLadders::Fetched fetched, ReadQueue& queue);
  // Under the lock: the cache is read and the path known, so needs are answered.
  bool answeringLocked() const { return loaded_ && pathKnown_; }
  // Under the lock: answers the needs that waited.
  void answerEarlyLocked(std::vector<std::function<void()>>& done);
  using Snapshot = std::map<std::string, std::shared_ptr<const PriceLadders::Cached>>;
  // Under the lock: the ladders at hand, and the number of the snapshot.
  std::pair<Snapshot, std::uint64_t> snapshotLocked();
  // Writes the snapshot unless a later one has been written.
  void writeCache(Snapshot ladders, std::uint64_t generation);

  const PriceLadders& cache_;
  const PriceKind kind_;
  client::ASCClient& client_;
  const bool refresh_;
  const std::chrono::system_clock::time_point now_;

  mutable std::mutex mutex_;
  bool loaded_ = false;
  bool pathKnown_ = false;
  std::optional<std::string> path_;  // where every read asks
  std::vector<Need> early_;  // asked before the cache was read or the path known
  std::map<std::string, Entry> entries_;
  std::vector<std::unique_ptr<Waiter>> waiters_;
  int reading_ = 0;
  bool dirty_ = false;
  std::uint64_t snapshots_ = 0;
  std::mutex writeMutex_;  // one cache write at a time, the latest ladders last
  std::uint64_t written_ = 0;  // under writeMutex_: the latest snapshot written
};

}  // namespace cvn::pricing
