#pragma once
// SalesStore: the sales cache, one SQLite 3 file holding the rows of Apple's daily sales reports
// per vendor number and day, so that each day is downloaded once. Thread-safe: every public
// operation holds the store's lock from its first statement to its last (a reader never sees half
// of a replaced day), so the connection needs no mutex of SQLite's own; the write-ahead journal
// and a busy handler that waits for another writer let other connections (the desktop program beside `cvn`, two syncs at
// once) use the same file. A file SQLite finds damaged is moved aside and a new cache started.
// Failures are ASCError invalidInput: "Sales cache error: " + SQLite's message, or "Cannot open
// the sales cache at <path>: <message>"; creating the folder throws std::system_error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/folders.h"

struct sqlite3;

namespace cvn::sales {

// One row of a daily report as the cache keeps it.
struct SalesRow {
  std::string date;        // the report day, "YYYY-MM-DD"
  std::string appleID;     // "Apple Identifier"
  std::string sku;         // "SKU"
  std::string parentSKU;   // "Parent Identifier" (an in-app purchase's app SKU)
  std::string productType; // "Product Type Identifier"
  std::string country;     // "Country Code"
  std::int64_t units = 0;
  double proceeds = 0;     // the row's proceeds, in `currency`
  std::string currency;    // "Currency of Proceeds"

  bool operator==(const SalesRow&) const = default;
};

// One day's rows for SalesStore::replaceDaysLocked, read in place (nothing is copied).
struct DayRows {
  std::string_view day;
  std::span<const SalesRow> rows;
};

class SalesStore {
 public:
  using Time = std::chrono::system_clock::time_point;
  using Clock = std::function<Time()>;

  // Opens or creates the cache at `file`: creates its folder, opens it read-write (created with
  // mode 0600 when missing: it holds the account's sales), sets the busy handler, runs the schema
  // script and adds the `checked` column to files made before it existed. A symbolic link at
  // `file` is refused before SQLite sees it. A file SQLite calls damaged ("file is not a
  // database", "database disk image is malformed"), here or in any later operation, is moved
  // aside as "<file>.corrupt-<YYYY-MM-DD>" (its -wal and -shm with it) and a new cache is started;
  // takeNotice() then says so. `clock` dates that name (the system clock when empty).
  explicit SalesStore(const std::filesystem::path& file, Clock clock = {});
  ~SalesStore();
  SalesStore(const SalesStore&) = delete;
  SalesStore& operator=(const SalesStore&) = delete;

  // The same, shared: the application keeps one store for the life of the process.
  static std::shared_ptr<SalesStore> open(const std::filesystem::path& file);

  // "Corvane/sales.sqlite" in the data folder; in demo mode "sales.sqlite" in the demo folder.
  static std::filesystem::path defaultURL();
  static std::filesystem::path defaultURL(const platform::Folders& folders, bool demoMode);

  // The days stored for `vendor`, with or without rows.
  std::set<std::string> knownDays(const std::string& vendor);

  // The days of `vendor` stored without rows, on or after `firstDay`, last downloaded before
  // `cutoff` (compared in whole seconds): the days worth a fresh look.
  std::set<std::string> recheckDays(const std::string& vendor, const std::string& firstDay, Time cutoff);

  // Replaces everything stored for `vendor` and `day` with `rows` (possibly none), recording
  // `checked` as the day's download time, in one transaction: the whole day or nothing changes.
  // Each row is stored under `day`, whatever its own date.
  void replaceDayLocked(const std::string& vendor, const std::string& day, const std::vector<SalesRow>& rows,
                        Time checked);

  // The same for several days in one transaction (the sync's batches): all of them or none.
  void replaceDaysLocked(const std::string& vendor, std::span<const DayRows> days, Time checked);

  // The rows of `vendor` from `firstDay` to `lastDay`, both included, in SQLite's order.
  std::vector<SalesRow> rows(const std::string& vendor, const std::string& firstDay, const std::string& lastDay);

  // The same rows narrowed in SQLite to one app's: its own (`appleID`) and, when `parentSKU` is
  // given, those of its products (the rows whose parent SKU it is), in the order rows() gives them.
  std::vector<SalesRow> appRows(const std::string& vendor, const std::string& firstDay, const std::string& lastDay,
                                const std::string& appleID, const std::optional<std::string>& parentSKU);

  // The first non-empty SKU of the rows of `appleID` in that range, in the order rows() gives them.
  std::optional<std::string> appSKU(const std::string& vendor, const std::string& firstDay, const std::string& lastDay,
                                    const std::string& appleID);

  // Once after the cache was found damaged and started again: the one line that tells the user,
  // with the path the damaged file was moved to. Empty otherwise, and on later calls.
  std::optional<std::string> takeNotice();

  // How many times this store started a new cache in place of a damaged file: a caller that read
  // the stored days before a change knows that the new cache lacks them.
  int generation();

 private:
  // Without the lock: callers hold it, or the store is being created.
  void replaceDays(const std::string& vendor, std::span<const DayRows> days, Time checked);
  void openFile();
  void setUp();
  void migrate();
  void close();
  // Runs `operation`; when SQLite finds the file damaged, moves it aside, starts a new cache and
  // runs `operation` once more on it.
  template <class Operation>
  auto recovering(Operation operation) -> decltype(operation());
  void startAgain(const std::string& reason);

  std::filesystem::path file_;
  Clock clock_;
  std::mutex lock_;  // not recursive: a locked operation never calls another one
  sqlite3* db_ = nullptr;
  // The file the connection opened, so that a file another program already replaced is not moved.
  std::uint64_t device_ = 0, inode_ = 0;
  std::optional<std::string> notice_;
  int generation_ = 0;
};

}  // namespace cvn::sales
