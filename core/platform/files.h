#pragma once
// File helpers: every file the program writes is written to a temporary file in the same folder,
// flushed and renamed into place, so a reader sees the old or the new content, never a mix.
// Throws std::system_error (with the path in the message) on failure.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvn::platform {

// Whether a write waits until its bytes are on the disk before the new file takes the old one's
// place. Plans, reports and settings do (`synced`); a cache, which is read again when its file is
// lost or unreadable after a crash, need not (`cache`): its writes stay atomic, only faster.
enum class Durability { synced, cache };

// Writes `data` to `path` atomically with permissions `mode` (0600 for personal data). The parent
// folder must exist. A symbolic link at `path` (or a chain of them) is written through: the final
// target is replaced and the links stay.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms mode = std::filesystem::perms(0644),
                         Durability durability = Durability::synced);

// Whole content of the file, or nullopt when it does not exist. Throws for other read errors.
std::optional<std::string> readFile(const std::filesystem::path& path);

// Whole content of the regular file at `path` (symbolic links followed), for files named by the
// user. Anything else (a pipe, a device, a folder) is refused before it is opened for reading, so a
// read never blocks on it: NotRegularFileError. A missing or unreadable file throws
// std::system_error.
std::string readRegularFile(const std::filesystem::path& path);

class NotRegularFileError : public std::runtime_error {
 public:
  explicit NotRegularFileError(const std::filesystem::path& path)
      : std::runtime_error(path.string() + " is not a regular file") {}
};
// The file's modification time, or nullopt when its attributes cannot be read (no such file).
// Never throws.
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::filesystem::path& path) noexcept;

// Creates `folder` and its parents with permissions `mode` for the folders it creates.
void createFolders(const std::filesystem::path& folder,
                   std::filesystem::perms mode = std::filesystem::perms(0755));

}  // namespace cvn::platform
