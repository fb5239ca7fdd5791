#pragma once
// Test helper: a fresh, uniquely named folder under the system's temporary folder, removed with
// everything in it when the object goes. Throws std::system_error when it cannot be created.
// Also: setting a file's modification time, for tests of cache ages.

#include <chrono>
#include <filesystem>

namespace cvn::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the modification time of the file at `path`. Throws std::system_error.
void setModificationTime(const std::filesystem::path& path, std::chrono::system_clock::time_point time);

}  // namespace cvn::testing
