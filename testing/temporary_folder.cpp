/*
 * Gives tests a private folder that lives as long as its object, and helpers that write files and
 * set their times. The helpers take any path and do not depend on the folder object. System
 * failures become exceptions, except during clean-up.
 */
#include "testing/temporary_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace cvn::testing {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cvn-test-XXXXXX").string();
  // mkdtemp replaces the X's in `pattern` itself, so the string holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "Cannot create a temporary folder");
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error_code overload is needed because an exception leaving a destructor would end the
  // program.
  std::filesystem::remove_all(path_, ignored);
}

void setModificationTime(const std::filesystem::path& path, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // Rounds down so the nanoseconds stay non-negative before 1970: -0.5 s becomes -1 s plus
  // 500,000,000 ns.
  const auto whole = floor<seconds>(since);
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(whole.count());
  times[1].tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - whole).count());
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot set the modification time of " + path.string());
  }
}

void writeTextFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checked after close, so a failed open, write or final flush is caught here.
  if (!out) throw std::system_error(errno, std::generic_category(), "Cannot write " + path.string());
}

std::filesystem::path writeShellScript(const std::filesystem::path& path, std::string_view body) {
  writeTextFile(path, "#!/bin/sh\n" + std::string(body));
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

}  // namespace cvn::testing
