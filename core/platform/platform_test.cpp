/*
 * Tests of number formatting, cancellation, file access and folder lookup, run against the real
 * file system and process state. The file tests work in a temporary folder and check modes and
 * links with stat and symlink_status, beside what the functions return. Two tests change a setting
 * of the whole process, the C locale or the umask, and put it back, since later tests in the same
 * process would inherit it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "core/platform/folders.h"
#include "core/platform/numbers.h"
#include "testing/comma_locale.h"
#include "testing/temporary_folder.h"

namespace cvn::platform {
namespace {
namespace fs = std::filesystem;

TEST(Numbers, FormatAndParseIgnoreTheCLocale) {
  // A toolkit may switch the C locale to one with a decimal comma.
  const std::string previous = testing::switchToCommaLocale();
  // An empty name skips this check and the restore below; the number checks then still run, but
  // prove nothing about a decimal comma.
  if (!previous.empty()) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", 4.99);
    EXPECT_STREQ(buffer, "4,99");  // the locale really writes a comma
  }
  EXPECT_EQ(formatDouble(4.99), "4.99");
  EXPECT_EQ(formatFixed(4.5, 2), "4.50");
  // Rounding gives "-0.00", from which formatFixed takes the sign.
  EXPECT_EQ(formatFixed(-0.001, 2), "0.00");
  EXPECT_EQ(parseDouble("4.99"), 4.99);
  if (!previous.empty()) std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(formatInt(-42), "-42");
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
  // The last entry is one more than INT64_MAX, so it fails by overflow and not by its characters.
  for (const char* bad : {"", " 1", "1 ", "+1", "1,5", "abc", "9223372036854775808"}) {
    EXPECT_FALSE(parseInt64(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parseDouble("4,99").has_value());
}

TEST(Cancellation, SleepWakesOnStop) {
  std::stop_source source;
  // Requests the stop from a second thread while this one is already asleep, so the test covers
  // waking up and not just a check on entry.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(sleepFor(std::chrono::hours(1), source.get_token()), CancellationError);
  // Far above the 20 ms until the stop, to allow for a slow machine, yet far below the hour asked
  // for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A std::thread destroyed while joinable ends the process; the checks above are EXPECT, which do
  // not return early and skip this.
  stopper.join();
  EXPECT_THROW(throwIfCancelled(source.get_token()), CancellationError);
  // A default-constructed token has no stop state, so it can never be cancelled.
  EXPECT_NO_THROW(sleepFor(std::chrono::nanoseconds(0), std::stop_token()));
}

// GoogleTest builds a new fixture for each test, so files left by one test are not in the folder
// of the next. `temporary` has to live as long as `folder` is used.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.path();
  }
  cvn::testing::TemporaryFolder temporary;
  fs::path folder;
};

TEST_F(Files, AtomicWriteReplacesContentWithModeAndLeavesNoTemporary) {
  auto path = folder / "a.json";
  writeFileAtomically(path, "old");
  writeFileAtomically(path, "new", fs::perms(0600));
  EXPECT_EQ(readFile(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folder holds a.json and nothing else; a temporary file left by either write would raise
  // the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_FALSE(readFile(folder / "missing").has_value());
}

TEST_F(Files, ReadsRefusePipesFoldersAndDevicesWithoutBlocking) {
  // The length is given because the content ends in a NUL, where a plain literal would be cut.
  writeFileAtomically(folder / "shot.png", std::string("\x89PNG\0", 5));
  fs::create_symlink(folder / "shot.png", folder / "link.png");
  EXPECT_EQ(readRegularFile(folder / "link.png"), std::string("\x89PNG\0", 5));
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink(folder / "pipe.png", folder / "to-pipe.png");
  // A pipe without a writer would block a plain read for ever.
  // A device would fill memory.
  fs::create_symlink("/dev/zero", folder / "settings.json");
  // Pipe and device are tried both directly and through a link, so a check that looked at the link
  // itself and not at what it leads to would fail here.
  for (const fs::path& path :
       {folder / "pipe.png", folder / "to-pipe.png", folder, fs::path("/dev/zero"), folder / "settings.json"}) {
    EXPECT_THROW(readRegularFile(path), NotRegularFileError) << path;
    EXPECT_THROW(readFile(path), NotRegularFileError) << path;
  }
  try {
    readRegularFile(folder / "missing.png");
    // Reached only when the read did not throw.
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("missing.png"), std::string::npos);
  }
}

TEST_F(Files, ReadsStopAtTheCapOfTheirKind) {
  writeFileAtomically(folder / "key.p8", std::string(100, 'k'));
  // The cap is inclusive: 100 bytes pass at 100 and fail at 99.
  EXPECT_EQ(readFile(folder / "key.p8", 100), std::string(100, 'k'));
  try {
    readFile(folder / "key.p8", 99);
    ADD_FAILURE() << "no error";
  } catch (const FileTooLargeError& error) {
    EXPECT_NE(std::string(error.what()).find("key.p8"), std::string::npos) << error.what();
  }
  std::istringstream small(std::string(10, 'x'));
  EXPECT_EQ(readStream(small, "standard input", 10), std::string(10, 'x'));
  std::istringstream endless(std::string(200000, 'x'));
  EXPECT_THROW(readStream(endless, "standard input", 70000), FileTooLargeError);
}

TEST_F(Files, PrivateFilesAndFoldersStayPrivateUnderAWideUmask) {
  // With no bits masked out, the modes found below come from the functions themselves and not from
  // the umask of whoever runs the tests. It is restored before the first ASSERT, which could leave
  // the test early.
  const mode_t saved = ::umask(0);
  createFolders(folder / "data" / "Corvane");
  writeFileAtomically(folder / "data" / "Corvane" / "plan.json", "{}", privateFileMode);
  ::umask(saved);
  for (const fs::path& path : {folder / "data", folder / "data" / "Corvane"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
  struct stat info {};
  ASSERT_EQ(::stat((folder / "data" / "Corvane" / "plan.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Files, WritesThroughASymbolicLink) {
  fs::create_directories(folder / "real");
  writeFileAtomically(folder / "real" / "config.json", "{}");
  // A relative target resolves against the link's own folder, so the write has to follow
  // link2.json to link.json and from there to real/config.json.
  fs::create_symlink("real/config.json", folder / "link.json");
  fs::create_symlink(folder / "link.json", folder / "link2.json");
  writeFileAtomically(folder / "link2.json", "{\"a\":1}");
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "link2.json"));
  EXPECT_EQ(readFile(folder / "real" / "config.json"), "{\"a\":1}");
}

TEST_F(Files, ACacheWriteReplacesALinkInItsPlaceNeverItsTarget) {
  const fs::path mine = folder / "notes.txt";
  writeFileAtomically(mine, "my notes", fs::perms(0644));
  struct Case {
    const char* what;
    fs::path target;
  };
  for (const Case& c : {Case{"a link to a user's file", mine}, Case{"a dangling link", folder / "nowhere.txt"}}) {
    const fs::path cache = folder / "iap.ladders";
    // Clears what the previous round left, since create_symlink fails on an existing name. It
    // removes the entry itself, not a link's target.
    fs::remove(cache);
    fs::create_symlink(c.target, cache);
    // The first target is a readable regular file, so nothing comes back because the path is a
    // link, not because the content is out of reach.
    EXPECT_FALSE(readCacheFile(cache).has_value()) << c.what;
    writeCacheFile(cache, "cached");
    // symlink_status does not follow links; status would report the target and pass even if the
    // link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache))) << c.what;
    EXPECT_EQ(readCacheFile(cache), "cached") << c.what;
    EXPECT_EQ(fs::symlink_status(cache).permissions(), privateFileMode) << c.what;
  }
  EXPECT_EQ(readFile(mine), "my notes");
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0644));
  // A write through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nowhere.txt")));
}

TEST_F(Files, ACacheReadGivesNothingForWhatIsNoCacheFileWithoutBlocking) {
  writeFileAtomically(folder / "big.json", std::string(100, 'x'));
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
  fs::create_directories(folder / "folder.json");
  for (const char* name : {"missing.json", "pipe.json", "folder.json"}) {
    // readFile throws for a pipe or a folder; the cache read reports them like a missing file.
    EXPECT_FALSE(readCacheFile(folder / name).has_value()) << name;
  }
  EXPECT_EQ(readCacheFile(folder / "big.json", 100), std::string(100, 'x'));
  EXPECT_FALSE(readCacheFile(folder / "big.json", 99).has_value());
}

TEST_F(Files, ModificationTimeIsExactAndAbsentForAMissingFile) {
  auto path = folder / "cache.json";
  writeFileAtomically(path, "{}");
  // Digits down to the nanosecond reveal any rounding to seconds, milliseconds or microseconds on
  // the way.
  const auto when = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  cvn::testing::setModificationTime(path, when);
  EXPECT_EQ(modificationTime(path), when);
  EXPECT_FALSE(modificationTime(folder / "missing").has_value());
}

TEST_F(Files, CreateFoldersSetsModeAndFailsClearly) {
  createFolders(folder / "x" / "y", fs::perms(0700));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "x" / "y").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The write does not create missing parent folders; callers do that first.
  EXPECT_THROW(writeFileAtomically(folder / "no" / "such" / "file", "x"), std::system_error);
}

TEST(Folders, FollowXdgRules) {
  // The variables are passed in as a map, so the result does not depend on the real environment.
  // With XDG_CONFIG_HOME absent, configHome is built from HOME.
  auto folders = Folders::fromEnvironment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "relative"}});
  EXPECT_EQ(folders.dataHome, "/data");
  EXPECT_EQ(folders.cacheHome, "/home/u/.cache");  // relative values are ignored
  EXPECT_EQ(folders.configHome, "/home/u/.config");
  EXPECT_EQ(folders.appData(), "/data/Corvane");
}

}  // namespace
}  // namespace cvn::platform
