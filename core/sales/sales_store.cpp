#include "core/sales/sales_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"

namespace cvn::sales {

namespace {

// The connection does not wait for the disk at each commit (NORMAL in write-ahead mode): a crash
// can lose the last days written, which the next sync downloads again.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS days (vendor TEXT NOT NULL, date TEXT NOT NULL, rows INTEGER NOT NULL, "
    "PRIMARY KEY (vendor, date));"
    "CREATE TABLE IF NOT EXISTS sales (vendor TEXT NOT NULL, date TEXT NOT NULL, apple_id TEXT NOT NULL, "
    "sku TEXT NOT NULL, parent_sku TEXT NOT NULL, product_type TEXT NOT NULL, country TEXT NOT NULL, "
    "units INTEGER NOT NULL, proceeds REAL NOT NULL, currency TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sales_day ON sales (vendor, date);";

constexpr const char* kAddChecked = "ALTER TABLE days ADD COLUMN checked INTEGER NOT NULL DEFAULT 0";

// Another program's sync holds the write lock for one batch of days at a time; a statement waits
// this long for it before failing.
constexpr int kBusyTimeoutMilliseconds = 30'000;
// SQLite may report a busy file at once, without waiting (another connection recovering the
// write-ahead log, say): the set-up and the start of a write are then tried again for as long.
constexpr std::chrono::milliseconds kBeginRetryFor{kBusyTimeoutMilliseconds};
constexpr std::chrono::milliseconds kBeginRetryPause{10};

// A statement parameter: integers and doubles bound as such, text bound in place (SQLite reads it
// only while the statement is stepped, and every place is bound again before its text goes).
using Parameter = std::variant<std::int64_t, double, std::string_view>;

api::ASCError cacheError(std::string message) { return api::ASCError::invalidInput("Sales cache error: " + message); }

// SQLite found the file damaged: the public operations move it aside and start again.
struct DamagedFile {
  std::string message;
};

[[noreturn]] void failWith(int code, std::string message) {
  const int primary = code & 0xff;
  if (primary == SQLITE_NOMEM) throw std::bad_alloc();  // ends the operation, as anywhere else
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) throw DamagedFile{std::move(message)};
  throw cacheError(std::move(message));
}

[[noreturn]] void fail(sqlite3* db) { failWith(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

// An SQL script without parameters or results, in one call.
void execute(sqlite3* db, const char* script) {
  if (sqlite3_exec(db, script, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
}

// Runs `script`, which must be safe to run again, waiting for another connection that holds the
// file: SQLite may report it busy at once, without its busy handler (a connection recovering the
// write-ahead log, two connections setting up a new file), so the script is tried again for as long.
void executeWaiting(sqlite3* db, const char* script) {
  const auto deadline = std::chrono::steady_clock::now() + kBeginRetryFor;
  for (;;) {
    const int result = sqlite3_exec(db, script, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return;
    if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) fail(db);
    std::this_thread::sleep_for(kBeginRetryPause);
  }
}

// Starts a write transaction, waiting for another connection's write to end.
void beginImmediate(sqlite3* db) { executeWaiting(db, "BEGIN IMMEDIATE"); }

struct NoRows {
  void operator()(sqlite3_stmt*) const {}
};

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
      const int code = sqlite3_extended_errcode(db);
      std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(statement_);
      failWith(code, std::move(message));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `parameters` to places 1, 2, ... and steps to the end, handing each result row to
  // `onRow`. The statement can be run again with new parameters.
  template <class OnRow = NoRows>
  void run(std::initializer_list<Parameter> parameters, OnRow&& onRow = {}) {
    reset();
    bind(parameters);
    step(std::forward<OnRow>(onRow));
  }

  // Readies the statement for a new run; the places keep what they were bound to (whose text
  // must still be there when it runs).
  void reset() { sqlite3_reset(statement_); }

  // Binds `parameters` to the places from `first` on, on a statement that was reset.
  void bind(std::initializer_list<Parameter> parameters, int first = 1) {
    int place = first;
    for (const Parameter& parameter : parameters) {
      int result = SQLITE_OK;
      if (const auto* integer = std::get_if<std::int64_t>(&parameter)) {
        result = sqlite3_bind_int64(statement_, place, *integer);
      } else if (const auto* number = std::get_if<double>(&parameter)) {
        result = sqlite3_bind_double(statement_, place, *number);
      } else {
        const std::string_view text = std::get<std::string_view>(parameter);
        result = sqlite3_bind_text64(statement_, place, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
      if (result != SQLITE_OK) fail(db_);
      ++place;
    }
  }

  // Steps the bound statement to the end, handing each result row to `onRow`.
  template <class OnRow = NoRows>
  void step(OnRow&& onRow = {}) {
    for (;;) {
      const int result = sqlite3_step(statement_);
      if (result == SQLITE_ROW) {
        onRow(statement_);
        continue;
      }
      if (result == SQLITE_DONE) return;
      const int code = sqlite3_extended_errcode(db_);
      std::string message = sqlite3_errmsg(db_);
      sqlite3_reset(statement_);
      failWith(code, std::move(message));
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Prepares, runs and finalizes one statement.
template <class OnRow = NoRows>
void query(sqlite3* db, std::string_view sql, std::initializer_list<Parameter> parameters, OnRow&& onRow = {}) {
  Statement(db, sql).run(parameters, std::forward<OnRow>(onRow));
}

std::string textColumn(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Rows inserted by one statement where a day has that many: each statement's run has a cost of
// its own (cursors opened and closed) that a row alone would pay.
constexpr std::size_t kRowsPerInsert = 32;
constexpr int kRowPlaces = 8;  // a row's places after the vendor and the day

// "INSERT INTO sales VALUES (?1, ?2, ?3, ... ?10), (?1, ?2, ?11, ... ?18), ...": every row of the
// statement takes the vendor and the day from places 1 and 2.
std::string insertRows(std::size_t rows) {
  std::string sql = "INSERT INTO sales VALUES ";
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(?1, ?2" : ", (?1, ?2";
    for (int place = 0; place < kRowPlaces; ++place) sql += fmt::format(", ?{}", 3 + row * kRowPlaces + place);
    sql += ')';
  }
  return sql;
}

// Binds the members of `row` to the places of the `index`th row of an insertRows statement.
void bindRow(Statement& insert, const SalesRow& row, std::size_t index) {
  insert.bind({row.appleID, row.sku, row.parentSKU, row.productType, row.country, row.units, row.proceeds, row.currency},
              static_cast<int>(3 + index * kRowPlaces));
}

std::int64_t seconds(SalesStore::Time time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::set<std::string> dates(sqlite3* db, std::string_view sql, std::initializer_list<Parameter> parameters) {
  std::set<std::string> result;
  query(db, sql, parameters, [&](sqlite3_stmt* statement) { result.insert(textColumn(statement, 0)); });
  return result;
}

// Creates `file` empty with mode 0600 unless it exists, so that SQLite (which gives its journal
// files the database's mode) never makes the cache readable by others.
void createPrivateFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  // Any failure (it exists, or cannot be made) is left for SQLite to report when opening.
}

// Moves `from` to `to` unless `to` exists; false when it does.
bool moveIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) {
    throw std::system_error(errno, std::generic_category(), "Cannot move " + from.string() + " to " + to.string());
  }
  // A file system without the no-replace form.
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) return false;
  std::filesystem::rename(from, to);
  return true;
}

// Refuses what stands at `at` (the cache `file` itself, or a file SQLite keeps beside it) unless it
// is a regular file (or nothing), before SQLite opens the cache: SQLite would follow a link
// (creating a dangling link's target, or its journal beside a device the link names), read a pipe
// or a device, and write its header into a device. It opens the files beside the cache (its
// rollback journal, write-ahead log and shared-memory index) when it first reads: a pipe there
// would hang that read, and SQLite deletes what it takes for a stale log. Nothing found is read,
// written or removed.
void refuseUnlessRegularFile(const std::filesystem::path& file, const std::filesystem::path& at) {
  struct stat info {};
  if (::lstat(at.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
  const std::string what = at == file ? std::string("it") : at.string();
  const std::string fix = at == file ? "a new cache is made there" : "run the command again";
  throw api::ASCError::invalidInput("Cannot open the sales cache at " + file.string() + ": " + what +
                                    (S_ISLNK(info.st_mode) ? " is a symbolic link; remove the link and " + fix
                                                           : " is not a regular file; remove it and " + fix));
}

}  // namespace

template <class Operation>
auto SalesStore::recovering(Operation operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const DamagedFile& damaged) {
    startAgain(damaged.message);
  }
  try {
    return operation();
  } catch (const DamagedFile& damaged) {
    throw cacheError(damaged.message);
  }
}

SalesStore::SalesStore(const std::filesystem::path& file, Clock clock) : file_(file), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  if (file.has_parent_path()) platform::createFolders(file.parent_path());
  openFile();
  try {
    recovering([this] { setUp(); });
  } catch (...) {
    close();
    throw;
  }
}

SalesStore::~SalesStore() { close(); }

void SalesStore::close() {
  sqlite3_close_v2(db_);  // closing no handle does nothing
  db_ = nullptr;
}

void SalesStore::openFile() {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    refuseUnlessRegularFile(file_, file_.string() + suffix);  // before anything is made there
  }
  createPrivateFile(file_);  // never opens what is there already
  refuseUnlessRegularFile(file_, file_);
  // No mutex of SQLite's own around each call: the store's lock already keeps the connection to
  // one thread at a time, and the sync's writes make a dozen calls per row.
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (const int opened = sqlite3_open_v2(file_.c_str(), &db_, kFlags, nullptr); opened != SQLITE_OK) {
    // Without a connection (no memory for one) SQLite has no message to give.
    if ((opened & 0xff) == SQLITE_NOMEM || db_ == nullptr) {
      close();
      throw std::bad_alloc();
    }
    std::string message = sqlite3_errmsg(db_);
    close();
    throw api::ASCError::invalidInput("Cannot open the sales cache at " + file_.string() + ": " + message);
  }
  if (struct stat info {}; ::stat(file_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

void SalesStore::setUp() {
  sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
  executeWaiting(db_, kSchema);
  migrate();
}

void SalesStore::startAgain(const std::string& reason) {
  close();
  // Another program that found the same damage may have moved the file already: then the file at
  // the path is its new cache, which stays.
  struct stat info {};
  const bool same = ::stat(file_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
  if (same) {
    const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(clock_()));
    const std::string stem = fmt::format("{}.corrupt-{:04}-{:02}-{:02}", file_.string(), static_cast<int>(today.year()),
                                         static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
    std::filesystem::path aside;
    try {
      for (int attempt = 1;; ++attempt) {
        aside = attempt == 1 ? stem : fmt::format("{}-{}", stem, attempt);
        if (moveIfFree(file_, aside)) break;
      }
      // Its journal files go with it, so that the new cache never reads them.
      for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path journal = file_.string() + suffix;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(journal, error))) {
          moveIfFree(journal, aside.string() + suffix);
          std::filesystem::remove(journal, error);  // when an older copy already had that name
        }
      }
    } catch (const std::exception& error) {
      platform::passOutOfMemory();
      throw cacheError(reason + " in " + file_.string() + ", which could not be moved aside (" + error.what() +
                       "); remove it and run the command again");
    }
    notice_ = "The sales cache was damaged (" + reason + "); it was moved aside to " + aside.string() +
              " and a new cache is filled from the daily reports again";
  }
  openFile();
  ++generation_;
  try {
    setUp();
  } catch (const DamagedFile& damaged) {
    throw cacheError(damaged.message);
  }
}

std::optional<std::string> SalesStore::takeNotice() {
  std::lock_guard guard(lock_);
  return std::exchange(notice_, std::nullopt);
}

int SalesStore::generation() {
  std::lock_guard guard(lock_);
  return generation_;
}

std::shared_ptr<SalesStore> SalesStore::open(const std::filesystem::path& file) {
  return std::make_shared<SalesStore>(file);
}

std::filesystem::path SalesStore::defaultURL() {
  return defaultURL(platform::Folders::current(), client::DemoMode::isEnabled());
}

std::filesystem::path SalesStore::defaultURL(const platform::Folders& folders, bool demoMode) {
  if (demoMode) return client::DemoMode::directory(folders) / "sales.sqlite";
  return folders.appData() / "sales.sqlite";
}

void SalesStore::migrate() {
  const auto hasChecked = [this] {
    bool found = false;
    query(db_, "PRAGMA table_info(days)", {}, [&](sqlite3_stmt* statement) {
      if (textColumn(statement, 1) == "checked") found = true;
    });
    return found;
  };
  if (hasChecked()) return;
  try {
    execute(db_, kAddChecked);
  } catch (const api::ASCError&) {
    // The desktop program and `cvn` may open a file at the same moment: when the other one added
    // the column between the look and the change, its column is the one wanted.
    if (!hasChecked()) throw;
  }
}

std::set<std::string> SalesStore::knownDays(const std::string& vendor) {
  std::lock_guard guard(lock_);
  return recovering([&] { return dates(db_, "SELECT date FROM days WHERE vendor = ?", {vendor}); });
}

std::set<std::string> SalesStore::recheckDays(const std::string& vendor, const std::string& firstDay, Time cutoff) {
  std::lock_guard guard(lock_);
  return recovering([&] {
    return dates(db_, "SELECT date FROM days WHERE vendor = ? AND rows = 0 AND date >= ? AND checked < ?",
                 {vendor, firstDay, seconds(cutoff)});
  });
}

void SalesStore::replaceDayLocked(const std::string& vendor, const std::string& day,
                                  const std::vector<SalesRow>& rows, Time checked) {
  const DayRows one{day, rows};
  replaceDaysLocked(vendor, {&one, 1}, checked);
}

void SalesStore::replaceDaysLocked(const std::string& vendor, std::span<const DayRows> days, Time checked) {
  std::lock_guard guard(lock_);
  recovering([&] { replaceDays(vendor, days, checked); });
}

void SalesStore::replaceDays(const std::string& vendor, std::span<const DayRows> days, Time checked) {
  if (days.empty()) return;
  beginImmediate(db_);
  try {
    // One statement of each kind for the whole transaction, finalized before the call returns.
    Statement remove(db_, "DELETE FROM sales WHERE vendor = ? AND date = ?");
    Statement insert(db_, insertRows(1));
    // Rows go in kRowsPerInsert at a time, in their order, where a day has that many.
    std::optional<Statement> insertMany;
    Statement settle(db_, "INSERT OR REPLACE INTO days (vendor, date, rows, checked) VALUES (?, ?, ?, ?)");
    const std::int64_t checkedSeconds = seconds(checked);
    for (const DayRows& day : days) {
      remove.run({vendor, day.day});
      const std::span<const SalesRow> rows = day.rows;
      std::size_t next = 0;
      if (rows.size() >= kRowsPerInsert) {
        if (!insertMany) insertMany.emplace(db_, insertRows(kRowsPerInsert));
        insertMany->reset();
        insertMany->bind({vendor, day.day});  // once for the day's rows
        for (; next + kRowsPerInsert <= rows.size(); next += kRowsPerInsert) {
          insertMany->reset();
          for (std::size_t i = 0; i < kRowsPerInsert; ++i) bindRow(*insertMany, rows[next + i], i);
          insertMany->step();
        }
      }
      insert.reset();
      insert.bind({vendor, day.day});
      for (; next < rows.size(); ++next) {
        insert.reset();
        bindRow(insert, rows[next], 0);
        insert.step();
      }
      settle.run({vendor, day.day, static_cast<std::int64_t>(day.rows.size()), checkedSeconds});
    }
    execute(db_, "COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);  // its own failure is ignored
    throw;
  }
}

namespace {

constexpr std::string_view kRowColumns =
    "SELECT date, apple_id, sku, parent_sku, product_type, country, units, proceeds, currency\n"
    "FROM sales WHERE vendor = ? AND date BETWEEN ? AND ?";

SalesRow readRow(sqlite3_stmt* statement) {
  SalesRow row;
  row.date = textColumn(statement, 0);
  row.appleID = textColumn(statement, 1);
  row.sku = textColumn(statement, 2);
  row.parentSKU = textColumn(statement, 3);
  row.productType = textColumn(statement, 4);
  row.country = textColumn(statement, 5);
  row.units = sqlite3_column_int64(statement, 6);
  row.proceeds = sqlite3_column_double(statement, 7);
  row.currency = textColumn(statement, 8);
  return row;
}

}  // namespace

std::vector<SalesRow> SalesStore::rows(const std::string& vendor, const std::string& firstDay,
                                       const std::string& lastDay) {
  std::lock_guard guard(lock_);
  return recovering([&] {
    std::vector<SalesRow> result;
    query(db_, kRowColumns, {vendor, firstDay, lastDay},
          [&](sqlite3_stmt* statement) { result.push_back(readRow(statement)); });
    return result;
  });
}

std::vector<SalesRow> SalesStore::appRows(const std::string& vendor, const std::string& firstDay,
                                          const std::string& lastDay, const std::string& appleID,
                                          const std::optional<std::string>& parentSKU) {
  std::lock_guard guard(lock_);
  return recovering([&] {
    std::vector<SalesRow> result;
    const auto onRow = [&](sqlite3_stmt* statement) { result.push_back(readRow(statement)); };
    // An empty SKU is no SKU: every row without a parent has that parent SKU.
    if (parentSKU && !parentSKU->empty()) {
      query(db_, std::string(kRowColumns) + " AND (apple_id = ? OR parent_sku = ?)",
            {vendor, firstDay, lastDay, appleID, *parentSKU}, onRow);
    } else {
      query(db_, std::string(kRowColumns) + " AND apple_id = ?", {vendor, firstDay, lastDay, appleID}, onRow);
    }
    return result;
  });
}

std::optional<std::string> SalesStore::appSKU(const std::string& vendor, const std::string& firstDay,
                                              const std::string& lastDay, const std::string& appleID) {
  std::lock_guard guard(lock_);
  return recovering([&] {
    std::optional<std::string> sku;
    query(db_,
          "SELECT sku FROM sales WHERE vendor = ? AND date BETWEEN ? AND ? AND apple_id = ? AND sku <> '' LIMIT 1",
          {vendor, firstDay, lastDay, appleID}, [&](sqlite3_stmt* statement) { sku = textColumn(statement, 0); });
    return sku;
  });
}

}  // namespace cvn::sales
