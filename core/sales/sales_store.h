#pragma once
// SalesStore: the sales cache, one SQLite 3 file holding the rows of Apple's daily sales reports
// per vendor number and day, so that each day is downloaded once. Thread-safe: every public
// operation holds the store's lock from its first statement to its last (a reader never sees half
// of a replaced day); SQLite's serialized mode, the write-ahead journal and a five-second busy
// time-out let other connections (the desktop program beside `cvn`) use the same file.
// Failures are ASCError invalidInput: "Sales cache error: " + SQLite's message, or "Cannot open
// the sales cache at <path>: <message>"; creating the folder throws std::system_error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

class SalesStore {
 public:
  using Time = std::chrono::system_clock::time_point;

  // Opens or creates the cache at `file`: creates its folder, opens it read-write (created with
  // mode 0600 when missing: it holds the account's sales), sets the busy time-out, runs the schema
  // script and adds the `checked` column to files made before it existed.
  explicit SalesStore(const std::filesystem::path& file);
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

  // The rows of `vendor` from `firstDay` to `lastDay`, both included, in SQLite's order.
  std::vector<SalesRow> rows(const std::string& vendor, const std::string& firstDay, const std::string& lastDay);

  // The same rows narrowed in SQLite to one app's: its own (`appleID`) and, when `parentSKU` is
  // given, those of its products (the rows whose parent SKU it is), in the order rows() gives them.
  std::vector<SalesRow> appRows(const std::string& vendor, const std::string& firstDay, const std::string& lastDay,
                                const std::string& appleID, const std::optional<std::string>& parentSKU);

  // The first non-empty SKU of the rows of `appleID` in that range, in the order rows() gives them.
  std::optional<std::string> appSKU(const std::string& vendor, const std::string& firstDay, const std::string& lastDay,
                                    const std::string& appleID);

 private:
  // Without the lock: callers hold it, or the store is being created.
  void replaceDay(const std::string& vendor, const std::string& day, const std::vector<SalesRow>& rows, Time checked);
  void migrate();
  void close();

  std::mutex lock_;  // not recursive: a locked operation never calls another one
  sqlite3* db_ = nullptr;
};

}  // namespace cvn::sales
