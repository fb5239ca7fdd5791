/*
 * Holds an exclusive flock on a file for the object's lifetime; the constructor waits until the
 * lock is free.
 */
#include "core/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cvn::platform {

FileLock::FileLock(const std::filesystem::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + lockFile.string());
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "Cannot lock " + lockFile.string());
  }
}

// Closing the descriptor releases the lock; the lock file itself stays on disk.
FileLock::~FileLock() { ::close(fd_); }

std::filesystem::path FileLock::beside(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace cvn::platform
