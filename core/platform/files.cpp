#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <istream>
#include <random>
#include <system_error>

namespace cvn::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += digits[generator() % 36];
  return suffix;
}

// Reads everything from `fd`, at most `maxBytes`, and closes it.
std::string readAndClose(int fd, const fs::path& path, std::size_t maxBytes) {
  std::string content;
  char buffer[65536];
  for (;;) {
    if (content.size() > maxBytes) {
      ::close(fd);
      throw FileTooLargeError(path.string(), maxBytes);
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      fail("Cannot read", path, error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// Writes `data` to a temporary file beside `path` and renames it to `path`, which replaces
// whatever is there, a symbolic link itself included (rename never follows one). `synced`: the
// file and then the folder are flushed to the disk.
void replaceAtomically(const fs::path& path, std::string_view data, fs::perms mode, bool synced) {
  std::string temporaryName = ".";
  temporaryName.append(path.filename().string()).append(".").append(randomSuffix()).append(".tmp");
  fs::path temporary = path.parent_path() / temporaryName;
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) fail("Cannot create", temporary);
  // The umask may have narrowed the mode; set it exactly.
  ::fchmod(fd, static_cast<mode_t>(mode));
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      fail("Cannot write", path, error);
    }
    written += static_cast<std::size_t>(n);
  }
  if ((synced && ::fsync(fd) != 0) || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail("Cannot write", path, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail("Cannot replace", path, error);
  }
  // The rename lives in the folder: sync it too (best effort; some file systems refuse).
  if (!synced) return;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFD >= 0) {
    ::fsync(folderFD);
    ::close(folderFD);
  }
}

}  // namespace

void writeFileAtomically(const fs::path& requested, std::string_view data, fs::perms mode) {
  // Write through a symbolic link: replace its target, keep the link.
  fs::path path = requested;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  replaceAtomically(path, data, mode, true);
}

void writeCacheFile(const fs::path& path, std::string_view data) {
  // A link in the file's place is replaced like any other file; its target is never touched.
  replaceAtomically(path, data, privateFileMode, false);
}

int openCacheFile(const fs::path& path, std::size_t& size) noexcept {
  // The first look does not open the file (opening a device can act on it); O_NOFOLLOW refuses a
  // link put in its place meanwhile, O_NONBLOCK keeps the open of a pipe from waiting for a writer,
  // and the descriptor's own look closes the gap in which the path could be swapped.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::size_t>(info.st_size);
  return fd;
}

std::optional<std::string> readCacheFile(const fs::path& path, std::size_t maxBytes) {
  std::size_t size = 0;
  const int fd = openCacheFile(path, size);
  if (fd < 0) return std::nullopt;
  if (size > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  try {
    return readAndClose(fd, path, maxBytes);  // closes `fd`
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const FileTooLargeError&) {
    return std::nullopt;  // grown while read
  }
}

FileTooLargeError::FileTooLargeError(const std::string& name, std::size_t maxBytes)
    : std::runtime_error(name + " holds more than " + std::to_string(maxBytes / 1024) +
                         " KB, more than any file of its kind; check that it is the right file") {}

std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes) {
  // The first look does not open the file (opening a device can act on it); the descriptor's own
  // look closes the gap in which the path could be swapped. O_NONBLOCK keeps the open of a pipe put
  // there meanwhile from waiting for a writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("Cannot read", path);
  }
  if (!S_ISREG(info.st_mode)) throw NotRegularFileError(path);
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw FileTooLargeError(path.string(), maxBytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("Cannot read", path);
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw NotRegularFileError(path);
  }
  return readAndClose(fd, path, maxBytes);
}

std::string readRegularFile(const fs::path& path, std::size_t maxBytes) {
  std::optional<std::string> content = readFile(path, maxBytes);
  if (!content) fail("Cannot read", path, ENOENT);
  return std::move(*content);
}

std::string readStream(std::istream& in, const std::string& name, std::size_t maxBytes) {
  std::string content;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (content.size() > maxBytes) throw FileTooLargeError(name, maxBytes);
  }
  return content;
}

bool isExecutableFile(const fs::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const fs::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

void createFolders(const fs::path& folder, fs::perms mode) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) createFolders(folder.parent_path(), mode);
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) fail("Cannot create folder", folder);
  ::chmod(folder.c_str(), static_cast<mode_t>(mode));
}

}  // namespace cvn::platform
