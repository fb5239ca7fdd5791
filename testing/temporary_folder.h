#pragma once
// Test helper: a fresh, uniquely named folder under the system's temporary folder, removed with
// everything in it when the object goes. Throws std::system_error when it cannot be created.
// Also: setting a file's modification time, for tests of cache ages, and writing small files and
// "#!/bin/sh" fakes of outside programs.

#include <chrono>
#include <filesystem>
#include <string_view>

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

// Writes `text` to `path` (replacing it), creating the missing folders above it. Throws
// std::system_error.
void writeTextFile(const std::filesystem::path& path, std::string_view text);

// Writes a "#!/bin/sh" script with `body` at `path`, executable (0755), and returns `path`.
std::filesystem::path writeShellScript(const std::filesystem::path& path, std::string_view body);

}  // namespace cvn::testing
