#pragma once
// CommandLineInstaller: makes the cvn tool that ships beside the desktop program reachable from a
// terminal, as a symbolic link ~/.local/bin/cvn (saying whether that folder is on the login
// shell's PATH), and from Claude Code, as an MCP server named cvn in its user-wide settings.
//
// Stateless: every call looks at the file system, the environment and the program's folder
// afresh, so calls may run at once on any threads. install, loginShellPath and
// registerWithClaudeCode wait for child processes (run with argv lists, never through a command
// line of our making) and take a stop token last. Refusals are ASCError; file-system failures
// std::filesystem::filesystem_error; the claude runs' failures AIError; cancellation
// CancellationError.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::ai::CommandLineInstaller {

// How a program of an installed application folder ends: the tool inside it, the mark of a link
// that the installer made (into this copy of the application or any other).
inline constexpr std::string_view bundledToolSuffix = "/lib/corvane/cvn";
// What the login shell is asked to run; printf turns the "\n" into a line break.
inline constexpr std::string_view shellCommand = R"(printf '\n__CVN_PATH__%s' "$PATH")";
// What precedes the PATH in the shell's output.
inline constexpr std::string_view pathMarker = "__CVN_PATH__";

// Where the installer looks; `current()` in the program, built by hand in tests.
struct Sources {
  platform::Folders folders;          // the home folder
  platform::Environment environment;  // SHELL, and where claude is found; the children's environment
  // The running program, its symbolic links resolved; the tool is looked for beside it.
  std::filesystem::path executable;
  // The user's shell in the account database, taken when SHELL is absent.
  std::optional<std::string> accountShell;
  std::chrono::nanoseconds shellTimeout = std::chrono::seconds(10);
  std::chrono::nanoseconds claudeTimeout = std::chrono::seconds(30);

  // The user's folders, the process environment, /proc/self/exe and the account's shell.
  static Sources current();
};

// The tool inside the running application's folder: "cvn" beside the program, when the program's
// folder ends with "/lib/corvane" and the file is a regular executable one; else none.
std::optional<std::filesystem::path> bundledTool(const Sources& sources);

// home/.local/bin/cvn, and its folder.
std::filesystem::path linkPath(const std::filesystem::path& home);
std::filesystem::path linkFolder(const std::filesystem::path& home);

// Whether a symbolic link at the link path stores a target (read, never followed; relative and
// dangling targets count) that ends with bundledToolSuffix. Every problem reads as false.
bool isInstalled(const Sources& sources);

// What an MCP entry or a terminal should start: the link when isInstalled, else the bundled tool,
// else none.
std::optional<std::filesystem::path> toolCommand(const Sources& sources);

// Links the bundled tool at the link path, creating the link folder when missing, and answers
// "Installed <link>." with " Add ~/.local/bin to your PATH to run cvn by name." when the login
// shell's PATH lacks the folder. A former link of ours is replaced; a foreign link or any other
// file in the way refuses the install (ASCError invalidInput) and stays untouched. No bundled tool:
// ASCError notFound "This build has no bundled cvn", nothing changed.
std::string install(const Sources& sources, std::stop_token stop);

// Whether `folder` is on the PATH of the user's login shell: SHELL (even when empty), else the
// account's shell, else /bin/sh, started as a login and interactive shell in a session of its own
// (so it cannot stall on a terminal) to print its PATH after a marker. Any failure, the time-out
// and cancellation included, reads as false.
bool loginShellPath(const std::filesystem::path& folder, const Sources& sources, std::stop_token stop);

// Registers the tool command with Claude Code unless "claude mcp get cvn" finds an entry; answers
// the message for the user. ASCError notFound when claude or the tool is missing, ASCError
// invalidInput "claude mcp add failed: <its trimmed error output, else its output>", AIError when
// claude cannot be started or runs past its time-out.
std::string registerWithClaudeCode(const Sources& sources, std::stop_token stop);

}  // namespace cvn::ai::CommandLineInstaller
