#include "core/demo/demo_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_icons.h"
#include "core/demo/demo_world.h"
#include "core/platform/cancellation.h"
#include "core/platform/files.h"

namespace cvn::demo::DemoMode {
namespace {

namespace fs = std::filesystem;

// The demo folder may be rebuilt: an absolute path without "." or ".." pieces whose parent (our own
// "Corvane" folder) is not a symbolic link. The Caches folder itself may be one, as users set up.
bool mayRebuild(const fs::path& demo) {
  if (!demo.is_absolute()) return false;
  for (const fs::path& piece : demo.relative_path()) {
    if (piece == "." || piece == "..") return false;
  }
  std::error_code error;
  const fs::file_status parent = fs::symlink_status(demo.parent_path(), error);
  return !fs::is_symlink(parent);
}

// The lock file beside the demo folder, opened (created 0600, never through a link); -1 when the
// folder may not be rebuilt or the file cannot be opened.
int openLockFile(const platform::Folders& folders) {
  const fs::path demo = client::DemoMode::directory(folders);
  if (!mayRebuild(demo)) return -1;
  try {
    platform::createFolders(demo.parent_path());
  } catch (const std::exception&) {
    return -1;
  }
  const fs::path file = demo.parent_path() / "Demo.lock";
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(platform::privateFileMode));
}

// Sets a lock of `type` over the whole file without waiting: true when granted.
bool setLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// How often a shared hold looks again while a rebuild runs (a rebuild takes well under a second).
constexpr std::chrono::milliseconds kRetry{10};

void rebuild(const platform::Folders& folders, TimePoint now) {
  std::error_code ignored;
  // remove_all removes a symbolic link in the folder's place, or inside it, without following it.
  fs::remove_all(client::DemoMode::directory(folders), ignored);
  changes::FileChangeSetStore history(changes::FileChangeSetStore::defaultDirectory(folders, true));
  DemoWorld::writeHistory(history, now);
  writeIcons(client::DemoMode::iconsDirectory(folders));
}

}  // namespace

std::optional<FolderLock> FolderLock::tryExclusive(const platform::Folders& folders) {
  const int fd = openLockFile(folders);
  if (fd < 0) return std::nullopt;
  FolderLock hold(fd);
  if (!setLock(fd, F_WRLCK)) return std::nullopt;
  return hold;
}

std::optional<FolderLock> FolderLock::shared(const platform::Folders& folders, std::stop_token stop) {
  const int fd = openLockFile(folders);
  if (fd < 0) return std::nullopt;
  FolderLock hold(fd);
  while (!setLock(fd, F_RDLCK)) {
    if (errno != EAGAIN && errno != EACCES) return std::nullopt;
    platform::sleepFor(kRetry, stop);  // throws CancellationError when stopped; `hold` closes the file
  }
  return hold;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the description releases the lock
}

void FolderLock::makeShared() {
  // Replacing a lock over the same range is one step for the kernel: no rebuild gets in between.
  if (fd_ >= 0) setLock(fd_, F_RDLCK);
}

std::optional<FolderLock> holdFolder(const platform::Folders& folders, bool enabled, std::stop_token stop) {
  if (!enabled) return std::nullopt;
  return FolderLock::shared(folders, std::move(stop));
}

ResetResult reset(TimePoint now) { return reset(platform::Folders::current(), client::DemoMode::isEnabled(), now); }

ResetResult reset(const platform::Folders& folders, bool enabled, TimePoint now) {
  if (!enabled || !mayRebuild(client::DemoMode::directory(folders))) return ResetResult::off;
  const int fd = openLockFile(folders);
  // A lock file that cannot be made (a read-only Caches folder) leaves the rebuild unguarded, as
  // its writes fail there anyway.
  const std::optional<FolderLock> claim = fd >= 0 ? std::optional<FolderLock>(FolderLock(fd)) : std::nullopt;
  if (claim && !setLock(fd, F_WRLCK)) return ResetResult::inUse;
  rebuild(folders, now);
  return ResetResult::rebuilt;
}

void reset(const platform::Folders& folders, TimePoint now, const FolderLock&) {
  if (mayRebuild(client::DemoMode::directory(folders))) rebuild(folders, now);
}

void writeIcons(const fs::path& folder) {
  try {
    platform::createFolders(folder);
  } catch (const std::exception&) {
    // the writes below fail one by one and are skipped
  }
  for (const DemoWorld::App& app : DemoWorld::apps()) {
    std::optional<std::string> png = renderIcon(app.symbol, app.colors.first, app.colors.second);
    if (!png) continue;
    try {
      platform::writeCacheFile(folder / (app.slug + ".png"), *png);
    } catch (const std::exception&) {
      // an icon that cannot be written is left out; the others follow
    }
  }
}

}  // namespace cvn::demo::DemoMode
