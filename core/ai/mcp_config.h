#pragma once
// MCPClients: registers the cvn command-line tool ("cvn mcp") as an MCP server in the configuration
// files that AI tools keep under the user's home folder, after a backup of the file it changes.
// Stateless; every function is thread-safe. connect throws ASCError for refusals and
// std::system_error for file-system failures.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/folders.h"

namespace cvn::ai::MCPClients {

// The name under which the server is registered in every file.
inline constexpr std::string_view serverName = "cvn";

// How a tool's configuration file is written.
struct Format {
  enum class Kind { json, toml };

  Kind kind = Kind::json;
  // JSON only: the top-level member whose object holds the servers.
  std::string key;
  // JSON only: whether each server entry carries "type": "stdio".
  bool stdioType = false;

  static Format json(std::string key, bool stdioType) { return {Kind::json, std::move(key), stdioType}; }
  // Servers are tables under mcp_servers.
  static Format toml() { return {Kind::toml, {}, false}; }

  bool operator==(const Format&) const = default;
};

struct Client {
  std::string id;               // stable; also the first part of backup file names
  std::string name;             // display name, used in messages
  std::string configPath;       // relative to the home folder
  std::string installedMarker;  // relative to the home folder; exists when the tool is installed
  Format format;

  bool operator==(const Client&) const = default;
};

struct Status {
  // In this order.
  enum class Kind { unreadable, notInstalled, notConnected, connected };

  Kind kind = Kind::notInstalled;
  // unreadable only: why the file cannot be edited safely, the text to show.
  std::string message;

  static Status unreadable(std::string message) { return {Kind::unreadable, std::move(message)}; }
  static Status notInstalled() { return {Kind::notInstalled, {}}; }
  static Status notConnected() { return {Kind::notConnected, {}}; }
  static Status connected() { return {Kind::connected, {}}; }

  bool operator==(const Status&) const = default;
};

// The six known tools: Claude Desktop, Codex, Cursor, VS Code, Windsurf, Gemini CLI.
const std::vector<Client>& all();

// Whether `client` is installed under `home` and whether the server is registered in its file.
// A file that exists but does not parse is `unreadable`, and so is what connect refuses to read
// (not a regular file, such as a FIFO or a link to a device; a file far larger than settings); a
// missing or empty file, or one the operating system refuses to read, is `notConnected`. Never
// throws for file trouble.
Status status(const Client& client, const std::filesystem::path& home);

// Registers `command` (the full path of the command-line tool) with `client`: backs up the
// previous file into `backupFolder` (created 0700; backups 0600, named id-stamp-filename with the
// UTC time of `now`), then writes the new file atomically, keeping the mode of the file it
// replaces and writing through a symbolic link. Returns the message for the user. Throws ASCError
// notFound when the tool is not installed, ASCError invalidInput when the file cannot be edited
// safely or changed meanwhile (nothing is written then, apart from a backup already made), and
// std::system_error for file-system failures.
std::string connect(const Client& client, const std::filesystem::path& command,
                    const std::filesystem::path& home, const std::filesystem::path& backupFolder,
                    std::chrono::system_clock::time_point now);

// The JSON text for adding the server by hand to a tool that is not listed; empty when the
// command cannot be written as JSON text (not UTF-8).
std::string snippet(const std::filesystem::path& command);

// Whether TOML text registers a server named cvn: a [mcp_servers.cvn...] header, a dotted key
// mcp_servers.cvn... anywhere, or a key cvn inside a table headed [mcp_servers]. Invalid UTF-8 is
// read as replacement characters.
bool tomlHasEntry(std::string_view text);

// Compiles the patterns with which TOML text is read (startup::prepareICU).
void prepare();

// Where the backups go: the application's data folder + "Config Backups".
std::filesystem::path backupFolder(const cvn::platform::Folders& folders);

namespace detail {
// connect, with `beforeCheck` called after the backup and before the file is read for the last
// time, so that tests can change the file meanwhile.
std::string connect(const Client& client, const std::filesystem::path& command,
                    const std::filesystem::path& home, const std::filesystem::path& backupFolder,
                    std::chrono::system_clock::time_point now, const std::function<void()>& beforeCheck);
}  // namespace detail

}  // namespace cvn::ai::MCPClients
