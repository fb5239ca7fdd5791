#pragma once
// Test helper: a fresh, uniquely named folder under the system's temporary folder, removed with
// everything in it when the object goes. Throws std::system_error when it cannot be created.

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

}  // namespace cvn::testing
