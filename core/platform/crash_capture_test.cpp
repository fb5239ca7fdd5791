/*
 * Crashes forked children on purpose, then reads back in the parent what their handlers left on
 * disk. Each child calls install() itself, so the test process never carries the handlers; parent
 * and child share only the fixture's folder path. Other tests write record files by hand and check
 * which ones collect() returns, skips or deletes. Since collecting deletes records, each test
 * collects once and checks that result.
 */
#include "core/platform/crash_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::platform {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Crashes in the ways a program can; each runs in a forked child.
[[noreturn]] void writeToProtectedPage() {
  // PROT_NONE makes the page mapped but unreadable and unwritable, so the write below is a true
  // fault with an address, unlike a raised signal.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
  std::abort();  // not reached
}

int recurseForever(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // The volatile read hides the value from the compiler, and depth starts at 0 and grows, so the
  // condition does not hold.
  if (frame[0] == 0 && depth < 0) return 0;  // never: keeps the compiler from calling it endless
  // Adding frame[0] after the call keeps this from being a tail call, which could become a loop
  // that uses no stack.
  return recurseForever(depth + 1) + frame[0];
}

// On a thread of its own, so that nothing catches it.
void throwUncaught() {
  // An exception that leaves a thread's function calls std::terminate; in the test's own thread,
  // the death test could catch it first.
  std::thread([] { throw std::runtime_error("boom\nsecond line"); }).join();
}

class CrashCaptureTest : public ::testing::Test {
 protected:
  void install() { CrashCapture::install(folder, "2.1 (57)"); }

  testing::TemporaryFolder temporary;
  // Declared after `temporary`, whose path it needs when it is initialized.
  fs::path folder = temporary.path() / "Crashes";
};

TEST_F(CrashCaptureTest, FatalSignalsLeaveOneRecordEachAndStillKillTheProcess) {
  // The fast style runs the statement directly in the forked child, which so inherits this
  // fixture's folder path.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    // KilledBySignal fails on a normal exit, so this also proves that the handler raises the
    // signal again with its default action.
    EXPECT_EXIT((install(), ::raise(signal)), ::testing::KilledBySignal(signal), "") << signal;
  }
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
  const auto crashes = CrashCapture::collect(folder);
  ASSERT_EQ(crashes.size(), 5u);
  const int expected[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
  for (std::size_t i = 0; i < crashes.size(); ++i) {
    EXPECT_EQ(crashes[i].signal, expected[i]) << "oldest first";
    EXPECT_EQ(crashes[i].applicationVersion, "2.1 (57)");
    EXPECT_FALSE(crashes[i].exceptionReason);
    EXPECT_FALSE(crashes[i].frames.empty());
  }
  EXPECT_EQ(crashes[0].terminationReason, "SIGSEGV: Segmentation fault");  // raised: no fault address
  EXPECT_TRUE(fs::is_empty(folder)) << "delivered records are deleted";
  EXPECT_TRUE(CrashCapture::collect(folder).empty());
}

TEST_F(CrashCaptureTest, RealFaultsAndStackOverflowAreRecordedWithAddressAndFrames) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT((install(), writeToProtectedPage()), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT((install(), recurseForever(0)), ::testing::KilledBySignal(SIGSEGV), "");
  const auto crashes = CrashCapture::collect(folder);
  ASSERT_EQ(crashes.size(), 2u) << "the overflow's handler needs the alternate stack";
  // The kernel picks the mapping's address, so only its form can be checked.
  EXPECT_THAT(*crashes[0].terminationReason, ::testing::MatchesRegex("SIGSEGV: Segmentation fault at address 0x[0-9a-f]+"));
  // The test program's own frames are found in its image, at an offset into the file.
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  bool ownFrame = false;
  // An empty image never equals `self`, so frames without a known binary don't count.
  for (const auto& frame : crashes[0].frames) ownFrame |= frame.image == self && frame.offset.has_value();
  EXPECT_TRUE(ownFrame);
  EXPECT_GT(crashes[1].frames.size(), 10u);
}

TEST_F(CrashCaptureTest, UncaughtExceptionIsNotedWithItsTypeAndText) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The pattern is matched against the child's stderr, where the previous terminate handler prints
  // the type: noting the exception must not replace that handler.
  EXPECT_EXIT((install(), throwUncaught()), ::testing::KilledBySignal(SIGABRT), "std::runtime_error");
  EXPECT_EXIT((install(), std::terminate()), ::testing::KilledBySignal(SIGABRT), "");
  const auto crashes = CrashCapture::collect(folder);
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_EQ(crashes[0].signal, SIGABRT);
  // The line break in what() must survive, although a record is made of lines.
  EXPECT_EQ(crashes[0].exceptionReason, "std::runtime_error: boom\nsecond line");
  EXPECT_FALSE(crashes[1].exceptionReason);
  EXPECT_THAT(*crashes[1].terminationReason, HasSubstr("without an active exception"));
}

TEST_F(CrashCaptureTest, BadRecordsAreDeletedAndSkipped) {
  createFolders(folder);
  const std::string good = "corvane-crash 1\nversion 1.0\ntime 100.000000005\nsignal 11\nframe 0x10\nend\n";
  writeFileAtomically(folder / "b.crash", good);
  writeFileAtomically(folder / "a.crash",
                      "corvane-crash 1\nversion 0.9\ntime 100.000000001\nsignal 6\nfuture-key x\nend\n");
  // Without the closing "end" line a record counts as cut off, even if the lines before it are
  // readable.
  writeFileAtomically(folder / "cut.crash", "corvane-crash 1\nversion 1.0\ntime 100.0\nsignal 11\nframe 0x1");
  writeFileAtomically(folder / "other.crash", "not a record\n");
  // A valid beginning doesn't help: 300 KiB of padding puts the file over the 256 KiB limit.
  writeFileAtomically(folder / "huge.crash", good + std::string(300 * 1024, '#'));
  writeFileAtomically(folder / "notes.txt", "kept");
  fs::create_directory(folder / "dir.crash");

  const auto crashes = CrashCapture::collect(folder);
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_EQ(crashes[0].applicationVersion, "0.9");
  EXPECT_EQ(crashes[1].applicationVersion, "1.0");
  ASSERT_EQ(crashes[1].frames.size(), 1u);
  EXPECT_EQ(crashes[1].frames[0].address, 0x10u);
  EXPECT_FALSE(crashes[1].frames[0].image);
  EXPECT_FALSE(fs::exists(folder / "huge.crash"));
  EXPECT_FALSE(fs::exists(folder / "cut.crash"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(CrashCapture::collect(folder / "missing").empty());
}

TEST_F(CrashCaptureTest, ATimeTheClockCannotHoldIsADamagedRecord) {
  createFolders(folder);
  const auto record = [](const std::string& time) {
    return "corvane-crash 1\nversion 1.0\ntime " + time + "\nsignal 11\nend\n";
  };
  // The latest second the clock holds (2262), and the records past it or with a wrong fraction.
  writeFileAtomically(folder / "last.crash", record("9223372035.999999999"));
  // With 64-bit nanoseconds the clock ends at 9223372036.854775807 s, so 9223372037.0 is just past
  // it. The last two have ten fraction digits and a signed fraction.
  for (const char* time : {"9223372037.0", "9300000000.0", "9223372036854775807.0", "-9223372036854775807.0",
                           "100.1000000000", "100.-1"}) {
    writeFileAtomically(folder / (std::string("bad-") + time + ".crash"), record(time));
  }
  const auto crashes = CrashCapture::collect(folder);
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(crashes[0].time), 9223372035);
  EXPECT_TRUE(fs::is_empty(folder)) << "the damaged records are deleted";
}

}  // namespace
}  // namespace cvn::platform
