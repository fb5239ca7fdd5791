#include "core/sales/sales_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/platform/files.h"

namespace cvn::sales {

namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS days (vendor TEXT NOT NULL, date TEXT NOT NULL, rows INTEGER NOT NULL, "
    "PRIMARY KEY (vendor, date));"
    "CREATE TABLE IF NOT EXISTS sales (vendor TEXT NOT NULL, date TEXT NOT NULL, apple_id TEXT NOT NULL, "
    "sku TEXT NOT NULL, parent_sku TEXT NOT NULL, product_type TEXT NOT NULL, country TEXT NOT NULL, "
    "units INTEGER NOT NULL, proceeds REAL NOT NULL, currency TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sales_day ON sales (vendor, date);";

constexpr const char* kAddChecked = "ALTER TABLE days ADD COLUMN checked INTEGER NOT NULL DEFAULT 0";

constexpr int kBusyTimeoutMilliseconds = 5000;

// A statement parameter: integers and doubles bound as such, text bound as a copy.
using Parameter = std::variant<std::int64_t, double, std::string_view>;

api::ASCError cacheError(std::string message) { return api::ASCError::invalidInput("Sales cache error: " + message); }

[[noreturn]] void fail(sqlite3* db) { throw cacheError(sqlite3_errmsg(db)); }

// An SQL script without parameters or results, in one call.
void execute(sqlite3* db, const char* script) {
  if (sqlite3_exec(db, script, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
}

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(statement_);
      throw cacheError(std::move(message));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `parameters` to places 1, 2, ... and steps to the end, handing each result row to
  // `onRow` when given. The statement can be run again with new parameters.
  void run(std::initializer_list<Parameter> parameters, const std::function<void(sqlite3_stmt*)>& onRow = {}) {
    sqlite3_reset(statement_);
    int place = 1;
    for (const Parameter& parameter : parameters) {
      int result = SQLITE_OK;
      if (const auto* integer = std::get_if<std::int64_t>(&parameter)) {
        result = sqlite3_bind_int64(statement_, place, *integer);
      } else if (const auto* number = std::get_if<double>(&parameter)) {
        result = sqlite3_bind_double(statement_, place, *number);
      } else {
        const std::string_view text = std::get<std::string_view>(parameter);
        result = sqlite3_bind_text64(statement_, place, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (result != SQLITE_OK) fail(db_);
      ++place;
    }
    for (;;) {
      const int result = sqlite3_step(statement_);
      if (result == SQLITE_ROW) {
        if (onRow) onRow(statement_);
        continue;
      }
      if (result == SQLITE_DONE) return;
      std::string message = sqlite3_errmsg(db_);
      sqlite3_reset(statement_);
      throw cacheError(std::move(message));
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Prepares, runs and finalizes one statement.
void query(sqlite3* db, std::string_view sql, std::initializer_list<Parameter> parameters,
           const std::function<void(sqlite3_stmt*)>& onRow = {}) {
  Statement(db, sql).run(parameters, onRow);
}

std::string textColumn(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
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
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // Any failure (it exists, or cannot be made) is left for SQLite to report when opening.
}

}  // namespace

SalesStore::SalesStore(const std::filesystem::path& file) {
  if (file.has_parent_path()) platform::createFolders(file.parent_path());
  createPrivateFile(file);
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, kFlags, nullptr) != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "unknown error";
    close();
    throw api::ASCError::invalidInput("Cannot open the sales cache at " + file.string() + ": " + message);
  }
  try {
    sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
    execute(db_, kSchema);
    migrate();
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
  return dates(db_, "SELECT date FROM days WHERE vendor = ?", {vendor});
}

std::set<std::string> SalesStore::recheckDays(const std::string& vendor, const std::string& firstDay, Time cutoff) {
  std::lock_guard guard(lock_);
  return dates(db_, "SELECT date FROM days WHERE vendor = ? AND rows = 0 AND date >= ? AND checked < ?",
               {vendor, firstDay, seconds(cutoff)});
}

void SalesStore::replaceDayLocked(const std::string& vendor, const std::string& day,
                                  const std::vector<SalesRow>& rows, Time checked) {
  std::lock_guard guard(lock_);
  replaceDay(vendor, day, rows, checked);
}

void SalesStore::replaceDay(const std::string& vendor, const std::string& day, const std::vector<SalesRow>& rows,
                            Time checked) {
  execute(db_, "BEGIN IMMEDIATE");
  try {
    query(db_, "DELETE FROM sales WHERE vendor = ? AND date = ?", {vendor, day});
    // One statement for the day's rows, finalized before the call returns.
    Statement insert(db_, "INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const SalesRow& row : rows) {
      insert.run({vendor, day, row.appleID, row.sku, row.parentSKU, row.productType, row.country, row.units,
                  row.proceeds, row.currency});
    }
    query(db_, "INSERT OR REPLACE INTO days (vendor, date, rows, checked) VALUES (?, ?, ?, ?)",
          {vendor, day, static_cast<std::int64_t>(rows.size()), seconds(checked)});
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
  std::vector<SalesRow> result;
  query(db_, kRowColumns, {vendor, firstDay, lastDay},
        [&](sqlite3_stmt* statement) { result.push_back(readRow(statement)); });
  return result;
}

std::vector<SalesRow> SalesStore::appRows(const std::string& vendor, const std::string& firstDay,
                                          const std::string& lastDay, const std::string& appleID,
                                          const std::optional<std::string>& parentSKU) {
  std::lock_guard guard(lock_);
  std::vector<SalesRow> result;
  const auto onRow = [&](sqlite3_stmt* statement) { result.push_back(readRow(statement)); };
  if (parentSKU) {
    query(db_, std::string(kRowColumns) + " AND (apple_id = ? OR parent_sku = ?)",
          {vendor, firstDay, lastDay, appleID, *parentSKU}, onRow);
  } else {
    query(db_, std::string(kRowColumns) + " AND apple_id = ?", {vendor, firstDay, lastDay, appleID}, onRow);
  }
  return result;
}

std::optional<std::string> SalesStore::appSKU(const std::string& vendor, const std::string& firstDay,
                                              const std::string& lastDay, const std::string& appleID) {
  std::lock_guard guard(lock_);
  std::optional<std::string> sku;
  query(db_,
        "SELECT sku FROM sales WHERE vendor = ? AND date BETWEEN ? AND ? AND apple_id = ? AND sku <> '' LIMIT 1",
        {vendor, firstDay, lastDay, appleID}, [&](sqlite3_stmt* statement) { sku = textColumn(statement, 0); });
  return sku;
}

}  // namespace cvn::sales
