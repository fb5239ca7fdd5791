#pragma once
// FileLock: an exclusive flock on a lock file, held for the object's lifetime. Read-modify-write of
// a shared file (preferences.json, ai.json) takes the lock on "<file>.lock" beside it, so two
// programs, or two threads with a lock each, never lose each other's change. The lock file is
// created (mode 0600) and never removed: removing it would let two writers lock different files.
// Throws std::system_error (naming the path) when the lock file cannot be opened or locked.

#include <filesystem>

namespace cvn::platform {

class FileLock {
 public:
  // Waits until the lock on `lockFile` is held.
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();  // closing the file releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // "<file>.lock": the lock file that guards changes of `file`.
  static std::filesystem::path beside(const std::filesystem::path& file);

 private:
  int fd_ = -1;
};

}  // namespace cvn::platform
