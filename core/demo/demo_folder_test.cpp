// The demo folder rebuilt at start: history, icons, and nothing touched outside it.

#include "core/demo/demo_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_icons.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::demo {
namespace {

namespace fs = std::filesystem;

// Not recursive, and sorted, so comparisons don't depend on the order the directory is listed in.
// A missing folder throws and fails the test instead of passing for an empty one.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> result;
  for (const auto& entry : fs::directory_iterator(folder)) result.insert(entry.path().filename().string());
  return result;
}

// Reads four bytes, so `at + 4` must not pass the end. The cast keeps a byte of 0x80 or more from
// being sign-extended over the bytes already shifted in. Bytes 00 00 01 00 give 256.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rows;  // filter byte + RGBA per row, as stored
};

// Reads an icon back: the header and the inflated pixel rows, every chunk's CRC checked.
Image readPNG(std::string_view png) {
  Image image;
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  std::string compressed;
  // Starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
  // CRC, hence 12 bytes besides the data.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, length);
    // A PNG chunk's CRC covers its type and data but not its length field, so it starts at `at +
    // 4` and runs for `length + 4` bytes.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(bigEndian(png, at + 8 + length), crc) << type;
    if (type == "IHDR") {
      image.width = bigEndian(data, 0);
      image.height = bigEndian(data, 4);
      // 8 bits per channel, colour type 6 (RGBA), then the default compression and filter methods
      // and no interlacing. The explicit 5 is needed because the literal contains zero bytes.
      EXPECT_EQ(data.substr(8), std::string_view("\x08\x06\x00\x00\x00", 5));
    }
    // The IDAT chunks together form one zlib stream, so they are joined before inflating.
    if (type == "IDAT") compressed += data;
    at += 12 + length;
  }
  // uncompress() needs the whole output buffer beforehand. Each row is one filter byte and 4 bytes
  // a pixel: a 256 x 256 icon takes 256 * 1025 = 262400 bytes.
  image.rows.resize(static_cast<std::size_t>(image.height) * (1 + 4 * image.width));
  uLongf size = image.rows.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(image.rows.data()), &size,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  return image;
}

// Returns the stored bytes without undoing a row filter, so they are the colour only in rows whose
// filter byte is 0. With a width of 256, pixel (17, 128) starts at 128 * 1025 + 1 + 68 = 131269.
std::array<int, 4> pixel(const Image& image, std::size_t x, std::size_t y) {
  const std::size_t at = y * (1 + 4 * image.width) + 1 + 4 * x;
  std::array<int, 4> rgba{};
  for (std::size_t i = 0; i < 4; ++i) rgba[i] = static_cast<unsigned char>(image.rows[at + i]);
  return rgba;
}

// Every base folder lies in a temporary one: a reset deletes the folder it resolves, so these
// tests must never run on the user's own folders.
class DemoFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.home = temporary.path() / "home";
    folders.dataHome = temporary.path() / "data";
    folders.cacheHome = temporary.path() / "cache";
    folders.configHome = temporary.path() / "config";
  }

  fs::path demoFolder() const { return client::DemoMode::directory(folders); }

  cvn::testing::TemporaryFolder temporary;
  platform::Folders folders;
};

TEST_F(DemoFolderTest, RebuildsHistoryAndIconsFromScratch) {
  // Leftovers at the top level and in a subfolder, so the rebuild has to delete recursively.
  fs::create_directories(demoFolder() / "ladders");
  platform::writeFileAtomically(demoFolder() / "sales.sqlite", "earlier run");
  platform::writeFileAtomically(demoFolder() / "ladders" / "x.json", "{}");

  DemoMode::reset(folders, true, testing::fixedNow);

  EXPECT_EQ(names(demoFolder()), (std::set<std::string>{"ChangeSets", "Icons"}));
  changes::FileChangeSetStore history(demoFolder() / "ChangeSets");
  std::map<std::string, std::string> commands;  // app -> command
  for (const std::string& file : names(history.directory())) {
    if (!file.ends_with(".applied")) continue;
    // ".applied" is 8 characters long; what comes before it is the plan's id.
    const std::string id = file.substr(0, file.size() - 8);
    const changes::ChangeSet plan = history.load(id);
    commands[plan.appID] = plan.command;
    // The marker was written a moment ago, so its time matches only if the rebuild set it back to
    // the plan's own date.
    EXPECT_EQ(platform::modificationTime(history.markerFile(id)), plan.created) << plan.command;
  }
  EXPECT_EQ(commands, (std::map<std::string, std::string>{{"6741000101", "add-all"}, {"6741000106", "ppp-prices"}}));
  // Catches what the loop and the map hide: files without the ending, and a second plan for the
  // same app. Two markers leave room for just two other files.
  EXPECT_EQ(names(history.directory()).size(), 4u);

  const std::set<std::string> icons = names(demoFolder() / "Icons");
  EXPECT_EQ(icons, (std::set<std::string>{"brightloaf.png", "driftwood.png", "fernly.png", "lanternfish.png",
                                          "ledgerly.png", "quillnote.png", "tempotap.png", "tidewatch.png"}));
  const Image tidewatch = readPNG(*platform::readFile(demoFolder() / "Icons" / "tidewatch.png"));
  EXPECT_EQ(tidewatch.width, 256u);
  EXPECT_EQ(tidewatch.height, 256u);
  // "3FA7D6" at the top edge fading to "1D4E89" at the bottom, the same across each row.
  EXPECT_EQ(pixel(tidewatch, 0, 0), (std::array<int, 4>{63, 167, 214, 255}));
  EXPECT_EQ(pixel(tidewatch, 255, 255), (std::array<int, 4>{29, 78, 137, 255}));
  EXPECT_EQ(pixel(tidewatch, 17, 128), pixel(tidewatch, 200, 128));
  // Row 128 is about halfway down: 63 to 29 gives 46, 167 to 78 gives 122, and 214 to 137 gives
  // 175.
  EXPECT_EQ(pixel(tidewatch, 0, 128), (std::array<int, 4>{46, 122, 175, 255}));
}

TEST_F(DemoFolderTest, TouchesNothingOutsideDemoModeOrThroughALink) {
  // The comma operator creates the folder first and then yields the file's path as the argument.
  platform::writeFileAtomically((fs::create_directories(demoFolder()), demoFolder() / "keep.txt"), "x");
  DemoMode::reset(folders, false, testing::fixedNow);
  EXPECT_EQ(names(demoFolder()), std::set<std::string>{"keep.txt"});

  // The demo folder replaced by a link: the link goes, what it pointed to stays.
  const fs::path elsewhere = temporary.path() / "elsewhere";
  fs::create_directories(elsewhere);
  platform::writeFileAtomically(elsewhere / "precious.txt", "x");
  fs::remove_all(demoFolder());
  fs::create_directory_symlink(elsewhere, demoFolder());
  DemoMode::reset(folders, true, testing::fixedNow);
  EXPECT_FALSE(fs::is_symlink(demoFolder()));
  EXPECT_EQ(names(demoFolder()), (std::set<std::string>{"ChangeSets", "Icons"}));
  EXPECT_EQ(names(elsewhere), std::set<std::string>{"precious.txt"});

  // "Corvane" itself a link: nothing is removed or written.
  fs::remove_all(folders.appCache());
  fs::create_directory_symlink(elsewhere, folders.appCache());
  // With "Corvane" linked, the demo folder's path now leads here, so a rebuild that followed the
  // link would empty this folder.
  fs::create_directories(elsewhere / "Demo");
  platform::writeFileAtomically(elsewhere / "Demo" / "precious.txt", "x");
  DemoMode::reset(folders, true, testing::fixedNow);
  EXPECT_EQ(names(elsewhere / "Demo"), std::set<std::string>{"precious.txt"});

  // A Caches folder that is not absolute (no usable HOME) is never emptied.
  platform::Folders relative = folders;
  // A relative path would resolve against the working directory, so mayRebuild() refuses it before
  // anything is deleted or created.
  relative.cacheHome = ".cache";
  DemoMode::reset(relative, true, testing::fixedNow);
  EXPECT_FALSE(fs::exists(client::DemoMode::directory(relative)));
}

TEST_F(DemoFolderTest, IconsArePrivate) {
  DemoMode::reset(folders, true, testing::fixedNow);
  for (const std::string& icon : names(demoFolder() / "Icons")) {
    EXPECT_EQ(fs::status(demoFolder() / "Icons" / icon).permissions(), platform::privateFileMode) << icon;
  }
}

TEST_F(DemoFolderTest, AnIconThatIsALinkIsReplacedNeverItsTarget) {
  const fs::path icons = temporary.path() / "Icons";
  const fs::path mine = temporary.path() / "photo.png";
  // The 0644 mode differs from the icons' private mode, so a write through the link would show in
  // the permissions as well as in the content.
  platform::writeFileAtomically(mine, "my photo", fs::perms(0644));
  fs::create_directories(icons);
  fs::create_symlink(mine, icons / "quillnote.png");
  // A dangling link: a write that followed it would create "nowhere.png", which the last check
  // rules out.
  fs::create_symlink(temporary.path() / "nowhere.png", icons / "tidewatch.png");
  DemoMode::writeIcons(icons);
  for (const char* icon : {"quillnote.png", "tidewatch.png"}) {
    // symlink_status looks at the entry itself. status would follow a surviving link to the photo
    // and report a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(icons / icon))) << icon;
    EXPECT_EQ(readPNG(*platform::readFile(icons / icon)).width, 256u) << icon;
  }
  EXPECT_EQ(platform::readFile(mine), "my photo");
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary.path() / "nowhere.png")));
}

TEST_F(DemoFolderTest, AResetGivesWayToAnyOtherHoldAndNeverRunsTwiceAtOnce) {
  platform::createFolders(demoFolder());
  platform::writeFileAtomically(demoFolder() / "plan.json", "another process's plan");
  // Another process at work (applying, syncing, a running program), or a reset under way: the
  // locks conflict between holds of one process as between processes.
  for (bool exclusive : {false, true}) {
    // `other` ends with each pass, which frees the lock for the exclusive pass; tryExclusive does
    // not wait.
    std::optional<DemoMode::FolderLock> other = exclusive ? DemoMode::FolderLock::tryExclusive(folders)
                                                          : DemoMode::FolderLock::shared(folders, {});
    ASSERT_TRUE(other);
    EXPECT_EQ(DemoMode::reset(folders, true, testing::fixedNow), DemoMode::ResetResult::inUse);
    EXPECT_EQ(names(demoFolder()), std::set<std::string>{"plan.json"});
    // The refused reset above closed its own descriptor. That must not release the lock of
    // `other`, which belongs to a separate open file description.
    EXPECT_FALSE(DemoMode::FolderLock::tryExclusive(folders));
  }
  EXPECT_EQ(fs::status(folders.appCache() / "Demo.lock").permissions(), platform::privateFileMode);

  // Two resets at once: each rebuilds or gives way, and the folder ends as one rebuild leaves it.
  for (int round = 0; round < 5; ++round) {
    // Each thread spins until both have started, so that the two resets overlap as closely as
    // possible.
    std::atomic<int> ready = 0;
    std::array<DemoMode::ResetResult, 2> results{};
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < 2; ++i) {
      // `i` is captured by value because the loop changes it. Each thread writes its own element
      // of `results`, so no lock is needed.
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        results[i] = DemoMode::reset(folders, true, testing::fixedNow);
      });
    }
    // Destroying the jthreads joins them, so the results and the folder are read only after both
    // resets have ended.
    threads.clear();
    // A reset gives way only while the other holds the lock, and that other one then rebuilds. One
    // or both may report `rebuilt`, but never both `inUse`.
    EXPECT_NE(results[0] == DemoMode::ResetResult::inUse && results[1] == DemoMode::ResetResult::inUse, true);
    EXPECT_EQ(names(demoFolder()), (std::set<std::string>{"ChangeSets", "Icons"}));
    EXPECT_EQ(names(demoFolder() / "ChangeSets").size(), 4u);
    EXPECT_EQ(names(demoFolder() / "Icons").size(), 8u);
  }
}

TEST_F(DemoFolderTest, WorkWaitsForARebuildAndAClaimTurnsSharedWithoutAGap) {
  std::optional<DemoMode::FolderLock> claim = DemoMode::FolderLock::tryExclusive(folders);
  ASSERT_TRUE(claim);
  // Work started during the rebuild gets its hold once the rebuild is complete.
  std::atomic<bool> sawRebuiltFolder = false;
  // Whether this thread starts during the rebuild or after it, the claim stays exclusive until the
  // icons are written, so the result is the same.
  std::jthread work([&] {
    const auto hold = DemoMode::holdFolder(folders, true, {});
    sawRebuiltFolder = hold && fs::exists(demoFolder() / "Icons" / "tidewatch.png");
  });
  // This overload relies on the caller's claim and takes no lock. The overload with `enabled`
  // would conflict with the claim and return `inUse`.
  DemoMode::reset(folders, testing::fixedNow, *claim);
  // Lets the waiting thread in; without it, the join below would never return.
  claim->makeShared();
  work.join();
  EXPECT_TRUE(sawRebuiltFolder);
  // Shared now: more work may join, a reset may not.
  EXPECT_TRUE(DemoMode::FolderLock::shared(folders, {}));
  EXPECT_EQ(DemoMode::reset(folders, true, testing::fixedNow), DemoMode::ResetResult::inUse);
  // Destroys the hold and closes its descriptor. The worker's hold ended with the join, so nothing
  // blocks the next reset.
  claim.reset();
  EXPECT_EQ(DemoMode::reset(folders, true, testing::fixedNow), DemoMode::ResetResult::rebuilt);

  // A wait is cancelled by its stop token; outside demo mode there is no hold at all.
  claim = DemoMode::FolderLock::tryExclusive(folders);
  std::stop_source stop;
  // Stopping beforehand is enough because the exclusive claim forces a wait. shared() consults the
  // token only between attempts, so with a free lock it would return a hold.
  stop.request_stop();
  EXPECT_THROW(DemoMode::holdFolder(folders, true, stop.get_token()), platform::CancellationError);
  // Returns before the lock file is opened, so the exclusive claim still held here does not make
  // it wait.
  EXPECT_FALSE(DemoMode::holdFolder(folders, false, {}));
}

// The text is read as one signed 64-bit number whose low 24 bits are red, green and blue: "+FF" is
// 0x0000FF, pure blue. Text that does not parse as a whole gives black. So does
// "-8000000000000000", which is valid but has 24 zero bits at the bottom.
TEST(DemoIconsTest, ReadsColoursAsSignedHexadecimal) {
  using DemoMode::Color;
  struct Case {
    std::string_view hex;
    Color color;
  };
  const std::vector<Case> cases = {
      {"3FA7D6", {63 / 255.0, 167 / 255.0, 214 / 255.0}},
      {"3fa7d6", {63 / 255.0, 167 / 255.0, 214 / 255.0}},
      {"+FF", {0, 0, 1}},
      {"-1", {1, 1, 1}},                        // all bits set
      {"7FFFFFFFFFFFFFFF", {1, 1, 1}},          // the largest value
      {"-8000000000000000", {0, 0, 0}},         // the smallest value
      {"8000000000000000", {0, 0, 0}},          // overflows: black
      {"3FA7DG", {0, 0, 0}},                    // a letter beyond F
      {"#3FA7D6", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"-", {0, 0, 0}},
      {"1234567", {0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0}},  // bits above 23 are not read
  };
  for (const Case& c : cases) EXPECT_EQ(DemoMode::color(c.hex), c.color) << c.hex;
}

}  // namespace
}  // namespace cvn::demo
