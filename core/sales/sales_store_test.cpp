#include "core/sales/sales_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/api/asc_error.h"
#include "core/platform/files.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::sales {
namespace {

using std::chrono::seconds;
using Time = SalesStore::Time;

const Time kNow{seconds(1'772'000'000)};

SalesRow row(std::string appleID, std::int64_t units, std::string date = "2026-03-01") {
  return SalesRow{std::move(date), std::move(appleID), "sku", "", "1F", "US", units, 0.7 * static_cast<double>(units), "USD"};
}

// A second connection to the cache file, as another program would hold.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~RawConnection() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  }
  std::vector<std::string> strings(const std::string& sql) {
    std::vector<std::string> result;
    sqlite3_exec(
        db_, sql.c_str(),
        [](void* out, int, char** values, char**) {
          static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "NULL");
          return 0;
        },
        &result, nullptr);
    return result;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SalesStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder temporary;
  std::filesystem::path file = temporary.path() / "Corvane" / "sales.sqlite";
};

TEST_F(SalesStoreTest, CreatesTheSchemaPrivatelyAndReopensUnchanged) {
  { SalesStore store(file); }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  RawConnection raw(file);
  EXPECT_EQ(raw.strings("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw.strings("SELECT name FROM pragma_table_info('days')"),
            (std::vector<std::string>{"vendor", "date", "rows", "checked"}));
  EXPECT_EQ(raw.strings("SELECT name FROM pragma_table_info('sales')"),
            (std::vector<std::string>{"vendor", "date", "apple_id", "sku", "parent_sku", "product_type", "country",
                                      "units", "proceeds", "currency"}));
  EXPECT_EQ(raw.strings("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'sales_day'").size(), 1u);
  SalesStore again(file);
  EXPECT_EQ(raw.strings("SELECT count(*) FROM pragma_table_info('days')"), std::vector<std::string>{"4"});
}

TEST_F(SalesStoreTest, ReplacesWholeDaysAndReadsRanges) {
  SalesStore store(file);
  store.replaceDayLocked("V1", "2026-03-01", {row("A", 3), row("B", 1)}, kNow);
  store.replaceDayLocked("V1", "2026-03-31", {row("A", 2, "1999-01-01")}, kNow);  // stored under the day given
  store.replaceDayLocked("V1", "2026-04-01", {row("A", 9)}, kNow);
  store.replaceDayLocked("V2", "2026-03-15", {row("C", 5)}, kNow);
  store.replaceDayLocked("V1", "2026-03-02", {}, kNow);

  std::vector<SalesRow> march = store.rows("V1", "2026-03-01", "2026-03-31");
  std::multiset<std::string> seen;
  for (const SalesRow& r : march) seen.insert(r.date + " " + r.appleID);
  EXPECT_EQ(seen, (std::multiset<std::string>{"2026-03-01 A", "2026-03-01 B", "2026-03-31 A"}));
  EXPECT_EQ(store.knownDays("V1"), (std::set<std::string>{"2026-03-01", "2026-03-02", "2026-03-31", "2026-04-01"}));

  // Replacing a day drops its old rows; the row count follows.
  store.replaceDayLocked("V1", "2026-03-01", {}, kNow);
  EXPECT_TRUE(store.rows("V1", "2026-03-01", "2026-03-01").empty());
  store.replaceDayLocked("V1", "2026-03-01", {row("D", 4)}, kNow);
  EXPECT_EQ(store.rows("V1", "2026-03-01", "2026-03-01"), (std::vector<SalesRow>{row("D", 4)}));
  RawConnection raw(file);
  EXPECT_EQ(raw.strings("SELECT rows || ' ' || checked FROM days WHERE vendor = 'V1' AND date = '2026-03-01'"),
            std::vector<std::string>{"1 1772000000"});
}

TEST_F(SalesStoreTest, WritesDaysOfAnySizeInOneTransactionWithEveryRowInOrder) {
  // Rows go in by groups where a day has enough of them: sizes around a group's length.
  SalesStore store(file);
  std::vector<std::string> dayNames;
  std::vector<std::vector<SalesRow>> rows;
  for (std::size_t size : {0, 1, 31, 32, 33, 64, 69}) {
    dayNames.push_back(fmt::format("2026-03-{:02}", dayNames.size() + 1));
    rows.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      rows.back().push_back(SalesRow{dayNames.back(), fmt::format("id{}", i), fmt::format("sku{}", i),
                                     i % 2 ? "parent" : "", i % 3 ? "1F" : "IA1", i % 5 ? "US" : "DE",
                                     static_cast<std::int64_t>(i) - 3, 0.25 * static_cast<double>(i), "USD"});
    }
  }
  std::vector<DayRows> days;
  for (std::size_t d = 0; d < rows.size(); ++d) days.push_back(DayRows{dayNames[d], rows[d]});
  store.replaceDaysLocked("V", days, kNow);
  for (std::size_t d = 0; d < rows.size(); ++d) {
    SCOPED_TRACE(dayNames[d]);
    EXPECT_EQ(store.rows("V", dayNames[d], dayNames[d]), rows[d]);
  }
  RawConnection raw(file);
  EXPECT_EQ(raw.strings("SELECT group_concat(rows) FROM (SELECT rows FROM days ORDER BY date)"),
            std::vector<std::string>{"0,1,31,32,33,64,69"});

  // A row refused inside a group rolls back every day of the transaction.
  raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON sales WHEN NEW.apple_id = 'id40' AND NEW.date = '2026-03-07' "
           "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const std::vector<SalesRow> one{row("A", 1)};
  days = {DayRows{"2026-03-01", one}, DayRows{"2026-03-07", rows[6]}};
  EXPECT_THROW(store.replaceDaysLocked("V", days, kNow), api::ASCError);
  EXPECT_TRUE(store.rows("V", "2026-03-01", "2026-03-01").empty());
  EXPECT_EQ(store.rows("V", "2026-03-07", "2026-03-07"), rows[6]);
}

TEST_F(SalesStoreTest, RecheckDaysAreRecentEmptyDaysCheckedBeforeTheCutoff) {
  SalesStore store(file);
  const Time cutoff = kNow - seconds(86'400);
  store.replaceDayLocked("V", "2026-03-10", {}, cutoff - seconds(1));       // due
  store.replaceDayLocked("V", "2026-03-11", {}, cutoff);                    // checked exactly at the cut-off
  store.replaceDayLocked("V", "2026-01-10", {}, cutoff - seconds(100));     // before the first day
  store.replaceDayLocked("V", "2026-03-12", {row("A", 1)}, cutoff - seconds(100));  // has rows
  store.replaceDayLocked("W", "2026-03-13", {}, cutoff - seconds(100));     // another vendor
  EXPECT_EQ(store.recheckDays("V", "2026-02-01", cutoff), std::set<std::string>{"2026-03-10"});
}

TEST_F(SalesStoreTest, AFailedInsertLeavesTheDayAsItWas) {
  SalesStore store(file);
  store.replaceDayLocked("V", "2026-03-01", {row("A", 3)}, kNow);
  {
    RawConnection raw(file);
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON sales WHEN NEW.apple_id = 'BAD' "
             "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  EXPECT_EQ(testing::caughtASCError([&] {
              store.replaceDayLocked("V", "2026-03-01", {row("B", 1), row("BAD", 1)}, kNow + seconds(5));
            }).errorDescription(),
            "Sales cache error: refused by test");
  EXPECT_EQ(store.rows("V", "2026-03-01", "2026-03-01"), (std::vector<SalesRow>{row("A", 3)}));
  RawConnection raw(file);
  EXPECT_EQ(raw.strings("SELECT rows || ' ' || checked FROM days"), std::vector<std::string>{"1 1772000000"});
  // The store still works after the roll-back.
  store.replaceDayLocked("V", "2026-03-02", {row("B", 1)}, kNow);
  EXPECT_EQ(store.knownDays("V").size(), 2u);
}

TEST_F(SalesStoreTest, MigratesFilesMadeBeforeTheCheckedColumn) {
  std::filesystem::create_directories(file.parent_path());
  {
    RawConnection raw(file);
    raw.exec("CREATE TABLE days (vendor TEXT NOT NULL, date TEXT NOT NULL, rows INTEGER NOT NULL, "
             "PRIMARY KEY (vendor, date)); INSERT INTO days VALUES ('V', '2026-03-01', 0)");
  }
  SalesStore store(file);
  // Old empty days count as never checked, so they are due for a fresh look.
  EXPECT_EQ(store.recheckDays("V", "2026-01-01", kNow), std::set<std::string>{"2026-03-01"});
}

// Adds the `checked` column through another connection just before the store's own ALTER TABLE
// runs, as a second program opening the same old file at that moment would.
int addColumnFirst(void* file, int action, const char*, const char*, const char*, const char*) {
  static bool done = false;
  if (action == SQLITE_ALTER_TABLE && !done) {
    done = true;
    RawConnection other(*static_cast<std::filesystem::path*>(file));
    other.exec("ALTER TABLE days ADD COLUMN checked INTEGER NOT NULL DEFAULT 0");
  }
  return SQLITE_OK;
}

std::filesystem::path* racedFile = nullptr;

int installRace(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_set_authorizer(db, addColumnFirst, racedFile);
  return SQLITE_OK;
}

TEST_F(SalesStoreTest, AMigrationRacingAnotherProgramAcceptsItsColumn) {
  std::filesystem::create_directories(file.parent_path());
  {
    RawConnection raw(file);
    raw.exec("CREATE TABLE days (vendor TEXT NOT NULL, date TEXT NOT NULL, rows INTEGER NOT NULL, "
             "PRIMARY KEY (vendor, date))");
  }
  racedFile = &file;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(installRace));
  std::unique_ptr<SalesStore> store;
  try {
    store = std::make_unique<SalesStore>(file);
  } catch (...) {
    sqlite3_reset_auto_extension();
    throw;
  }
  sqlite3_reset_auto_extension();
  RawConnection raw(file);
  EXPECT_EQ(raw.strings("SELECT count(*) FROM pragma_table_info('days') WHERE name = 'checked'"),
            std::vector<std::string>{"1"});
}

TEST_F(SalesStoreTest, OpeningFailuresNameTheFile) {
  const std::filesystem::path unnamed = file.parent_path() / std::string(300, 'x');  // longer than a name may be
  const api::ASCError error = testing::caughtASCError([&] { SalesStore store(unnamed); });
  EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidInput);
  EXPECT_EQ(error.errorDescription(),
            "Cannot open the sales cache at " + unnamed.string() + ": unable to open database file");
}

// Every allocation of SQLite's fails while this lives (its hard heap limit, below what it holds).
class SQLiteOutOfMemory {
 public:
  SQLiteOutOfMemory() { sqlite3_hard_heap_limit64(1); }
  ~SQLiteOutOfMemory() { sqlite3_hard_heap_limit64(0); }
  SQLiteOutOfMemory(const SQLiteOutOfMemory&) = delete;
  SQLiteOutOfMemory& operator=(const SQLiteOutOfMemory&) = delete;
};

// SQLite running out of memory ends the operation as running out of memory anywhere does, never
// as a cache error ("unknown error" when it had no memory for the connection itself).
TEST_F(SalesStoreTest, SQLiteRunningOutOfMemoryIsThrownAsSuch) {
  {
    SQLiteOutOfMemory noMemory;
    EXPECT_THROW(SalesStore opened(file), std::bad_alloc);
  }
  SalesStore store(file);
  store.replaceDayLocked("V1", "2026-03-01", {row("A", 3)}, kNow);
  {
    SQLiteOutOfMemory noMemory;
    EXPECT_THROW(store.replaceDayLocked("V1", "2026-03-02", {row("B", 1)}, kNow), std::bad_alloc);
    EXPECT_THROW(store.rows("V1", "2026-03-01", "2026-03-31"), std::bad_alloc);
  }
  EXPECT_EQ(store.rows("V1", "2026-03-01", "2026-03-31"), (std::vector<SalesRow>{row("A", 3)}));
}

// The cache and the files SQLite keeps beside it (its journal, write-ahead log and shared-memory
// index), and how a refusal names each.
struct CachePath {
  std::string suffix;  // empty for the cache itself
  std::filesystem::path at(const std::filesystem::path& file) const { return file.string() + suffix; }
  std::string refusal(const std::filesystem::path& file, std::string_view is) const {
    return "Cannot open the sales cache at " + file.string() + ": " +
           (suffix.empty() ? std::string("it ") : at(file).string() + " ") + std::string(is) + " and " +
           (suffix.empty() ? "a new cache is made there" : "run the command again");
  }
};
const CachePath kCachePaths[] = {{""}, {"-journal"}, {"-wal"}, {"-shm"}};

// Anything but a regular file in the cache's place, or beside it, is refused before SQLite opens
// the cache: a pipe is not read (nor waited on; a pipe at the journal would hang the first read),
// a device is not written, nothing is removed, and nothing is made beside it.
TEST_F(SalesStoreTest, RefusesWhatIsNotARegularFileBeforeSQLiteOpensIt) {
  const std::string fifoBytes = "bytes a writer left in the pipe";
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;  // false: this system cannot make it
    std::filesystem::file_type type;
  };
  int pipeEnd = -1;
  const Case cases[] = {
      {"named pipe",
       [&](const std::filesystem::path& at) {
         if (::mkfifo(at.c_str(), 0600) != 0) return false;
         // Held open with bytes in it: a store that read the pipe would take them (and not wait).
         pipeEnd = ::open(at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         return pipeEnd >= 0 && ::write(pipeEnd, fifoBytes.data(), fifoBytes.size()) ==
                                    static_cast<ssize_t>(fifoBytes.size());
       },
       std::filesystem::file_type::fifo},
      {"character device (the null device)",
       [](const std::filesystem::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; },
       std::filesystem::file_type::character},
      {"folder", [](const std::filesystem::path& at) { return std::filesystem::create_directory(at); },
       std::filesystem::file_type::directory},
      {"socket",
       [](const std::filesystem::path& at) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (at.string().size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, at.c_str());
         const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       },
       std::filesystem::file_type::socket},
  };
  for (const CachePath& path : kCachePaths) {
    for (const Case& c : cases) {
      const std::filesystem::path at = path.at(file);
      SCOPED_TRACE(at.filename().string() + ": " + c.name);
      std::filesystem::remove_all(file.parent_path());
      std::filesystem::create_directories(file.parent_path());
      if (!c.make(at)) {
        std::cerr << "not tried: " << c.name << " (" << std::strerror(errno) << ")\n";
        continue;
      }
      const api::ASCError error = testing::caughtASCError([&] { SalesStore store(file); });
      EXPECT_EQ(error.kind(), api::ASCError::Kind::invalidInput);
      EXPECT_EQ(error.errorDescription(), path.refusal(file, "is not a regular file; remove it"));
      EXPECT_EQ(std::filesystem::symlink_status(at).type(), c.type);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(names, std::vector<std::string>{at.filename().string()});
      if (pipeEnd >= 0) {
        std::string left(fifoBytes.size() + 1, '\0');
        const ssize_t n = ::read(pipeEnd, left.data(), left.size());
        EXPECT_EQ(left.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n)), fifoBytes);
        ::close(pipeEnd);
        pipeEnd = -1;
      }
    }
  }
}

// A link in the cache's place, or beside it, is refused too, whether its target exists or not:
// SQLite would create a dangling link's target, or write into whatever a link names.
TEST_F(SalesStoreTest, RefusesASymbolicLinkBeforeSQLiteOpensIt) {
  const std::filesystem::path target = temporary.path() / "elsewhere.sqlite";
  for (const CachePath& path : kCachePaths) {
    for (bool dangling : {true, false}) {
      const std::filesystem::path at = path.at(file);
      SCOPED_TRACE(at.filename().string() + (dangling ? ": dangling" : ": to a file"));
      std::filesystem::remove_all(file.parent_path());
      std::filesystem::create_directories(file.parent_path());
      std::filesystem::remove(target);
      if (!dangling) { SalesStore made(target); }
      const std::optional<std::string> before = platform::readFile(target);
      std::filesystem::create_symlink(target, at);
      const api::ASCError error = testing::caughtASCError([&] { SalesStore store(file); });
      EXPECT_EQ(error.errorDescription(), path.refusal(file, "is a symbolic link; remove the link"));
      EXPECT_EQ(platform::readFile(target), before);  // a dangling link's target is not created
    }
  }
}

// Days of vendor "V" written by a store, then the store closed (its journal folded into the file).
void fillCache(const std::filesystem::path& file, int days) {
  SalesStore store(file);
  std::vector<SalesRow> rows;
  for (int i = 0; i < 200; ++i) rows.push_back(row("A" + std::to_string(i), i));
  for (int day = 1; day <= days; ++day) {
    store.replaceDayLocked("V", (day < 10 ? "2026-03-0" : "2026-03-") + std::to_string(day), rows, kNow);
  }
}

TEST_F(SalesStoreTest, ADamagedCacheIsMovedAsideAndStartedAgain) {
  const auto clock = [] { return kNow; };  // 2026-02-25 UTC
  const std::filesystem::path aside = file.string() + ".corrupt-2026-02-25";
  std::filesystem::create_directories(file.parent_path());
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"garbage", [&] { platform::writeFileAtomically(file, std::string(8192, 'x')); }, "file is not a database"},
      {"garbage with journal files",
       [&] {
         platform::writeFileAtomically(file, std::string(8192, 'x'));
         platform::writeFileAtomically(file.string() + "-wal", "wal");
         platform::writeFileAtomically(file.string() + "-shm", "shm");
       },
       "file is not a database"},
      // A good header over rows whose last pages were overwritten: found by the first read of them.
      {"malformed pages",
       [&] {
         fillCache(file, 20);
         const auto size = std::filesystem::file_size(file);
         std::ofstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(static_cast<std::streamoff>(size / 2));
         out << std::string(size / 2, '\xff');
       },
       "database disk image is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    c.damage();
    const bool journals = std::filesystem::exists(file.string() + "-wal");
    SalesStore store(file, clock);
    // Every operation works on the new cache; the first to meet the damage moves the file.
    EXPECT_TRUE(store.rows("V", "2026-01-01", "2026-12-31").empty());
    EXPECT_TRUE(store.knownDays("V").empty());
    EXPECT_EQ(store.takeNotice(), "The sales cache was damaged (" + c.message + "); it was moved aside to " +
                                      aside.string() + " and a new cache is filled from the daily reports again");
    EXPECT_EQ(store.takeNotice(), std::nullopt);  // said once
    EXPECT_TRUE(std::filesystem::exists(aside));
    // The old journal files are not the new cache's: moved aside with the file, or removed by
    // SQLite when it closed the damaged file.
    if (journals) {
      EXPECT_NE(platform::readFile(file.string() + "-wal"), "wal");
      EXPECT_NE(platform::readFile(file.string() + "-shm"), "shm");
    }
    store.replaceDayLocked("V", "2026-03-01", {row("A", 1)}, kNow);
    EXPECT_EQ(store.rows("V", "2026-03-01", "2026-03-01").size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // A second damage the same day keeps the first copy.
  platform::writeFileAtomically(file, std::string(8192, 'x'));
  SalesStore store(file, clock);
  EXPECT_TRUE(std::filesystem::exists(aside.string() + "-2"));
  EXPECT_TRUE(std::filesystem::exists(aside));
}

TEST(SalesStoreLocation, DemoRowsStayApartFromRealOnes) {
  platform::Folders folders;
  folders.dataHome = "/home/u/.local/share";
  folders.cacheHome = "/home/u/.cache";
  EXPECT_EQ(SalesStore::defaultURL(folders, false), "/home/u/.local/share/Corvane/sales.sqlite");
  EXPECT_EQ(SalesStore::defaultURL(folders, true), "/home/u/.cache/Corvane/Demo/sales.sqlite");
}

}  // namespace
}  // namespace cvn::sales
