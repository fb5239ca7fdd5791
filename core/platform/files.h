#pragma once
// File helpers: every file the program writes is written to a temporary file in the same folder,
// flushed and renamed into place, so a reader sees the old or the new content, never a mix.
// Throws std::system_error (with the path in the message) on failure.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvn::platform {

// Files with personal data (plans, their reports, settings) and the folders the program creates.
inline constexpr std::filesystem::perms privateFileMode = std::filesystem::perms(0600);
inline constexpr std::filesystem::perms privateFolderMode = std::filesystem::perms(0700);

// The most bytes each kind of file may hold; a larger one is refused (FileTooLargeError) before
// it fills memory (a link to /dev/zero, a wrong file).
inline constexpr std::size_t maxKeyFileBytes = 64 * 1024;                 // .p8 keys
inline constexpr std::size_t maxSettingsFileBytes = 4 * 1024 * 1024;     // preferences, AI and tool settings
inline constexpr std::size_t maxDataFileBytes = 64 * 1024 * 1024;        // plans, reports, caches
inline constexpr std::size_t maxRecordingFileBytes = 1024 * 1024 * 1024;  // recorded exchanges
inline constexpr std::size_t maxImageFileBytes = 256 * 1024 * 1024;      // screenshots

// The deepest nesting of any JSON the program reads; deeper text is refused, so that the recursive
// readers and writers above cannot exhaust the stack.
inline constexpr std::size_t maxJSONDepth = 512;

// Whether `text` holds a NUL byte, which no JSON text does (inside a string it is escaped). Every
// JSON reader refuses such a text: nlohmann's takes a NUL byte for the end of the text, so
// `{"a":1}` NUL `{"b":2}` would read as {"a":1}, and a file written back lose what followed.
inline bool holdsNULByte(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// Writes `data` to `path` atomically with permissions `mode` (0600 for personal data). The parent
// folder must exist. A symbolic link at `path` (or a chain of them) is written through: the final
// target is replaced and the links stay, as users link their settings files. The file, and the
// folder after the rename, are synced, so the new file survives a crash.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::filesystem::perms mode = std::filesystem::perms(0644));

// Cache files (price ladders, exchange rates, translated footers, demo icons, the software
// update's verified download): files in the program's cache folders that only the program names,
// and that it reads or downloads again when one is lost.
// A symbolic link in a cache file's place is no cache: it is never read through, and a write
// replaces the link itself, never its target (which may be a user's file or a device).
//
// Writes `data` to the cache file `path` atomically, 0600, without waiting for the disk (a file
// lost in a crash is only read again). The parent folder must exist. Throws std::system_error.
void writeCacheFile(const std::filesystem::path& path, std::string_view data);

// Opens the cache file at `path` for reading: its descriptor (the caller closes it) with the
// file's size in `size`, or -1 when there is no cache there: no such file, a symbolic link, not a
// regular file (never opened then, so a device is not touched and a pipe does not block), or it
// cannot be opened. Never throws.
int openCacheFile(const std::filesystem::path& path, std::size_t& size) noexcept;

// The whole content of the cache file at `path`, or nullopt when there is no cache there (as
// openCacheFile), it holds more than `maxBytes` or it cannot be read.
std::optional<std::string> readCacheFile(const std::filesystem::path& path, std::size_t maxBytes = maxDataFileBytes);

// Whole content of the regular file at `path` (symbolic links followed), or nullopt when it does
// not exist. Anything else (a pipe, a device, a folder) is refused before it is opened for reading,
// so a read never blocks on it: NotRegularFileError. A file of more than `maxBytes` throws
// FileTooLargeError; other read errors std::system_error (the path in the message).
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes = maxDataFileBytes);

// The same for a file that must exist: a missing one throws std::system_error.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes = maxDataFileBytes);

// Reads a stream (standard input) to its end, at most `maxBytes`: FileTooLargeError beyond, with
// `name` standing for the path in the message.
std::string readStream(std::istream& in, const std::string& name, std::size_t maxBytes);

class NotRegularFileError : public std::runtime_error {
 public:
  explicit NotRegularFileError(const std::filesystem::path& path)
      : std::runtime_error(path.string() + " is not a regular file") {}
};

class FileTooLargeError : public std::runtime_error {
 public:
  FileTooLargeError(const std::string& name, std::size_t maxBytes);
};
// The file's modification time, or nullopt when its attributes cannot be read (no such file).
// Never throws.
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::filesystem::path& path) noexcept;

// Whether `path` (symbolic links followed) is a regular file that this process may execute.
// Never throws.
bool isExecutableFile(const std::filesystem::path& path) noexcept;

// Creates `folder` and its parents with permissions `mode` for the folders it creates (private
// unless said otherwise: folders hold plans, settings and caches of one user).
void createFolders(const std::filesystem::path& folder, std::filesystem::perms mode = privateFolderMode);

}  // namespace cvn::platform
